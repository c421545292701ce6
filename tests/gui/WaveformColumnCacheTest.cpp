// The scrolling waveform keeps its columns drawn between frames and draws only those that
// changed: frame after frame it must show exactly what drawing every column anew shows, with
// its beat grid, loop, cue and quick-cue markers, while it plays, scratches backwards, jumps,
// zooms, loops, edits the grid, loads, and turns; and playing on, it draws only the columns
// that came in.
#include "controls/waveform/WaveformSampler.h"
#include "gui/waveform/DisplayWaveformPainter.h"
#include "gui/waveform/QmlWaveformWidget.h"
#include "gui/waveform/WaveformColumnCache.h"
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "tests/gui/support/WaveformTestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WaveformColumnCacheTest_cpp {

using waveformtest::kBeat;
using waveformtest::MarkerPicture;

constexpr int kWidth = 800;
constexpr int kHeight = 100;
/** Samples a playing deck moves on between two frames (at 25 frames a second). */
constexpr int kFrameSamples = 44100 / 25;
/** 30 s into the track, inside a beat. */
constexpr int kStart = 60 * kBeat + 5000;

/** A drum track: a waveform with shape in every column, unlike a click track's. */
const SyntheticTracks::Track& drumTrack()
{
    static const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 120.0, 90.0);
    return track;
}

/** The store of a loaded track, its markers set, and a scrolling view of it with every picture. */
struct DeckView
{
    explicit DeckView(bool cached, double loaded = 1.0, bool grid = true)
        : store(new WaveformSampler(0))
    {
        const SyntheticTracks::Track& track = drumTrack();
        store->setMaxWaveformZoomValue(40.0f);
        store->setTrackLength(track.length());
        store->setSampleRate(track.sampleRate);
        values = waveformtest::levelValues(track);
        const size_t first = size_t(double(values.size()) * loaded);
        store->addWaveformData(
            controlstest::waveformValues(std::vector<float>(values.begin(), values.begin() + long(first))));
        sent = first;
        if (grid) {
            // Beats a little uneven, as an analysis finds them.
            std::vector<int> beats = track.beats;
            for (size_t i = 0; i < beats.size(); ++i)
                beats[i] += (int(i % 3) - 1) * 300;
            store->setPhaseGridData(controlstest::gridData(waveformtest::gridOf(beats)));
        }
        store->fileLoaded();
        store->setLoopInMarker(kStart - 2 * kBeat);
        store->setLoopOutMarker(kStart + 2 * kBeat);
        store->setCueMarker(kStart - 5 * kBeat - 1234);
        for (int cue = 0; cue < WaveformSampler::quickCueCount; ++cue)
            store->setQuickCueMarker(cue, kStart + (cue - 2) * 3 * kBeat + 11025);

        item.setSize(QSizeF(kWidth, kHeight));
        item.setColumnCacheEnabled(cached);
        item.setSampler(store.get());
        item.setSvgBeatMarker(beat.marker());
        item.setSvgDownbeatMarker(downbeat.marker());
        item.setSvgAnchoredBeatMarker(anchored.marker());
        item.setSvgAnchoredDownbeatMarker(anchored.marker());
        item.setSvgLoopInMarker(loop.marker());
        item.setSvgLoopOutMarker(loop.marker());
        item.setSvgCueMarker(cue.marker());
        item.setSvgQuickCueMarker(quickCue.marker());
        QFont font;
        font.setPixelSize(9);
        item.setQuickCueMarkerFont(font);
        item.setQuickCueMarkerFontColor(Qt::white);
        item.setWaveformPenColor(QColor(80, 200, 255));
        item.setWaveformPenWidth(1);
        item.setWaveformLoopPenColor(QColor(40, 160, 90));
        item.setWaveformLoopPenWidth(1);
        item.setNowLinePenColor(Qt::red);
        item.setNowLinePenWidth(2);
        item.setScratchControlOverlayLayerColor(QColor(255, 255, 255, 48));
        item.setTrackPosition(kStart);
        item.setPlaying(true);
    }

    /** More of the track's level values arrive, as while a track loads. */
    void loadMore(double fraction)
    {
        const size_t upTo = std::min(values.size(), sent + size_t(double(values.size()) * fraction));
        store->addWaveformData(
            controlstest::waveformValues(std::vector<float>(values.begin() + long(sent), values.begin() + long(upTo))));
        sent = upTo;
    }

    /** One frame as the scene graph paints it: into a fresh image of the item's size. */
    QImage paint()
    {
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        item.paint(&painter);
        painter.end();
        return image;
    }

    zem::refptr<WaveformSampler> store;
    std::vector<float> values;
    size_t sent = 0;
    MarkerPicture beat {1, 20, QColor(200, 200, 200), 4, 4};
    MarkerPicture downbeat {3, 30, Qt::white, 6, 6};
    MarkerPicture anchored {3, 30, Qt::yellow, 6, 6};
    MarkerPicture loop {4, 40, Qt::green, 8, 8};
    MarkerPicture cue {5, 40, QColor(255, 128, 0), 8, 8};
    MarkerPicture quickCue {14, 40, Qt::magenta, 15, 0};
    QmlWaveformWidget item;
};

/** What changes between two frames, done to a view. */
using Change = std::function<void(DeckView&)>;

Change moveBy(int samples)
{
    return [samples](DeckView& view) { view.item.setTrackPosition(view.item.trackPosition() + samples); };
}

Change moveTo(int position)
{
    return [position](DeckView& view) { view.item.setTrackPosition(position); };
}

Change set(const char* name, const QVariant& value)
{
    return [name, value](DeckView& view) { view.item.setProperty(name, value); };
}

std::vector<Change> repeat(int times, const Change& change)
{
    return std::vector<Change>(size_t(times), change);
}

std::vector<Change> join(std::initializer_list<std::vector<Change>> parts)
{
    std::vector<Change> all;
    for (const std::vector<Change>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Scenario
{
    const char* name;
    std::function<std::vector<Change>()> frames;
    double loaded = 1.0;
    bool grid = true;
};

/** Where two frames differ: the number of pixels and the first column. */
std::string difference(const QImage& cached, const QImage& direct)
{
    int pixels = 0;
    int firstColumn = -1;
    for (int y = 0; y < cached.height(); ++y)
        for (int x = 0; x < cached.width(); ++x)
            if (cached.pixel(x, y) != direct.pixel(x, y)) {
                ++pixels;
                if (firstColumn < 0 || x < firstColumn)
                    firstColumn = x;
            }
    return std::to_string(pixels) + " pixels differ, the first in column " + std::to_string(firstColumn);
}

class CachedWaveform : public ::testing::TestWithParam<Scenario>
{
protected:
    zem::coregraphics::FakePointerBackEnd m_pointer;
    zem::coregraphics::ScopedBackEnd m_usePointer {&m_pointer};
};

TEST_P(CachedWaveform, EveryFrameLooksAsTheOneDrawnWhole)
{
    const Scenario& scenario = GetParam();
    DeckView cached(true, scenario.loaded, scenario.grid);
    DeckView direct(false, scenario.loaded, scenario.grid);
    ASSERT_TRUE(cached.item.waveformPainter()->columnCacheEnabled());
    ASSERT_FALSE(direct.item.waveformPainter()->columnCacheEnabled());

    const std::vector<Change> frames = join({{[](DeckView&) {}}, scenario.frames()});
    int frame = 0;
    int scrolled = 0;
    for (const Change& change : frames) {
        change(cached);
        change(direct);
        const QImage expected = direct.paint();
        const QImage shown = cached.paint();
        ASSERT_FALSE(direct.item.waveformPainter()->lines().empty()) << "frame " << frame;
        ASSERT_TRUE(shown == expected) << "frame " << frame << " at " << cached.item.trackPosition() << ": "
                                       << difference(shown, expected);
        if (cached.item.waveformPainter()->columnsDrawn() < int(cached.item.waveformPainter()->lines().size()) / 2)
            ++scrolled;
        ++frame;
    }
    // Many frames came from the columns kept: the pictures above were not all drawn whole.
    EXPECT_GE(scrolled, frame / 3);
}

const Scenario kScenarios[] = {
    {"PlayingOnOverSeveralBeats", [] { return repeat(60, moveBy(kFrameSamples)); }},
    {"ScratchingBackAndForth",
     [] {
         return join({repeat(8, moveBy(-kFrameSamples)),
                      repeat(5, moveBy(-137)),
                      repeat(5, moveBy(311)),
                      repeat(4, moveBy(-3 * kFrameSamples)),
                      {moveBy(-1), moveBy(1), moveBy(-kBeat)}});
     }},
    {"JumpsAwayAndBack",
     [] {
         return join({repeat(4, moveBy(kFrameSamples)),
                      {moveTo(kStart + 20 * 44100)},
                      repeat(4, moveBy(kFrameSamples)),
                      {moveTo(kStart - 3 * kBeat), moveTo(kStart - 3 * kBeat + 400 * 391)},
                      repeat(3, moveBy(kFrameSamples))});
     }},
    {"ZoomAndSpeedChanges",
     [] {
         return join({repeat(3, moveBy(kFrameSamples)),
                      {set("secondsToDisplay", 3.0f)},
                      repeat(3, moveBy(kFrameSamples)),
                      {set("secondsToDisplay", 12.0f), set("speed", 4.0f)},
                      repeat(3, moveBy(kFrameSamples)),
                      {set("speed", -8.0f), set("lockZoom", true)},
                      repeat(3, moveBy(kFrameSamples)),
                      {set("secondsToDisplay", 0.01f)},
                      repeat(3, moveBy(300))});
     }},
    {"LoopsAndCuesComeAndGo",
     [] {
         return join({{set("loop", true)},
                      repeat(4, moveBy(kFrameSamples)),
                      {[](DeckView& v) { v.store->setLoopOutMarker(kStart + 5 * kBeat + 77); }},
                      repeat(3, moveBy(kFrameSamples)),
                      {[](DeckView& v) { v.store->setLoopInMarker(kStart + 3 * kBeat); }},
                      repeat(3, moveBy(-2000)),
                      {[](DeckView& v) { v.store->setCueMarker(v.item.trackPosition() + 1000); },
                       [](DeckView& v) { v.store->setQuickCueMarker(2, v.item.trackPosition() - 4000); }},
                      repeat(3, moveBy(kFrameSamples)),
                      {set("loop", false)},
                      repeat(2, moveBy(kFrameSamples))});
     }},
    {"EditingTheGridInAnchorMode",
     [] {
         return join({{set("playing", false), set("anchorMode", true)},
                      repeat(3, moveBy(250)),
                      repeat(3, moveBy(-kFrameSamples)),
                      {set("playing", true)},
                      repeat(4, moveBy(kFrameSamples)),
                      {set("anchorMode", false)},
                      repeat(2, moveBy(kFrameSamples))});
     }},
    {"ATrackStillLoading",
     [] {
         std::vector<Change> frames;
         for (int i = 0; i < 6; ++i) {
             frames.push_back(moveBy(kFrameSamples));
             frames.push_back([](DeckView& v) { v.loadMore(0.002); });
         }
         return frames;
     },
     0.35},
    {"ATrackWithoutGridPlaysLinear",
     [] {
         return join({repeat(12, moveBy(kFrameSamples)), repeat(4, moveBy(-500))});
     },
     1.0, false},
    {"MirroredTurnedAndFlipped",
     [] {
         return join({{set("drawMirrored", true)},
                      repeat(3, moveBy(kFrameSamples)),
                      {set("inverse", true)},
                      repeat(3, moveBy(kFrameSamples)),
                      {set("vertical", true)},
                      repeat(3, moveBy(kFrameSamples)),
                      {set("inverse", false)},
                      repeat(3, moveBy(-kFrameSamples)),
                      {set("vertical", false)},
                      {set("drawPhaseGridInBackground", true)},
                      repeat(3, moveBy(kFrameSamples))});
     }},
    {"PensChangeWhilePlaying",
     [] {
         return join({repeat(2, moveBy(kFrameSamples)),
                      {set("waveformPenColor", QColor(Qt::yellow))},
                      repeat(2, moveBy(kFrameSamples)),
                      {set("loop", true), set("waveformLoopPenColor", QColor(Qt::red))},
                      repeat(2, moveBy(kFrameSamples)),
                      {set("waveformPenWidth", 3)},
                      repeat(2, moveBy(kFrameSamples)),
                      {set("waveformPenWidth", 0)},
                      repeat(2, moveBy(kFrameSamples))});
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, CachedWaveform, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

class CachedWaveformWork : public CachedWaveform
{};

TEST_F(CachedWaveformWork, PlayingOnDrawsOnlyTheColumnsThatCameIn)
{
    DeckView view(true);
    view.paint();
    EXPECT_EQ(view.item.waveformPainter()->columnsDrawn(), kWidth);
    // 1764 samples a frame at 391 a pixel: four or five pixels, a sixth where a beat of the
    // grid is longer than the even one the view shows, and the column at each edge, whose
    // neighbour came or went.
    for (int frame = 0; frame < 50; ++frame) {
        view.item.setTrackPosition(view.item.trackPosition() + kFrameSamples);
        view.paint();
        EXPECT_LE(view.item.waveformPainter()->columnsDrawn(), 8) << "frame " << frame;
    }
    // Scratching back by two pixels a frame, the columns come in on the left.
    for (int frame = 0; frame < 10; ++frame) {
        view.item.setTrackPosition(view.item.trackPosition() - 800);
        view.paint();
        EXPECT_LE(view.item.waveformPainter()->columnsDrawn(), 5) << "frame " << frame;
    }
    // A jump shows another part of the track: all of it is drawn.
    view.item.setTrackPosition(kStart + 30 * 44100);
    view.paint();
    EXPECT_GT(view.item.waveformPainter()->columnsDrawn(), kWidth / 2);
    // A frame that moved nothing draws nothing.
    view.item.update();
    view.paint();
    EXPECT_EQ(view.item.waveformPainter()->columnsDrawn(), 0);
}

TEST_F(CachedWaveformWork, ATrackWithoutGridPlayingDrawsOnlyTheColumnsThatCameIn)
{
    DeckView view(true, 1.0, false);
    view.paint();
    for (int frame = 0; frame < 30; ++frame) {
        view.item.setTrackPosition(view.item.trackPosition() + kFrameSamples);
        view.paint();
        EXPECT_LE(view.item.waveformPainter()->columnsDrawn(), 7) << "frame " << frame;
    }
}

} // namespace WaveformColumnCacheTest_cpp

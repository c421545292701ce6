// The scrolling waveform's layers over a store filled from a generated 120 BPM track: how
// much of the track the canvas spans, where the beats land, which beat markers are drawn,
// what a track still loading shows, and when quick cues carry their numbers.
#include "controls/waveform/WaveformSampler.h"
#include "gui/waveform/DisplayCueMarkerPainter.h"
#include "gui/waveform/DisplayPhaseGridPainter.h"
#include "gui/waveform/DisplayWaveformPainter.h"
#include "tests/gui/support/WaveformTestSupport.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace WaveformPainterTest_cpp {

using waveformtest::clickTrack;
using waveformtest::columnsWith;
using waveformtest::fillStore;
using waveformtest::kBeat;
using waveformtest::MarkerPicture;

constexpr int kWidth = 800;
constexpr int kHeight = 100;
/** Inside beat 60 of the track, 30 s in. */
constexpr int kPosition = 60 * kBeat + 5000;

/** The store's displayed beat markers, by pixel. */
std::vector<double> displayedPixels(const WaveformSampler& store)
{
    std::vector<double> pixels;
    for (const WaveformSampler::PhaseGridMarker* marker : store.getDisplayedPhaseGridMarkers())
        pixels.push_back(marker->pixelPosition);
    std::sort(pixels.begin(), pixels.end());
    return pixels;
}

/** The widths of the beats between the displayed markers. */
std::vector<double> beatWidths(const WaveformSampler& store)
{
    const std::vector<double> pixels = displayedPixels(store);
    std::vector<double> widths;
    for (size_t i = 1; i < pixels.size(); ++i)
        widths.push_back(pixels[i] - pixels[i - 1]);
    return widths;
}

struct SpanCase
{
    const char* name;
    float seconds;
    /** Samples either side of the track position that the linear layout draws. */
    int halfSpan;
    /** Samples per column of the linear layout. */
    int perColumn;
    /** Pixels per beat in anchor mode: the beat over the span's samples per pixel. */
    double beatPixels;
};

class WaveformSpanTest : public ::testing::TestWithParam<SpanCase>
{};

TEST_P(WaveformSpanTest, TheLinearLayoutAndTheAnchorModeGridSpanTheSecondsShown)
{
    const SpanCase& span = GetParam();
    WaveformSampler store(0);
    fillStore(store, clickTrack());
    DisplayPhaseGridPainter grid(&store, QSize(kWidth, kHeight), 6, 6);
    DisplayWaveformPainter waveform(&store, QSize(kWidth, kHeight), 6, 6);
    waveform.setTrackPosition(kPosition);

    grid.detectBeats(kPosition, span.seconds, 1.0, true, false, false);
    for (double width : beatWidths(store))
        EXPECT_NEAR(width, span.beatPixels, 1e-6);

    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    int mostLeft = -1;
    int mostRight = -1;
    waveform.draw(&painter, span.seconds, 1.0, true, false, &mostLeft, &mostRight, false);
    // One column of samples more lies left of the first column's start.
    EXPECT_NEAR(mostLeft, kPosition - span.halfSpan - span.perColumn, 1);
    EXPECT_NEAR(mostRight, kPosition + span.halfSpan, 1);
    ASSERT_EQ(waveform.lines().size(), size_t(kWidth));
    EXPECT_DOUBLE_EQ(waveform.lines().front().line.x1(), 0.5);
    EXPECT_DOUBLE_EQ(waveform.lines().back().line.x1(), kWidth - 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, WaveformSpanTest,
    ::testing::Values(SpanCase {"DefaultSeconds", 7.1f, 156400, 391, kBeat / (double(7.1f) * 44100.0 / kWidth)},
                      SpanCase {"BelowAThousandSamples", 0.01f, 400, 1, kBeat / (1000.0 / kWidth)}),
    [](const ::testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

/** The click track's beats, each moved by up to 700 samples. */
std::vector<int> unevenBeats()
{
    std::vector<int> beats = clickTrack().beats;
    for (size_t i = 0; i < beats.size(); ++i)
        beats[i] += (int(i % 3) - 1) * 700;
    return beats;
}

struct GridCase
{
    const char* name;
    bool uneven;
    bool anchorMode;
    /** Every beat on screen has exactly 56 pixels. */
    bool evenWholePixels;
};

class BeatPlacementTest : public ::testing::TestWithParam<GridCase>
{};

TEST_P(BeatPlacementTest, OutsideAnchorModeEveryBeatHasTheRegularBeatsWholePixels)
{
    const GridCase& grid = GetParam();
    WaveformSampler store(0);
    fillStore(store, clickTrack(), 1.0, grid.uneven ? unevenBeats() : std::vector<int> {});
    ASSERT_EQ(store.getRegularBeatLength(), kBeat);
    DisplayPhaseGridPainter painter(&store, QSize(kWidth, kHeight), 6, 6);
    painter.detectBeats(kPosition, 7.1f, 1.0, grid.anchorMode, false, false);

    const std::vector<double> pixels = displayedPixels(store);
    // Every beat on the canvas, one past the right edge and two past the left.
    ASSERT_GE(pixels.size(), size_t(16));
    EXPECT_LT(pixels[0], 0.0);
    EXPECT_LT(pixels[1], 0.0);
    EXPECT_GE(pixels[2], 0.0);
    EXPECT_GE(pixels.back(), kWidth);
    EXPECT_LT(pixels[pixels.size() - 2], kWidth);

    bool allEven = true;
    for (double width : beatWidths(store))
        allEven = allEven && width == 56.0;
    EXPECT_EQ(allEven, grid.evenWholePixels);
}

INSTANTIATE_TEST_SUITE_P(Grids, BeatPlacementTest,
                         ::testing::Values(GridCase {"RegularGrid", false, false, true},
                                           GridCase {"UnevenGrid", true, false, true},
                                           GridCase {"UnevenGridInAnchorMode", true, true, false},
                                           GridCase {"RegularGridInAnchorMode", false, true, false}),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

enum class Which
{
    Middle,
    FirstOfGrid,
    LastOfGrid
};

struct DrawnBeatCase
{
    const char* name;
    Which which;
    double pixel;
    bool drawn;
};

class DrawnBeatTest : public ::testing::TestWithParam<DrawnBeatCase>
{};

TEST_P(DrawnBeatTest, OnlyBeatsOnTheCanvasThatAreNotTheGridsEndsAreDrawn)
{
    const DrawnBeatCase& beat = GetParam();
    WaveformSampler store(0);
    fillStore(store, clickTrack());
    MarkerPicture picture(5, 20, Qt::red);
    DisplayPhaseGridPainter painter(&store, QSize(kWidth, kHeight), 6, 6);
    painter.setBeatMarker(picture.marker());
    painter.setDownbeatMarker(picture.marker());

    const WaveformSampler::PhaseGridMarkerList& grid = store.getPhaseGridMarkers();
    WaveformSampler::PhaseGridMarker* marker = beat.which == Which::FirstOfGrid ? grid.front()
        : beat.which == Which::LastOfGrid                                       ? grid.back()
                                                                                : grid[grid.size() / 2];
    store.clearDisplayedPhaseGridMarkers();
    marker->pixelPosition = beat.pixel;
    store.addDisplayedPhaseGridMarker(marker);

    // Room beyond both edges of the canvas, so that a picture drawn there would show.
    const int room = 40;
    QImage image(kWidth + 2 * room, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter target(&image);
        target.translate(room, 0);
        painter.draw(&target);
    }
    EXPECT_EQ(!columnsWith(image, Qt::red).empty(), beat.drawn);
}

INSTANTIATE_TEST_SUITE_P(Beats, DrawnBeatTest,
                         ::testing::Values(DrawnBeatCase {"AtTheRightEdge", Which::Middle, kWidth, true},
                                           DrawnBeatCase {"PastTheRightEdge", Which::Middle, kWidth + 0.5, false},
                                           DrawnBeatCase {"AtTheLeftEdge", Which::Middle, 0.0, true},
                                           DrawnBeatCase {"HalfAPixelLeftOfTheCanvas", Which::Middle, -0.5, false},
                                           DrawnBeatCase {"FirstOfTheGrid", Which::FirstOfGrid, 400.0, false},
                                           DrawnBeatCase {"LastOfTheGrid", Which::LastOfGrid, 400.0, false}),
                         [](const ::testing::TestParamInfo<DrawnBeatCase>& info) {
                             return std::string(info.param.name);
                         });

/** One frame of the waveform layer around the track position, outside anchor mode. */
struct Frame
{
    /** The columns the layer laid out, left to right. */
    std::vector<int> lineColumns;
    /** The columns that hold a painted pixel. */
    std::vector<int> paintedColumns;
};

Frame drawFrame(WaveformSampler& store, int position)
{
    DisplayPhaseGridPainter grid(&store, QSize(kWidth, kHeight), 6, 6);
    DisplayWaveformPainter waveform(&store, QSize(kWidth, kHeight), 6, 6);
    waveform.setWaveformPenColor(Qt::white);
    waveform.setTrackPosition(position);
    grid.detectBeats(position, 7.1f, 1.0, false, false, false);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    int mostLeft = -1;
    int mostRight = -1;
    waveform.draw(&painter, 7.1f, 1.0, false, false, &mostLeft, &mostRight, false);
    painter.end();
    Frame frame;
    for (const DisplayWaveformPainter::WaveformLine& line : waveform.lines())
        frame.lineColumns.push_back(int(line.line.x1()));
    frame.paintedColumns = columnsWith(image, Qt::white);
    return frame;
}

/** first, first + 1, ... last. */
std::vector<int> run(int first, int last)
{
    std::vector<int> columns;
    for (int column = first; column <= last; ++column)
        columns.push_back(column);
    return columns;
}

TEST(WaveformPainterTest, ColumnsPastTheLoadedPartOfATrackStayEmpty)
{
    WaveformSampler loading(0);
    fillStore(loading, clickTrack(), 0.5);
    const int edge = int(loading.getProcessedSamples() * loading.trackLength());
    const Frame frame = drawFrame(loading, edge);
    // The loaded part ends at the now line, in the middle.
    ASSERT_FALSE(frame.lineColumns.empty());
    const int last = frame.lineColumns.back();
    EXPECT_LE(last, kWidth / 2 + 1);
    EXPECT_GE(last, kWidth / 2 - 2);
    EXPECT_EQ(frame.lineColumns, run(0, last));
    ASSERT_FALSE(frame.paintedColumns.empty());
    // Lines stand at the columns' centres, which aliased drawing may round to the next pixel.
    EXPECT_LE(frame.paintedColumns.back(), last + 1);

    WaveformSampler loaded(1);
    fillStore(loaded, clickTrack());
    EXPECT_EQ(drawFrame(loaded, edge).lineColumns, run(0, kWidth - 1));
}

class QuickCueLabelTest : public ::testing::TestWithParam<bool>
{};

TEST_P(QuickCueLabelTest, QuickCuesShowTheirNumbersOnlyWithTheQuickCuePicture)
{
    const bool quickCuePicture = GetParam();
    WaveformSampler store(0);
    fillStore(store, clickTrack());
    store.setCueMarker(kPosition - 40000);
    store.setQuickCueMarker(2, kPosition + 40000);

    const QSize canvas(kWidth, kHeight);
    DisplayPhaseGridPainter grid(&store, canvas, 6, 6);
    DisplayWaveformPainter waveform(&store, canvas, 6, 6);
    DisplayCueMarkerPainter cues(&store, canvas, 0, 0);
    MarkerPicture cuePicture(9, 40, Qt::red, 20);
    MarkerPicture quickCue(24, 40, Qt::blue, 20);
    cues.setCueMarker(cuePicture.marker());
    if (quickCuePicture)
        cues.setQuickCueMarker(quickCue.marker());
    QFont font;
    font.setPixelSize(16);
    font.setBold(true);
    cues.setQuickCueMarkerFont(font);
    cues.setQuickCueMarkerFontColor(Qt::green);

    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The frame as the scrolling view makes it: the waveform layer places the markers.
        QPainter painter(&image);
        waveform.setTrackPosition(kPosition);
        grid.detectBeats(kPosition, 7.1f, 1.0, false, false, false);
        int mostLeft = -1;
        int mostRight = -1;
        waveform.setWaveformPenColor(Qt::transparent);
        waveform.draw(&painter, 7.1f, 1.0, false, false, &mostLeft, &mostRight, false);
        store.setMostLeftSample(mostLeft);
        store.setMostRightSample(mostRight);
        cues.draw(&painter);
    }
    const std::vector<int> cueColumns = columnsWith(image, Qt::red);
    ASSERT_FALSE(cueColumns.empty());
    EXPECT_LT(cueColumns.back(), kWidth / 2);
    const std::vector<int> label = columnsWith(image, Qt::green, 100);
    EXPECT_EQ(!label.empty(), quickCuePicture);
    if (quickCuePicture) {
        const std::vector<int> quickCueColumns = columnsWith(image, Qt::blue);
        ASSERT_FALSE(quickCueColumns.empty());
        // The number stands in the left half of the picture.
        EXPECT_GE(label.front(), quickCueColumns.front());
        EXPECT_LE(label.back(), quickCueColumns.front() + 12);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, QuickCueLabelTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithQuickCuePicture" : "WithoutQuickCuePicture");
                         });

} // namespace WaveformPainterTest_cpp

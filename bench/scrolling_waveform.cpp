// One frame of a deck's scrolling waveform, 1920 pixels wide, as a playing deck draws it
// sixty times a second: all six layers (waveform, beat grid, loop, cue and quick cues with
// their numbers, now line, the overlay of a held deck), beat-aligned, over a 6-minute
// track with its grid and markers. Against QPainter drawing the frame's 1920 column lines
// from a precomputed array, the least any waveform view has to do, in the same run.
#include "controls/waveform/WaveformSampler.h"
#include "gui/marker/SVGMarker.h"
#include "gui/svg/DeclarativeSvgDocument.h"
#include "gui/svg/DeclarativeSvgItem.h"
#include "gui/waveform/DisplayWaveformPainter.h"
#include "gui/waveform/QmlWaveformWidget.h"
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/controls/support/WaveformStoreSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 120;
/** Samples a deck plays during one frame at 60 Hz. */
constexpr int kSamplesPerFrame = 44100 / 60;
// About 16667 microseconds. The reporter divides the frame time by this, so both must stay in
// microseconds.
constexpr double kFrameMicroseconds = 1e6 / 60.0;

/** A marker picture: a coloured bar through an SVG document and item. */
struct Picture
{
    // Writes the picture to a file in dir, loads it into the document, and hands document to item
    // and item to marker by address. A Picture therefore has to stay where it was built.
    Picture(const QTemporaryDir& dir, const QString& name, const QColor& color)
    {
        const QString path = dir.filePath(name + ".svg");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"40\">"
                                      "<rect x=\"10\" y=\"0\" width=\"4\" height=\"40\" fill=\"%1\"/>"
                                      "<rect x=\"0\" y=\"0\" width=\"24\" height=\"12\" fill=\"%1\"/></svg>")
                           .arg(color.name())
                           .toUtf8());
        }
        // Closing flushes the buffered bytes, so the document reads a complete file from the path
        // below.
        file.close();
        document.setSource(QUrl::fromLocalFile(path));
        item.setSize(QSizeF(24, 40));
        item.setDoc(&document);
        marker.setSVG(&item);
        marker.setTopMargin(12);
        marker.setBottomMargin(4);
    }

    // Declared in the order of use: members are destroyed in reverse, so the marker goes before
    // the item it was given, and the item before its document.
    DeclarativeSvgDocument document;
    DeclarativeSvgItem item;
    SVGMarker marker;
};

/** A playing deck's view of a 6-minute track: the store, the pictures and the item. */
struct Deck
{
    // Fills the store first, then wires the item to it and to the pictures, which the member
    // initialisers have already built when this body runs. The marker distances are in samples:
    // 22050 is half a second at 44.1 kHz, one beat at 120 BPM.
    Deck()
        : store(new WaveformSampler(0))
    {
        const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 120.0, 360.0);
        std::vector<float> values;
        // Each value is the peak absolute sample of one block of the left channel, capped at 1. A
        // last block shorter than samplesPerValue is dropped, so the inner loop never reads past
        // the track.
        for (int block = 0; block + WaveformSampler::samplesPerValue <= track.length();
             block += WaveformSampler::samplesPerValue) {
            float largest = 0.0f;
            for (int i = 0; i < WaveformSampler::samplesPerValue; ++i)
                largest = std::max(largest, std::fabs(track.left[size_t(block + i)]));
            values.push_back(std::min(largest, 1.0f));
        }
        store->setMaxWaveformZoomValue(40.0f);
        store->setTrackLength(track.length());
        store->setSampleRate(track.sampleRate);
        store->addWaveformData(controlstest::waveformValues(values));
        std::vector<controlstest::GridRecord> grid;
        // Beats 0, 64, 128 and so on carry a 1 in the last field, the others a 0.
        for (size_t i = 0; i < track.beats.size(); ++i)
            grid.push_back({track.beats[i], int(i), i % 64 == 0 ? 1 : 0});
        store->setPhaseGridData(controlstest::gridData(grid));
        store->fileLoaded();
        length = track.length();
        start = length / 2;
        position = start;
        // The loop runs from two beats before start to two beats after it, 88200 samples or two
        // seconds.
        store->setLoopInMarker(start - 2 * 22050);
        store->setLoopOutMarker(start + 2 * 22050);
        store->setCueMarker(start - 5 * 22050);
        // Quick cues lie three beats apart and half a beat (11025) off the whole-beat steps used
        // above: cue 0 falls at start - 121275, cue 2 at start + 11025.
        for (int cue = 0; cue < WaveformSampler::quickCueCount; ++cue)
            store->setQuickCueMarker(cue, start + (cue - 2) * 3 * 22050 + 11025);

        item.setSize(QSizeF(kWidth, kHeight));
        item.setSampler(store.get());
        item.setSvgBeatMarker(&beat.marker);
        item.setSvgDownbeatMarker(&downbeat.marker);
        item.setSvgAnchoredBeatMarker(&anchored.marker);
        item.setSvgAnchoredDownbeatMarker(&anchored.marker);
        item.setSvgLoopInMarker(&loop.marker);
        item.setSvgLoopOutMarker(&loop.marker);
        item.setSvgCueMarker(&cue.marker);
        item.setSvgQuickCueMarker(&quickCue.marker);
        QFont font;
        font.setPixelSize(10);
        item.setQuickCueMarkerFont(font);
        item.setQuickCueMarkerFontColor(Qt::white);
        item.setWaveformPenColor(QColor(80, 200, 255));
        item.setWaveformLoopPenColor(QColor(40, 100, 130));
        item.setNowLinePenColor(Qt::red);
        item.setScratchControlOverlayLayerColor(QColor(255, 255, 255, 40));
        item.setLoop(true);
        item.setTrackPosition(start);
        // The mouse holds the deck, so the overlay is drawn too.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(kWidth / 2, 10), QPointF(kWidth / 2, 10),
                          QPointF(kWidth / 2, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers the press before it returns. No release follows, so the deck stays
        // held in every frame painted later.
        QCoreApplication::sendEvent(&item, &press);
        item.setPlaying(true);
    }

    /** One frame, the track a frame further on. */
    void paint(QImage& image)
    {
        position += kSamplesPerFrame;
        // Sixty seconds are 3600 steps of 735 samples, and the step after them goes back to start.
        // From the middle of a six-minute track this stays well short of its end, however many
        // iterations run.
        if (position > start + 60 * 44100)
            position = start;
        item.setTrackPosition(position);
        // The image is reused, so without this the earlier frames would show through the new one.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        item.paint(&painter);
    }

    // Declaration order matters here: usePointer takes the address of pointer, and the pictures
    // write their files into dir. The item comes last so that it is destroyed first, while the
    // store and markers it was given still exist.
    zem::coregraphics::FakePointerBackEnd pointer;
    zem::coregraphics::ScopedBackEnd usePointer {&pointer};
    QTemporaryDir dir;
    zem::refptr<WaveformSampler> store;
    int length = 0;
    // Middle of the track: the markers are placed around it, and playback begins and wraps here.
    int start = 0;
    int position = 0;
    Picture beat {dir, "beat", QColor(200, 200, 200)};
    Picture downbeat {dir, "downbeat", Qt::white};
    Picture anchored {dir, "anchored", Qt::yellow};
    Picture loop {dir, "loop", Qt::green};
    Picture cue {dir, "cue", QColor(255, 128, 0)};
    Picture quickCue {dir, "quickcue", Qt::magenta};
    QmlWaveformWidget item;
};

// One deck shared by both benchmarks and main, built on the first call. That call must come after
// the QGuiApplication exists, since the constructor builds GUI objects and sends an event.
Deck& deck()
{
    static Deck theDeck;
    return theDeck;
}

// The position carries over from one iteration, and one run of the benchmark, to the next, so the
// mean covers many places in the track.
void BM_ScrollingWaveformFrame(benchmark::State& state)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        deck().paint(image);
}
BENCHMARK(BM_ScrollingWaveformFrame)->Unit(benchmark::kMicrosecond);

void BM_PrecomputedColumnLines(benchmark::State& state)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // Painting one real frame lays out the lines copied below, so this benchmark also works when a
    // filter runs it alone.
    deck().paint(image);
    std::vector<QLineF> lines;
    for (const DisplayWaveformPainter::WaveformLine& line : deck().item.waveformPainter()->lines())
        lines.push_back(line.line);
    // Fewer or more lines than columns would make the ratio compare unequal work. SkipWithError
    // does not leave the function, hence the return.
    if (lines.size() != size_t(kWidth)) {
        state.SkipWithError("the frame did not lay out one line per column");
        return;
    }
    // Width 0 is a cosmetic pen, one pixel wide under any transform.
    const QPen pen(QColor(80, 200, 255), 0);
    for (auto _ : state) {
        // The clear and the painter's set-up are timed here because Deck::paint pays for them too.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(pen);
        for (const QLineF& line : lines)
            painter.drawLine(line);
    }
}
BENCHMARK(BM_PrecomputedColumnLines)->Unit(benchmark::kMicrosecond);

/** The console table, then the frame's share of a 60 Hz frame and its ratio to the peer. */
class FrameReporter : public benchmark::ConsoleReporter
{
public:
    // Adjusted times come in each benchmark's own unit, microseconds for both here. A name
    // reported again overwrites its earlier value.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Runs after the last benchmark, when both times are known. A frame time of 250 microseconds,
    // for example, prints a share of 0.0150.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto frame = m_microseconds.find("BM_ScrollingWaveformFrame");
        const auto peer = m_microseconds.find("BM_PrecomputedColumnLines");
        // A filter may have left out either benchmark: without the frame nothing is printed,
        // without the peer only the share. The check for a time above 0 also keeps a skipped peer
        // out of the division.
        if (frame == m_microseconds.end())
            return;
        std::printf("ScrollingWaveformFrame / 60 Hz frame (16.7 ms): %.4f\n", frame->second / kFrameMicroseconds);
        if (peer != m_microseconds.end() && peer->second > 0)
            std::printf("ScrollingWaveformFrame / PrecomputedColumnLines draw time ratio: %.3f\n",
                        frame->second / peer->second);
    }

private:
    std::map<std::string, double> m_microseconds;
};

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QGuiApplication, which picks its platform when constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // Takes the library's own flags out of argv, so whatever is left over is unknown and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The track is generated and its deck set up before anything is timed.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // The first call to deck() builds it, and this paint lays out the lines counted next, normally
    // 1920.
    deck().paint(image);
    std::printf("columns laid out per frame: %zu\n", deck().item.waveformPainter()->lines().size());
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// The overview's layers painted into pictures: the borders, the now line and the bar of
// the scrolling view's span, the colours left and right of the play position and in a
// loop, the waveform growing while a track loads, the quick cues' numbers, and markers
// of tracks too long for 32-bit pixel arithmetic.
#include "controls/waveform/WaveformSampler.h"
#include "gui/waveform/OverviewCueMarkerPainter.h"
#include "gui/waveform/OverviewLoopMarkerPainter.h"
#include "gui/waveform/OverviewNowLinePainter.h"
#include "gui/waveform/OverviewPartPainter.h"
#include "gui/waveform/OverviewTempoAnchorsPainter.h"
#include "gui/waveform/OverviewWaveformPainter.h"
#include "tests/controls/support/WaveformStoreSupport.h"
#include "tests/gui/support/OverviewTestSupport.h"
#include "tests/gui/support/WaveformTestSupport.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace OverviewPainterTest_cpp {

using overviewtest::canvasImage;
using overviewtest::columnsInRow;
using overviewtest::fillEven;
using overviewtest::isBlank;
using overviewtest::isColor;
using overviewtest::kLength;
using overviewtest::rowsWith;

// Paints each layer into a fresh picture of this size and reads the result back as the rows or
// columns that show a colour. The layers take their data from a WaveformSampler, which the tests
// fill evenly or give only a length and markers, and they share the canvas size and the top and
// bottom offsets. Most of them draw straight into the picture, while the waveform layer first
// draws its colours into pixmaps and composes those when painted, so the tests look at both
// stages.
constexpr int kWidth = 800;
constexpr int kHeight = 100;
/** A row through the middle of the waveform band of the default offsets (2 and 13). */
constexpr int kMiddleRow = 44;

// Far apart from one another, so that a column in the wrong shade cannot pass for the right one.
const QColor kRemaining(255, 255, 0);
const QColor kElapsed(0, 0, 255);
const QColor kElapsedLoop(0, 255, 0);

/** Paints one layer into a canvas-sized picture. */
QImage paintLayer(const std::function<void(QPainter*)>& draw)
{
    QImage image = canvasImage(kWidth, kHeight);
    QPainter painter(&image);
    draw(&painter);
    // Ended explicitly, so that all drawing has reached the image before it is returned and read.
    painter.end();
    return image;
}

QImage pictureOf(const QPixmap& pixmap)
{
    // A pixmap's own format depends on the platform; a fixed one makes the pixels read the same
    // everywhere.
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// One pair of offsets with the rows it should give. The upper line lies on the top offset. The
// lower one lies at the height less the bottom offset less 2, so 100 - 13 - 2 gives 85, and with
// no bottom offset it is 98.
struct BorderCase
{
    const char* name;
    float top;
    float bottom;
    /** Rows of the two border lines; none when both offsets are 0. */
    std::vector<int> rows;
};

class OverviewBorders : public ::testing::TestWithParam<BorderCase>
{};

TEST_P(OverviewBorders, BothLinesAreDrawnUnlessBothOffsetsAreZero)
{
    const BorderCase& border = GetParam();
    // The borders need no store.
    OverviewWaveformPainter painter(nullptr, QSize(kWidth, kHeight), border.top, border.bottom);
    painter.setWaveformBordersPenColor(Qt::red);
    // The painter has no store here, so drawing must get through without reading a waveform and
    // still give the borders.
    const QImage image = paintLayer([&](QPainter* p) { painter.draw(p); });

    // Comparing the whole list also proves that no further row is red. For the case without
    // offsets, this is the entire check, as the loop below then has nothing to run over.
    EXPECT_EQ(rowsWith(image, kWidth / 2, Qt::red), border.rows);
    for (int row : border.rows) {
        const std::vector<int> columns = columnsInRow(image, row, Qt::red);
        ASSERT_FALSE(columns.empty()) << row;
        // The lines start at column 1 and end at the last column, 799; column 0 stays free.
        EXPECT_EQ(columns.front(), 1) << row;
        EXPECT_EQ(columns.back(), kWidth - 1) << row;
    }
}

// The lower line keeps the borders width (2) above the bottom offset.
INSTANTIATE_TEST_SUITE_P(Offsets, OverviewBorders,
                         ::testing::Values(BorderCase {"NoOffsets", 0, 0, {}}, BorderCase {"TopOnly", 2, 0, {2, 98}},
                                           BorderCase {"BottomOnly", 0, 13, {0, 85}},
                                           BorderCase {"Both", 2, 13, {2, 85}}),
                         [](const ::testing::TestParamInfo<BorderCase>& info) { return std::string(info.param.name); });

// A position, a pen width and the columns the line should fill. Near an edge the line is moved
// inward rather than cut: at 0 a width of 3 would cover -1 to 1, and lands on 1 to 3 instead. At
// 800, one past the last column, it lands on 797 to 799.
struct NowLineCase
{
    const char* name;
    int nowX;
    int penWidth;
    std::vector<int> columns;
};

class OverviewNowLine : public ::testing::TestWithParam<NowLineCase>
{};

TEST_P(OverviewNowLine, AWideLineStaysWholeInsideTheCanvas)
{
    const NowLineCase& line = GetParam();
    WaveformSampler store(0);
    fillEven(store);
    OverviewNowLinePainter painter(&store, QSize(kWidth, kHeight), 2, 13);
    painter.setPenColor(Qt::red);
    painter.setPenWidth(line.penWidth);
    // The track position stays 0 in all cases, which shows that the line follows the given column
    // and not the position.
    const QImage image = paintLayer([&](QPainter* p) { painter.draw(p, line.nowX, 0); });
    EXPECT_EQ(columnsInRow(image, kMiddleRow, Qt::red), line.columns);
}

INSTANTIATE_TEST_SUITE_P(Positions, OverviewNowLine,
                         ::testing::Values(NowLineCase {"Inside", 400, 1, {400}},
                                           NowLineCase {"WideInside", 400, 3, {399, 400, 401}},
                                           NowLineCase {"WideAtTheLeftEdge", 0, 3, {1, 2, 3}},
                                           NowLineCase {"WideAtTheRightEdge", kWidth, 3, {797, 798, 799}}),
                         [](const ::testing::TestParamInfo<NowLineCase>& info) {
                             // The name becomes part of the test's name, so it must be unique
                             // within the suite and hold only letters and digits.
                             return std::string(info.param.name);
                         });

TEST(OverviewNowLine, NothingIsDrawnBeforeTheStoreIsReady)
{
    WaveformSampler store(0);
    // A length alone does not make the store ready: no waveform has been filled in, so neither the
    // line nor the span may appear.
    store.setTrackLength(kLength);
    OverviewNowLinePainter painter(&store, QSize(kWidth, kHeight), 2, 13);
    painter.setDrawDisplayedSpan(true);
    EXPECT_TRUE(isBlank(paintLayer([&](QPainter* p) { painter.draw(p, 400, kLength / 2); })));
}

TEST(OverviewNowLine, TheDisplayedSpanShowsTheScrollingWindowAndLeavesTheLineItsWidth)
{
    WaveformSampler store(0);
    fillEven(store);
    const int position = kLength / 2;
    // The scrolling view's window is taken from these two samples, set evenly around the play
    // position.
    store.setMostLeftSample(position - kLength / 8);
    store.setMostRightSample(position + kLength / 8);
    OverviewNowLinePainter painter(&store, QSize(kWidth, kHeight), 2, 13);
    painter.setPenColor(Qt::red);
    painter.setPenWidth(3);
    painter.setDrawDisplayedSpan(true);

    // Painted twice with the same painter: if drawing the bar changed the pen and did not put it
    // back, the line of the second frame would have another width.
    for (int frame = 0; frame < 2; ++frame) {
        const QImage image = paintLayer([&](QPainter* p) { painter.draw(p, 400, position); });
        // An eighth of the track either side of the line, in pixels of the width less one.
        const std::vector<int> bar = columnsInRow(image, 84, Qt::red);
        ASSERT_FALSE(bar.empty()) << frame;
        // An eighth of 799 is 99.875, taken as 99; the tolerance of one column leaves room for
        // rounding at either end.
        EXPECT_NEAR(bar.front(), 400 - 99, 1) << frame;
        EXPECT_NEAR(bar.back(), 400 + 99, 1) << frame;
        // In the middle row only the line itself is red, so the bar does not reach up this far.
        EXPECT_EQ(columnsInRow(image, kMiddleRow, Qt::red), (std::vector<int> {399, 400, 401})) << frame;
    }
    EXPECT_EQ(painter.penWidth(), 3);
}

// Names the colour expected of a column without tying the case table to actual colours; the test
// translates it.
enum class Shade
{
    Remaining,
    Elapsed,
    ElapsedLoop
};

// A play position, with or without the loop, and a few columns to look at. With the loop on, what
// lies past its end shows as elapsed although it has not been played, because playback turns back
// before reaching it. At 0.1 the position is column 80, so 100 and 300 are still to come while 700
// counts as elapsed.
struct CompositionCase
{
    const char* name;
    bool loop;
    /** The play position as a fraction of the track. */
    double position;
    /** Columns and the colour each shows. */
    std::vector<std::pair<int, Shade>> columns;
};

class OverviewComposition : public ::testing::TestWithParam<CompositionCase>
{};

TEST_P(OverviewComposition, ThePlayPositionAndTheLoopChooseEachColumnsColour)
{
    const CompositionCase& c = GetParam();
    WaveformSampler store(0);
    fillEven(store);
    // The loop markers are set in every case, so the cases without a loop also show that markers
    // alone change no colours.
    store.setLoopInMarker(kLength / 4);
    store.setLoopOutMarker(kLength / 4 * 3);
    if (c.loop)
        store.switchLoop();
    // Makes sure that the store really is in the state the case asks for before any colour is
    // judged.
    ASSERT_EQ(store.getLoop(), c.loop);
    OverviewWaveformPainter painter(&store, QSize(kWidth, kHeight), 2, 13);
    painter.setWaveformRemainingPenColor(kRemaining);
    painter.setWaveformElapsedPenColor(kElapsed);
    painter.setWaveformElapsedLoopPenColor(kElapsedLoop);
    painter.initializePixmaps();
    painter.redrawPixmaps();
    // Set after the pixmaps are drawn. The position only decides which pixmap each column is taken
    // from, so moving it needs no redraw.
    painter.setTrackPosition(int(kLength * c.position));
    const QImage image = paintLayer([&](QPainter* p) { painter.draw(p); });

    // The columns sit a little to either side of each boundary, such as 398 and 401 around 400, so
    // rounding at the edge itself does not matter.
    for (const auto& [x, shade] : c.columns) {
        const QColor expected = shade == Shade::Remaining ? kRemaining
            : shade == Shade::Elapsed                     ? kElapsed
                                                          : kElapsedLoop;
        EXPECT_TRUE(isColor(image.pixelColor(x, kMiddleRow), expected))
            << "column " << x << " shows " << image.pixelColor(x, kMiddleRow).name().toStdString();
    }
}

// The loop runs from column 200 to 600.
INSTANTIATE_TEST_SUITE_P(
    Positions, OverviewComposition,
    ::testing::Values(
        CompositionCase {"AtTheStart", false, 0.0, {{0, Shade::Remaining}, {799, Shade::Remaining}}},
        CompositionCase {"Halfway", false, 0.5, {{0, Shade::Elapsed}, {398, Shade::Elapsed}, {401, Shade::Remaining}}},
        CompositionCase {"InsideTheLoop",
                         true,
                         0.5,
                         {{100, Shade::Elapsed},
                          {201, Shade::ElapsedLoop},
                          {398, Shade::ElapsedLoop},
                          {401, Shade::Remaining},
                          {598, Shade::Remaining},
                          {601, Shade::Elapsed},
                          {799, Shade::Elapsed}}},
        CompositionCase {
            "BeforeTheLoop",
            true,
            0.1,
            {{40, Shade::Elapsed}, {100, Shade::Remaining}, {300, Shade::Remaining}, {700, Shade::Elapsed}}}),
    [](const ::testing::TestParamInfo<CompositionCase>& info) { return std::string(info.param.name); });

TEST(OverviewWaveformPixmaps, ALoadingTrackIsDrawnColumnByColumnAndAWholeOneAllOver)
{
    WaveformSampler store(0);
    // Only half of the track is loaded, so the drawing should stop at column 400.
    fillEven(store, kLength, 0.5f, 0.5);
    OverviewWaveformPainter painter(&store, QSize(kWidth, kHeight), 2, 13);
    painter.setWaveformRemainingPenColor(Qt::yellow);
    painter.redrawPixmaps();
    EXPECT_NEAR(painter.drawnFraction(), 0.5, 0.01);
    QImage image = pictureOf(painter.remainingPixmap());
    EXPECT_FALSE(rowsWith(image, 398, Qt::yellow).empty());
    EXPECT_TRUE(rowsWith(image, 401, Qt::yellow).empty());

    // Nothing new is loaded: a new colour draws nothing yet; what comes next takes it.
    painter.setWaveformRemainingPenColor(Qt::cyan);
    overviewtest::loadRest(store);
    painter.redrawPixmaps();
    image = pictureOf(painter.remainingPixmap());
    // The redraw carries on where the last one stopped: column 300 keeps its old yellow, and only
    // the newly loaded columns, such as 700, are cyan.
    EXPECT_FALSE(rowsWith(image, 300, Qt::yellow).empty());
    EXPECT_TRUE(rowsWith(image, 300, Qt::cyan).empty());
    EXPECT_FALSE(rowsWith(image, 700, Qt::cyan).empty());
    EXPECT_DOUBLE_EQ(painter.drawnFraction(), 1.0);

    // Once the whole track is drawn, every column is drawn again.
    painter.setWaveformRemainingPenColor(Qt::white);
    image = pictureOf(painter.remainingPixmap());
    EXPECT_TRUE(rowsWith(image, 300, Qt::yellow).empty());
    EXPECT_TRUE(rowsWith(image, 700, Qt::cyan).empty());
    EXPECT_FALSE(rowsWith(image, 300, Qt::white).empty());
}

TEST(OverviewWaveformPixmaps, ARedrawLeavesWiderOldLinesButAFreshStartDoesNot)
{
    WaveformSampler store(0);
    fillEven(store);
    OverviewWaveformPainter painter(&store, QSize(kWidth, kHeight), 2, 13);
    painter.setWaveformRemainingPenWidth(5);
    // The colour comes after the width, because setting it draws the loaded track with the pen as
    // it then is.
    painter.setWaveformRemainingPenColor(Qt::yellow);
    const std::vector<int> wide = rowsWith(pictureOf(painter.remainingPixmap()), 400, Qt::yellow);

    painter.setWaveformRemainingPenWidth(1);
    painter.setWaveformRemainingPenColor(Qt::cyan);
    QImage image = pictureOf(painter.remainingPixmap());
    const std::vector<int> thin = rowsWith(image, 400, Qt::cyan);
    // Level 0.5 over the band of 85 rows between the offsets, centred on row 44.5.
    ASSERT_FALSE(thin.empty());
    // Half of the band's half height is 21.25, so the line runs from 44.5 - 21.25 = 23.25 to 44.5
    // + 21.25 = 65.75, which fills rows 23 to 65.
    EXPECT_EQ(thin.front(), 23);
    EXPECT_EQ(thin.back(), 65);
    EXPECT_LT(wide.front(), thin.front());
    EXPECT_GT(wide.back(), thin.back());
    // The new line is painted over the old one without wiping it, so the ends of the wider yellow
    // line still stick out above and below.
    EXPECT_FALSE(rowsWith(image, 400, Qt::yellow).empty());

    // Drops the pixmaps altogether. Only this way back, through new ones, gets rid of the old
    // line; the pen's colour and width survive it, as the same thin cyan line returns.
    painter.clear();
    EXPECT_TRUE(painter.remainingPixmap().isNull());
    painter.initializePixmaps();
    painter.redrawPixmaps();
    image = pictureOf(painter.remainingPixmap());
    EXPECT_TRUE(rowsWith(image, 400, Qt::yellow).empty());
    EXPECT_EQ(rowsWith(image, 400, Qt::cyan), thin);
}

// One label position with the place its number should take. The marker covers columns 390 to 409,
// so its middle is about 400 and the middle of its left half about 395.
struct LabelCase
{
    const char* name;
    int labelPosition;
    bool inBottomPart;
    /** Where the number's middle lies: on the marker, or in the left half of the picture. */
    double centre;
};

class OverviewQuickCueLabel : public ::testing::TestWithParam<LabelCase>
{};

TEST_P(OverviewQuickCueLabel, OnlyPositionOnePutsTheNumberInTheBottomPart)
{
    const LabelCase& label = GetParam();
    WaveformSampler store(0);
    // Cue markers need only the track's length to be placed; no waveform is loaded here.
    store.setTrackLength(kLength);
    store.setQuickCueMarker(0, kLength / 2);
    // 20 pixels wide, with top and bottom parts of 12 rows: spans columns 390 to 409.
    waveformtest::MarkerPicture picture(20, 40, Qt::red, 12, 12);
    OverviewCueMarkerPainter painter(&store, QSize(kWidth, kHeight), 2, 13);
    painter.setQuickCueMarker(picture.marker());
    QFont font;
    // Given in pixels, so the number has the same height at any screen density and fits into a
    // part of 12 rows.
    font.setPixelSize(11);
    font.setBold(true);
    painter.setQuickCueMarkerFont(font);
    painter.setQuickCueMarkerFontColor(Qt::blue);
    painter.setLabelPosition(label.labelPosition);
    const QImage image = paintLayer([&](QPainter* p) { painter.draw(p); });

    // Checks that the marker itself was drawn, so that a missing number is not blamed on a missing
    // picture.
    EXPECT_FALSE(rowsWith(image, 400, Qt::red).empty());
    std::vector<int> rows;
    std::vector<int> columns;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 380; x < 420; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Takes the solid parts of the blue digits and leaves out the red marker, the white of
            // a light background and the softened edges in between.
            if (pixel.blue() > 150 && pixel.red() < 100) {
                rows.push_back(y);
                columns.push_back(x);
            }
        }
    }
    ASSERT_FALSE(rows.empty());
    // Every blue pixel must lie in the right part: rows 88 to 99 for the bottom one, rows 0 to 11
    // for the top one.
    for (int row : rows) {
        if (label.inBottomPart)
            EXPECT_GE(row, kHeight - 12);
        else
            EXPECT_LT(row, 12);
    }
    // The average column of all blue pixels stands for the number's middle. A digit is not
    // symmetrical and fonts differ, hence the tolerance of two columns.
    const double centre = std::accumulate(columns.begin(), columns.end(), 0.0) / double(columns.size());
    EXPECT_NEAR(centre, label.centre, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Positions, OverviewQuickCueLabel,
                         ::testing::Values(LabelCase {"Zero", 0, false, 395}, LabelCase {"One", 1, true, 400},
                                           LabelCase {"Two", 2, false, 395}),
                         [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

/** A store of a track with every kind of marker at the same place. */
void markEverything(WaveformSampler& store, int length, int position)
{
    store.setTrackLength(length);
    store.setLoopInMarker(position);
    store.setLoopOutMarker(position);
    store.setCueMarker(position);
    store.setQuickCueMarker(0, position);
    // Two grid entries, of which the layers' test expects only one to count as a tempo anchor.
    store.setPhaseGridData(controlstest::gridData({{position / 2, 0, 0}, {position, 1, 1}}));
}

// One layer with the columns it should mark. Each function builds its own painter for the store it
// is given, and gets the marker picture even if it draws a plain line and ignores it. At three
// quarters of the track, 599 is 599.25 cut down, from a width of 799, and 600 comes from the full
// width of 800.
struct MarkerLayerCase
{
    const char* name;
    std::function<void(WaveformSampler*, QPainter*, SVGMarker*)> draw;
    /** The columns where a marker at three quarters of the track lands. */
    std::vector<int> columns;
};

class OverviewMarkerLayers : public ::testing::TestWithParam<MarkerLayerCase>
{};

TEST_P(OverviewMarkerLayers, MarkersOfAVeryLongTrackLandWhereTheyBelong)
{
    const MarkerLayerCase& layer = GetParam();
    // Twenty hours at 44.1 kHz less a little: a position times the width needs 41 bits.
    const int length = 2000000000;
    WaveformSampler store(0);
    // Divided before it is multiplied: 1500000000 still fits a 32-bit int, while three times the
    // length would not.
    markEverything(store, length, length / 4 * 3);
    // With a single anchor the layer should show one line. One for the entry at half the position
    // would appear near column 300 and fail the comparison.
    ASSERT_EQ(store.getTempoAnchors().size(), size_t(1));
    waveformtest::MarkerPicture picture(1, 40, Qt::red);
    const QImage image = paintLayer([&](QPainter* p) { layer.draw(&store, p, picture.marker()); });
    // Row 1 lies above the top offset of 2, so what is red here is a mark that reaches beyond the
    // waveform band.
    EXPECT_EQ(columnsInRow(image, 1, Qt::red), layer.columns);
}

TEST_P(OverviewMarkerLayers, AStoreWithoutATrackDrawsNothing)
{
    const MarkerLayerCase& layer = GetParam();
    WaveformSampler store(0);
    // The markers are set but the length is 0, so there is no fraction of the track to place them
    // by, and dividing by the length must not be tried.
    markEverything(store, 0, 1000);
    waveformtest::MarkerPicture picture(1, 40, Qt::red);
    EXPECT_TRUE(isBlank(paintLayer([&](QPainter* p) { layer.draw(&store, p, picture.marker()); })));
}

INSTANTIATE_TEST_SUITE_P(
    Layers, OverviewMarkerLayers,
    ::testing::Values(MarkerLayerCase {"LoopMarkers",
                                       [](WaveformSampler* store, QPainter* p, SVGMarker*) {
                                           // Loop in and loop out are at the same sample, so both
                                           // lines fall on one column.
                                           OverviewLoopMarkerPainter layer(store, QSize(kWidth, kHeight), 2, 13);
                                           layer.setPenColor(Qt::red);
                                           layer.draw(p);
                                       },
                                       {599}},
                      MarkerLayerCase {"TempoAnchors",
                                       [](WaveformSampler* store, QPainter* p, SVGMarker*) {
                                           OverviewTempoAnchorsPainter layer(store, QSize(kWidth, kHeight), 2, 13);
                                           layer.setPenColor(Qt::red);
                                           layer.draw(p);
                                       },
                                       {599}},
                      MarkerLayerCase {"QuickCues",
                                       [](WaveformSampler* store, QPainter* p, SVGMarker* picture) {
                                           // The store holds a cue marker at the same place too,
                                           // but its line starts at the top offset, row 2. The red
                                           // found in row 1 is therefore the quick cue's picture.
                                           OverviewCueMarkerPainter layer(store, QSize(kWidth, kHeight), 2, 13);
                                           layer.setQuickCueMarker(picture);
                                           layer.draw(p);
                                       },
                                       {600}},
                      // The cue line runs from the top offset down; its column is read at row 1 of a
                      // layer with no top offset.
                      MarkerLayerCase {"CueLine",
                                       [](WaveformSampler* store, QPainter* p, SVGMarker*) {
                                           // No quick cue picture is handed over here, so the red
                                           // can come only from the cue line.
                                           OverviewCueMarkerPainter layer(store, QSize(kWidth, kHeight), 0, 13);
                                           layer.setCueMarkerPenColor(Qt::red);
                                           layer.draw(p);
                                       },
                                       {600}}),
    [](const ::testing::TestParamInfo<MarkerLayerCase>& info) { return std::string(info.param.name); });

} // namespace OverviewPainterTest_cpp

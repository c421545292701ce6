// The scrolling waveform in a QML engine, bound to a deck's store and to the script root's
// real view control: the span the speed gives, the offsets, and every edit a mouse makes
// (anchors, the grid's phase, scratching) as the signals the engine side hears, with the
// pointer of the tests.
#include "app/script/PellorScriptRoot.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"
#include "gui/GuiQmlTypes.h"
#include "gui/waveform/DisplayCueMarkerPainter.h"
#include "gui/waveform/DisplayLoopMarkerPainter.h"
#include "gui/waveform/DisplayNowLinePainter.h"
#include "gui/waveform/DisplayPhaseGridPainter.h"
#include "gui/waveform/DisplayWaveformPainter.h"
#include "gui/waveform/OverlayPainter.h"
#include "gui/waveform/QmlWaveformWidget.h"
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "tests/gui/support/WaveformTestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ScrollingWaveformTest_cpp {

using waveformtest::clickTrack;
using waveformtest::fillStore;
using waveformtest::kBeat;
using Anchor = std::tuple<int, int, bool>;

/** Inside beat 60 of the track, 30 s in. */
constexpr int kPosition = 60 * kBeat + 5000;
/** Where the tests' pointer starts, on the screen. */
const QPoint kScreenStart(1200, 500);

/** What the engine side hears from the view control, in order. */
struct EditLog
{
    // In samples; the deck number the signal carries is dropped.
    std::vector<int> phaseOffsets;
    // Deck, the beat's position in samples, and whether the beat is now an anchor.
    std::vector<Anchor> anchors;
    /** Deck, beat and its new position. */
    std::vector<std::tuple<int, int, int>> anchorMoves;
    std::vector<std::pair<int, bool>> trackHasAnchors;
    // Deck and whether it is held. Repeated reports are kept: one press adds two entries with
    // true.
    std::vector<std::pair<int, bool>> touches;
    std::vector<std::pair<int, float>> scratches;
};

/**
    A script root over a real view control, a QML engine that makes the item, and deck 0's
    store filled from the generated track. The item is bound to both in QML, as a skin
    binds it, unless asked otherwise.
*/
class ScrollingWaveform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both registrations have to come before makeItem() compiles its QML, which imports these
        // types.
        Pellor::registerGuiQmlTypes();
        WaveformSampler::registerQmlType();
        m_factory = new PellorTranslatorFactory;
        // Each object is built on the one before: factory, map, view control, script root. The
        // order cannot be changed.
        m_map = new PellorStateMap(m_factory.get());
        m_control = new WaveformViewControl(m_map.get());
        m_root = std::make_unique<PellorScriptRoot>(m_map.get(), nullptr, m_control.get());
        // The name by which the bindings in makeItem() reach the root and, through it, the sampler
        // of deck 0.
        m_engine.rootContext()->setContextProperty(QStringLiteral("Pellor"), m_root.get());
        m_store = m_control->getSampler(0);
        fillStore(*m_store, clickTrack());
        // The store is filled and reported loaded before the connections below are made, so
        // nothing sent while filling enters the log.
        m_store->fileLoaded();

        WaveformViewControl* control = m_control.get();
        // m_context is the receiver of every connection, so they all end when it is destroyed. As
        // the last member it goes first, before the log the lambdas write to.
        QObject::connect(control, &WaveformViewControl::offsetPhaseChanged, &m_context,
                         [this](int, int offset) { m_log.phaseOffsets.push_back(offset); });
        QObject::connect(control, &WaveformViewControl::setAnchorChanged, &m_context,
                         [this](int deck, int beat, bool on) { m_log.anchors.emplace_back(deck, beat, on); });
        QObject::connect(control, &WaveformViewControl::setAnchorPositionChanged, &m_context,
                         [this](int deck, int beat, int to) { m_log.anchorMoves.emplace_back(deck, beat, to); });
        QObject::connect(control, &WaveformViewControl::setTrackHasAnchorsChanged, &m_context,
                         [this](int deck, bool has) { m_log.trackHasAnchors.emplace_back(deck, has); });
        QObject::connect(control, &WaveformViewControl::touchScratchWheelChanged, &m_context,
                         [this](int deck, bool touched) { m_log.touches.emplace_back(deck, touched); });
        QObject::connect(control, &WaveformViewControl::moveScratchWheelChanged, &m_context,
                         [this](int deck, float distance) { m_log.scratches.emplace_back(deck, distance); });
    }

    /** An item of width x 100 showing seconds, bound as a skin binds it (no binding when
        bind is false). */
    QmlWaveformWidget* makeItem(int width = 800, const char* seconds = "7.1", bool bind = true)
    {
        // Without the binding the item starts with neither root nor store, and the test sets both
        // in the order it wants to try.
        const QString binding = bind ? QStringLiteral("rootObject: Pellor; sampler: Pellor.getSampler(0)") : QString();
        QQmlComponent component(&m_engine);
        component.setData(QStringLiteral("import QtQuick 2.0\nimport Pellor 1.0\n"
                                         "QmlWaveformWidget { width: %1; height: 100; secondsToDisplay: %2; %3 }\n")
                              .arg(width)
                              .arg(QLatin1String(seconds), binding)
                              .toUtf8(),
                          QUrl());
        // create() hands the object to the caller, so the fixture owns the item, and a second call
        // replaces the first one. If the QML fails to load, the pointer is null and the
        // component's errors are printed.
        m_item.reset(qobject_cast<QmlWaveformWidget*>(component.create()));
        EXPECT_NE(m_item, nullptr) << component.errorString().toStdString();
        if (m_item && bind) {
            EXPECT_EQ(m_item->sampler(), m_store);
            EXPECT_EQ(m_item->pellorRoot(), m_root.get());
        }
        return m_item.get();
    }

    /** One frame painted into an image of the item's size, as the scene graph would. */
    QImage paintFrame()
    {
        QImage image(int(m_item->width()), int(m_item->height()), QImage::Format_ARGB32_Premultiplied);
        // Pixels no layer paints stay transparent, and pixelsOf() leaves them out by their alpha.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Several tests want a frame rather than its image: they read the store's rightmost sample
        // and the markers' pixel positions only after one has been painted.
        m_item->paint(&painter);
        painter.end();
        return image;
    }

    // The x is in item coordinates, with y fixed at half the item's height of 100, while screen is
    // the pointer's place on the screen. The event goes straight to the item and is handled before
    // the call returns.
    void send(QEvent::Type type, double x, const QPoint& screen, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(type, QPointF(x, 50), QPointF(x, 50), QPointF(screen), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(m_item.get(), &event);
    }
    void press(double x) { send(QEvent::MouseButtonPress, x, m_pointer.position()); }
    /** The mouse moves by dx, and the item hears of it. */
    void move(int dx)
    {
        // The pointer moves first, so that it and the event agree on the new place. The item
        // coordinate sent is 0 every time; a drag's distance can therefore come only from the
        // screen position.
        m_pointer.moveMouse(dx, 0);
        send(QEvent::MouseMove, 0, m_pointer.position());
    }
    void release() { send(QEvent::MouseButtonRelease, 0, m_pointer.position(), Qt::NoButton); }
    // Sends the double click alone, without the press and release that a real one brings along.
    void doubleClick(double x) { send(QEvent::MouseButtonDblClick, x, m_pointer.position()); }
    void hover(double x)
    {
        QHoverEvent event(QEvent::HoverMove, QPointF(x, 50), QPointF(x, 50));
        QCoreApplication::sendEvent(m_item.get(), &event);
    }

    /** The displayed beat nearest the now line. */
    WaveformSampler::PhaseGridMarker* beatNearTheMiddle() const
    {
        WaveformSampler::PhaseGridMarker* best = nullptr;
        for (WaveformSampler::PhaseGridMarker* marker : m_store->getDisplayedPhaseGridMarkers()) {
            // 400 is the middle of an item of the default width of 800, so this helper suits only
            // such items. It needs a painted frame first, and returns null when no beat is
            // displayed.
            if (best == nullptr || std::abs(marker->pixelPosition - 400) < std::abs(best->pixelPosition - 400))
                best = marker;
        }
        return best;
    }

    zem::refptr<PellorTranslatorFactory> m_factory;
    zem::refptr<PellorStateMap> m_map;
    zem::refptr<WaveformViewControl> m_control;
    std::unique_ptr<PellorScriptRoot> m_root;
    QQmlEngine m_engine;
    // Not owned: it points to the sampler the view control returned for deck 0.
    WaveformSampler* m_store = nullptr;
    // Declared after the engine, the root and the control, and so destroyed before them while
    // everything it is bound to still exists.
    std::unique_ptr<QmlWaveformWidget> m_item;
    zem::coregraphics::FakePointerBackEnd m_pointer {kScreenStart};
    // Declared after m_pointer, whose address it holds, so it is gone before the fake pointer is.
    zem::coregraphics::ScopedBackEnd m_usePointer {&m_pointer};
    EditLog m_log;
    QObject m_context;
};

struct SpeedCase
{
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    // The span's factor is 1 + percent / 100, kept between 0 and 2: 10 gives 1.1, -150 would give
    // -0.5 and becomes 0, and 250 would give 3.5 and becomes 2.
    float percent;
    /** Samples either side of the track position the linear layout then shows. */
    int halfSpan;
};

class ScrollingWaveformSpeed : public ScrollingWaveform, public ::testing::WithParamInterface<SpeedCase>
{};

TEST_P(ScrollingWaveformSpeed, TheSpeedStretchesTheSpanWithinNoneAndTwice)
{
    const SpeedCase& speed = GetParam();
    makeItem();
    m_item->setProperty("anchorMode", true);
    m_item->setProperty("trackPosition", kPosition);
    m_item->setProperty("speed", speed.percent);
    // The span is read from the store only after a frame has been painted with the new speed.
    paintFrame();
    // Half of the 800 columns lie right of the track position. At 430 samples a column that is 400
    // * 430 = 172000, the half span of the first case.
    EXPECT_NEAR(m_store->getMostRightSample(), kPosition + speed.halfSpan, 1);

    // With the zoom locked the speed is not used.
    m_item->setProperty("lockZoom", true);
    paintFrame();
    // Factor 1, whatever speed is still set: 313109 / 800 gives 391 whole samples a column, and
    // 400 * 391 = 156400.
    EXPECT_NEAR(m_store->getMostRightSample(), kPosition + 156400, 1);
}

// 7.1 s at 44.1 kHz is 313109 samples (7.1 as a float lies slightly below 7.1); factor 1.1
// gives 344420 (430 a column), 0 gives the floor of 1000 (1 a column), 2 gives 626219 (782).
INSTANTIATE_TEST_SUITE_P(Speeds, ScrollingWaveformSpeed,
                         ::testing::Values(SpeedCase {"TenPercentFaster", 10.0f, 172000},
                                           SpeedCase {"BelowStandstill", -150.0f, 400},
                                           SpeedCase {"BeyondTwice", 250.0f, 312800}),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

struct OffsetCase
{
    const char* name;
    // Given to both the top and the bottom offset.
    float value;
    /** The offsets of the marker, now-line and overlay layers afterwards. */
    float markerLayers;
};

class ScrollingWaveformOffsets : public ScrollingWaveform, public ::testing::WithParamInterface<OffsetCase>
{};

TEST_P(ScrollingWaveformOffsets, OnlyAChangedOffsetReachesAllSixLayers)
{
    const OffsetCase& offset = GetParam();
    makeItem();
    // The item already holds 6, so in the first case nothing changes and nothing is passed on: the
    // marker, now-line and overlay layers stay at 0. A value of 7 is a change and reaches all six.
    m_item->setProperty("topOffset", offset.value);
    m_item->setProperty("bottomOffset", offset.value);
    const float waveformLayers = offset.value;
    // The casts to the common base are needed because the list's elements must all have one type.
    for (const Painter* layer : {static_cast<const Painter*>(m_item->waveformPainter()),
                                 static_cast<const Painter*>(m_item->phaseGridPainter())}) {
        EXPECT_EQ(layer->topOffset(), waveformLayers);
        EXPECT_EQ(layer->bottomOffset(), waveformLayers);
    }
    for (const Painter* layer : {static_cast<const Painter*>(m_item->loopMarkerPainter()),
                                 static_cast<const Painter*>(m_item->cueMarkerPainter()),
                                 static_cast<const Painter*>(m_item->nowLinePainter()),
                                 static_cast<const Painter*>(m_item->overlayPainter())}) {
        EXPECT_EQ(layer->topOffset(), offset.markerLayers);
        EXPECT_EQ(layer->bottomOffset(), offset.markerLayers);
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, ScrollingWaveformOffsets,
                         ::testing::Values(OffsetCase {"TheItemsOwnValue", 6.0f, 0.0f},
                                           OffsetCase {"ANewValue", 7.0f, 7.0f}),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.name); });

struct DoubleClickCase
{
    const char* name;
    // Signed: negative is left of the beat. Five pixels still count on either side, six do not.
    double pixelsFromBeat;
    bool toggles;
};

class ScrollingWaveformDoubleClick : public ScrollingWaveform, public ::testing::WithParamInterface<DoubleClickCase>
{};

TEST_P(ScrollingWaveformDoubleClick, ADoubleClickWithinFivePixelsOfABeatTogglesItsAnchor)
{
    const DoubleClickCase& click = GetParam();
    makeItem();
    m_item->setProperty("anchorMode", true);
    m_item->setProperty("trackPosition", kPosition);
    // Gives the markers their pixel positions; beatNearTheMiddle() depends on them.
    paintFrame();
    WaveformSampler::PhaseGridMarker* beat = beatNearTheMiddle();
    ASSERT_NE(beat, nullptr);
    // Stops the test if the beat falls on a whole pixel, so that the distances are tried from a
    // fractional position.
    ASSERT_GT(beat->pixelPosition - int(beat->pixelPosition), 0.0) << "a beat between two pixels";

    doubleClick(beat->pixelPosition + click.pixelsFromBeat);
    if (click.toggles) {
        // The signal names the beat by its position in samples, not by its index.
        EXPECT_EQ(m_log.anchors, (std::vector<Anchor> {{0, beat->position, true}}));
        // The marker in the store changes at once, without waiting for the engine to send a new
        // grid.
        EXPECT_TRUE(beat->isAnchor);
    } else {
        EXPECT_TRUE(m_log.anchors.empty());
        EXPECT_FALSE(beat->isAnchor);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Distances, ScrollingWaveformDoubleClick,
    ::testing::Values(DoubleClickCase {"OnTheBeat", 0.0, true}, DoubleClickCase {"FivePixelsRight", 5.0, true},
                      DoubleClickCase {"FivePixelsLeft", -5.0, true}, DoubleClickCase {"SixPixelsRight", 6.0, false},
                      DoubleClickCase {"SixPixelsLeft", -6.0, false}),
    [](const ::testing::TestParamInfo<DoubleClickCase>& info) { return std::string(info.param.name); });

class ScrollingWaveformBindingOrder : public ScrollingWaveform, public ::testing::WithParamInterface<bool>
{};

TEST_P(ScrollingWaveformBindingOrder, RemovingTheLastAnchorTellsTheEngineWhicheverWasBoundFirst)
{
    const bool storeFirst = GetParam();
    // The engine's grid with one anchor, 30 s in.
    std::vector<controlstest::GridRecord> records = waveformtest::gridOf(clickTrack().beats);
    // Record 60 is the beat at sample 60 * kBeat, the position the signal is expected to carry
    // below.
    records[60].anchorFlag = 1;
    m_store->setPhaseGridData(controlstest::gridData(records));
    ASSERT_TRUE(m_store->hasAnchors());
    // Drops what the new grid itself reported, so that only the removal is counted.
    m_log.trackHasAnchors.clear();

    makeItem(800, "7.1", false);
    if (storeFirst)
        m_item->setProperty("sampler", QVariant::fromValue(m_store));
    m_item->setProperty("rootObject", QVariant::fromValue<QObject*>(m_root.get()));
    if (!storeFirst)
        m_item->setProperty("sampler", QVariant::fromValue(m_store));
    m_item->setProperty("anchorMode", true);
    // Puts the anchor on the now line, so the beat nearest the middle is the anchor itself.
    m_item->setProperty("trackPosition", 60 * kBeat);
    paintFrame();
    WaveformSampler::PhaseGridMarker* anchor = beatNearTheMiddle();
    ASSERT_TRUE(anchor != nullptr && anchor->isAnchor);

    doubleClick(anchor->pixelPosition);
    EXPECT_EQ(m_log.anchors, (std::vector<Anchor> {{0, 60 * kBeat, false}}));
    EXPECT_FALSE(m_store->hasAnchors());
    // Exactly one report that the deck has no anchors left, in either binding order. The item must
    // therefore not rely on both bindings being there when the first is made.
    EXPECT_EQ(m_log.trackHasAnchors, (std::vector<std::pair<int, bool>> {{0, false}}));
}

INSTANTIATE_TEST_SUITE_P(Orders, ScrollingWaveformBindingOrder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "StoreFirst" : "RootFirst");
                         });

TEST_F(ScrollingWaveform, MovingThePhaseSendsOneStepPerGridTheStoreReports)
{
    makeItem();
    m_item->setProperty("trackPosition", kPosition);
    // Turns the drag into a move of the grid's phase; the last check confirms that nothing was
    // scratched.
    m_item->setProperty("shiftPressed", true);
    // Plays the engine's part by delivering a grid. Each delivery permits one further step.
    const auto gridArrives = [this] {
        m_store->setPhaseGridData(controlstest::gridData(waveformtest::gridOf(clickTrack().beats)));
    };
    press(300);
    move(10);
    move(10);
    EXPECT_TRUE(m_log.phaseOffsets.empty()) << "no grid reported since the item was bound";

    gridArrives();
    // Of these two moves only one is sent, as the next has to wait for another grid. The moves
    // made before the grid came are not added: the step is 10 pixels, not 30 or more.
    move(10);
    move(10);
    // Ten pixels of 313109 / 800 samples.
    EXPECT_EQ(m_log.phaseOffsets, std::vector<int> {3913});
    gridArrives();
    // Again one step of 10 pixels, to the left. 313109 / 800 * 10 is 3913.86 and loses its
    // fraction towards zero, so this way gives -3913, not -3914.
    move(-10);
    move(-10);
    EXPECT_EQ(m_log.phaseOffsets, (std::vector<int> {3913, -3913}));
    release();

    // A grid is waiting before the press, so the silence of the first move below is due to the
    // press alone.
    gridArrives();
    press(300);
    move(10);
    EXPECT_EQ(m_log.phaseOffsets.size(), size_t(2)) << "the first move after a press";
    move(10);
    EXPECT_EQ(m_log.phaseOffsets.size(), size_t(3));
    release();
    EXPECT_TRUE(m_log.scratches.empty());
}

TEST_F(ScrollingWaveform, AScratchDragSendsTheDistanceInUnitsOfMinusOnePointEightSeconds)
{
    // 3 s over 441 pixels: 300 samples a pixel.
    makeItem(441, "3");
    m_item->setProperty("trackPosition", kPosition);
    press(200);
    // One press reports the touch twice, and both reports are expected.
    EXPECT_EQ(m_log.touches, (std::vector<std::pair<int, bool>> {{0, true}, {0, true}}));
    move(10);
    EXPECT_TRUE(m_log.scratches.empty()) << "the first move after a press";
    move(10);
    ASSERT_EQ(m_log.scratches.size(), size_t(1));
    EXPECT_EQ(m_log.scratches[0].first, 0);
    // 300 * 10 = 3000 samples divided by 44100 * -1.8 = -79380 gives -0.0377929. The negative unit
    // makes a drag to the right count as a move back in the track.
    EXPECT_FLOAT_EQ(m_log.scratches[0].second, float(300.0 * 10 / (44100 * -1.8)));
    EXPECT_NEAR(m_log.scratches[0].second, -0.0377929, 1e-7);
    release();
    EXPECT_EQ(m_log.touches.back(), std::make_pair(0, false));
}

struct ReturnCase
{
    const char* name;
    /** How far the track moved during the drag, in samples (300 a pixel). */
    int trackMoved;
    /** Where the pointer reappears, from the press's screen x. */
    int pointerShift;
};

class ScrollingWaveformPointerReturn : public ScrollingWaveform, public ::testing::WithParamInterface<ReturnCase>
{};

// While scratching the pointer is hidden, and on release it reappears over the audio that was
// grabbed. Where the track has carried that point out of the canvas, the nearest edge is used.
TEST_P(ScrollingWaveformPointerReturn, AfterAScratchThePointerFollowsTheGrabbedPointWithinTheCanvas)
{
    const ReturnCase& drag = GetParam();
    makeItem(441, "3");
    m_item->setProperty("trackPosition", kPosition);
    press(200);
    EXPECT_TRUE(m_pointer.isHidden());
    move(10);
    // The 35 pixels the mouse travelled do not enter the expected place; only the track's movement
    // does.
    move(25);
    // 9000 samples at 300 a pixel are 30 pixels, and a track running forwards carries the grabbed
    // point left, hence -30. 90000 would be 300 pixels, but the press lies 200 from the left edge
    // and 441 - 200 = 241 from the right, which limits the shift to -200 and 241.
    m_item->setProperty("trackPosition", kPosition + drag.trackMoved);
    // Forgets the warps made during the drag, so that those examined below belong to the release.
    m_pointer.clearRecords();
    // The height is the pointer's own just before the release; only x is derived from the press.
    const int releaseY = m_pointer.position().y();
    release();

    const QPoint expected(kScreenStart.x() + drag.pointerShift, releaseY);
    ASSERT_FALSE(m_pointer.warps().empty());
    EXPECT_EQ(m_pointer.warps().back(), expected);
    EXPECT_FALSE(m_pointer.isHidden());
    // One hover refresh at the final place, so that what lies under the returned pointer is told
    // of it.
    EXPECT_EQ(m_pointer.hoverRefreshes(), std::vector<QPoint> {expected});
}

// The press lies 200 pixels into a canvas of 441.
INSTANTIATE_TEST_SUITE_P(Drags, ScrollingWaveformPointerReturn,
                         ::testing::Values(ReturnCase {"Forwards", 9000, -30}, ReturnCase {"Backwards", -9000, 30},
                                           ReturnCase {"PastTheLeftEdge", 90000, -200},
                                           ReturnCase {"PastTheRightEdge", -90000, 241}),
                         [](const ::testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.name); });

TEST_F(ScrollingWaveform, AnItemWithoutACanvasSendsNoEdits)
{
    // No pixels to convert into samples before the item has a size.
    makeItem(0);
    m_item->setProperty("trackPosition", kPosition);
    press(0);
    // The first move after a press sends nothing in any case, so further moves are needed to show
    // that a width of 0 is what keeps the log empty.
    move(10);
    move(10);
    move(10);
    release();
    EXPECT_TRUE(m_log.scratches.empty());
}

TEST_F(ScrollingWaveform, ABeatMovedOntoItsNeighbourWithNoMarginIsNotRefusedForItsTempo)
{
    // 1000 samples over 4400 pixels leave no four pixels' worth of samples between beats.
    makeItem(4400, "0.01");
    std::vector<controlstest::GridRecord> records = waveformtest::gridOf(clickTrack().beats);
    records[60].anchorFlag = 1;
    m_store->setPhaseGridData(controlstest::gridData(records));
    m_item->setProperty("anchorMode", true);
    // Puts beat 70 in the middle of the item, at 4400 / 2 = 2200 pixels, where the hover and the
    // press below aim.
    m_item->setProperty("trackPosition", 70 * kBeat);
    paintFrame();

    // Beat 70, after the anchor and not one itself, lies on the now line.
    hover(2200);
    // The press follows a hover at the same place, and by then the item has chosen to move a beat
    // next to an anchor.
    press(2200);
    EXPECT_EQ(m_item->mouseEditMode(), QmlWaveformWidget::MoveAnchoredBeatMarker);
    // Uses up the first move after the press, which does not count, so the long one below takes
    // effect.
    move(-1);
    // Far beyond the neighbour: even at 1000 / 4400 samples a pixel it covers some 22700 samples,
    // while 60 beats in 30 s are 22050 each. The beat stops on beat 69 instead of passing it.
    move(-100000);
    release();
    EXPECT_EQ(m_log.anchorMoves, (std::vector<std::tuple<int, int, int>> {{0, 70 * kBeat, 69 * kBeat}}));
}

/** The pixels of image close to color, as points. */
std::vector<QPoint> pixelsOf(const QImage& image, const QColor& color)
{
    std::vector<QPoint> points;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Mostly opaque and within 40 of the wanted value in each channel, so slightly blended
            // edges still count while the other colours of the picture do not.
            if (pixel.alpha() > 128 && std::abs(pixel.red() - color.red()) < 40
                && std::abs(pixel.green() - color.green()) < 40 && std::abs(pixel.blue() - color.blue()) < 40)
                points.push_back(QPoint(x, y));
        }
    }
    return points;
}

struct OrientationCase
{
    const char* name;
    bool inverse;
    bool vertical;
    /** The now line's column (horizontal) or row (vertical) in the image. */
    int nowLine;
    /** The band of the image, across the time axis, that the top margin leaves empty. */
    int emptyFrom;
    // Inclusive, like emptyFrom. The bands end one or two pixels short of the 20 pixel margin, 0
    // to 18 or 82 to 99 for instance, to leave room for the waveform's edge.
    int emptyTo;
};

class ScrollingWaveformOrientation : public ScrollingWaveform, public ::testing::WithParamInterface<OrientationCase>
{};

TEST_P(ScrollingWaveformOrientation, TheTimeAxisAndTheWaveformsEdgeFollowTheOrientation)
{
    const OrientationCase& orientation = GetParam();
    // The item stays 200 x 100 in every case. When vertical, time runs along the height of 100, so
    // the now line crosses at 50 rather than 100.
    makeItem(200);
    m_item->setProperty("inverse", orientation.inverse);
    m_item->setProperty("vertical", orientation.vertical);
    m_item->setProperty("trackPosition", kPosition);
    m_item->setProperty("topOffset", 20.0f);
    m_item->setProperty("waveformPenColor", QColor(Qt::white));
    m_item->setProperty("nowLinePenColor", QColor(Qt::red));
    const QImage image = paintFrame();

    const std::vector<QPoint> nowLine = pixelsOf(image, Qt::red);
    // Without this an unpainted now line would pass, since the loop below would have nothing to
    // check.
    ASSERT_FALSE(nowLine.empty());
    for (const QPoint& point : nowLine)
        EXPECT_EQ(orientation.vertical ? point.y() : point.x(), orientation.nowLine) << point.x() << "," << point.y();

    int inBand = 0;
    int outsideBand = 0;
    for (const QPoint& point : pixelsOf(image, Qt::white)) {
        // The coordinate across the time axis: the column when time runs vertically, the row
        // otherwise.
        const int across = orientation.vertical ? point.x() : point.y();
        (across >= orientation.emptyFrom && across <= orientation.emptyTo ? inBand : outsideBand) += 1;
    }
    EXPECT_EQ(inBand, 0);
    // An empty margin proves nothing if no waveform was drawn at all, so some of it has to appear
    // elsewhere.
    EXPECT_GT(outsideBand, 0);
}

// An item of 200 x 100: the waveform hangs 20 pixels from the canvas's top edge (the top
// of the item, its bottom when inverse; its left edge when vertical, its right edge when
// both), and the now line crosses the middle of the time axis.
INSTANTIATE_TEST_SUITE_P(Orientations, ScrollingWaveformOrientation,
                         ::testing::Values(OrientationCase {"Plain", false, false, 100, 0, 18},
                                           OrientationCase {"Inverse", true, false, 100, 82, 99},
                                           OrientationCase {"Vertical", false, true, 50, 0, 18},
                                           OrientationCase {"VerticalInverse", true, true, 50, 182, 199}),
                         [](const ::testing::TestParamInfo<OrientationCase>& info) {
                             return std::string(info.param.name);
                         });

class ScrollingWaveformOverlay : public ScrollingWaveform, public ::testing::WithParamInterface<bool>
{};

TEST_P(ScrollingWaveformOverlay, AHeldDeckIsCoveredOutsideAnchorModeOnly)
{
    const bool anchorMode = GetParam();
    makeItem(200);
    m_item->setProperty("trackPosition", kPosition);
    m_item->setProperty("anchorMode", anchorMode);
    m_item->setProperty("scratchControlOverlayLayerColor", QColor(Qt::green));
    // The press holds the deck, and the frame below is painted before the release.
    press(100);
    const QImage held = paintFrame();
    // Outside anchor mode the overlay has to cover all 200 * 100 = 20000 pixels. In anchor mode
    // the check asks only that it does not cover them all.
    EXPECT_EQ(pixelsOf(held, Qt::green).size() == size_t(200 * 100), !anchorMode);
    release();
    // Once the deck is let go no green pixel may remain, in either mode.
    EXPECT_TRUE(pixelsOf(paintFrame(), Qt::green).empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, ScrollingWaveformOverlay, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AnchorMode" : "Playing");
                         });

} // namespace ScrollingWaveformTest_cpp

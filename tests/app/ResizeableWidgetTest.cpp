// The frameless window that resizes itself: the borders under the pointer and their cursors,
// border drags at and above the minimum size and against the top of the usable area, moves
// (also through the skin's view), the first geometry chosen from a desired size, its own
// window states and those the system reports, and following the desktop while maximized.
// In the X server run the desktop has a known screen with a work area that leaves a strip at
// the top (a panel's), set on the root window as a desktop environment does; offscreen the
// usable area is the whole screen.
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "app/view/ResizeableWidget.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controls/waveform/WaveformViewControl.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace ResizeableWidgetTest_cpp {

/** The X server run's screen (SCREEN in the CMake file) and the work area set on it. */
const QRect kScreen(0, 0, 1440, 900);
// Leaves 40 pixels free at the top and 900 - 40 - 836 = 24 at the bottom, so a geometry taken from
// the whole screen by mistake differs in both y and height.
const QRect kWorkArea(0, 40, 1440, 836);

// Needs the application object: Qt knows its platform only once that exists.
bool onX()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

/** The usable area of the screen the windows are on. */
QRect area()
{
    // Asked anew on each call, because setWorkArea changes the answer during the run.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

/** Sets the X desktop's work area on the root window, as a desktop environment does for its
    panels, and waits until Qt reports it. */
bool setWorkArea(const QRect& workArea)
{
    // A connection of its own, apart from Qt's; the null display name means the one in the DISPLAY
    // variable.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for and the
    // failed connection still be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const char name[] = "_NET_WORKAREA";
    // The 0 has the server create the atom when no one has used the name yet, as on a bare X
    // server without a desktop. The length leaves out the terminating zero.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    // The property holds x, y, width and height as 32-bit cardinals, four for each virtual
    // desktop; one desktop is described here.
    const uint32_t values[4] = {uint32_t(workArea.x()), uint32_t(workArea.y()), uint32_t(workArea.width()),
                                uint32_t(workArea.height())};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_CARDINAL, 32, 4, values);
    std::free(atom);
    // The focus itself is of no interest. Waiting for this reply sends the buffered requests and
    // proves that the server has handled the property change before the connection closes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    // Qt hears of the change as an event on its own connection, so events must run before area()
    // can show the new value. The result tells whether it did.
    return testsupport::processEventsUntil([&] { return area() == workArea; });
}

/** The window with the mouse handling its user adds: a press at a global point takes the
    borders under it. */
class Window : public ResizeableWidget
{
public:
    explicit Window(const QSize& desired = QSize(1000, 700))
        : ResizeableWidget(nullptr, desired)
    {
    }

    // The borders are found in window coordinates, hence the subtraction of the window's position.
    // The strips must be laid out before, by setResizeCursorAreas or a delivered resize; the flag
    // found here picks the edges that a following modifyGeometry drags.
    void press(const QPoint& global)
    {
        m_pressPosition = global;
        m_pressed = true;
        composeCursorFlag(global.x() - x(), global.y() - y());
    }
    void release() { m_pressed = false; }
};

// --- Borders under the pointer -----------------------------------------------------------------

struct FlagCase
{
    // Which borders count: the cases expect all four with 0, only top and bottom with 1, only left
    // and right with 2.
    int mode;
    QPoint point;
    // A sum of bits: left 1, top 2, right 4, bottom 8. A corner adds two of them, as bottom right
    // 4 + 8 = 12.
    int flag;
    Qt::CursorShape cursor;
};

TEST(ResizeableWindow, ThePointerOverABorderGivesItsFlagAndCursor)
{
    // In a 400 x 300 window with strips of 20 pixels, x = 19 is the last column of the left strip
    // and x = 380 the first of the right one; the bottom strip starts at y = 280. So (379, 280)
    // gives the bottom alone. In modes 1 and 2 a corner gives just the border that the mode
    // allows.
    const std::vector<FlagCase> cases = {
        {0, {5, 5}, 3, Qt::SizeFDiagCursor},   {0, {395, 150}, 4, Qt::SizeHorCursor},
        {0, {200, 150}, 0, Qt::ArrowCursor},   {0, {395, 295}, 12, Qt::SizeFDiagCursor},
        {0, {395, 5}, 6, Qt::SizeBDiagCursor}, {0, {5, 295}, 9, Qt::SizeBDiagCursor},
        {0, {200, 290}, 8, Qt::SizeVerCursor}, {0, {200, 19}, 2, Qt::SizeVerCursor},
        {0, {19, 150}, 1, Qt::SizeHorCursor},  {0, {20, 150}, 0, Qt::ArrowCursor},
        {0, {380, 150}, 4, Qt::SizeHorCursor}, {0, {379, 280}, 8, Qt::SizeVerCursor},
        {2, {5, 5}, 1, Qt::SizeHorCursor},     {2, {200, 5}, 0, Qt::ArrowCursor},
        {1, {5, 5}, 2, Qt::SizeVerCursor},     {1, {395, 150}, 0, Qt::ArrowCursor},
        {1, {395, 295}, 8, Qt::SizeVerCursor},
    };
    Window window;
    window.resize(400, 300);
    // The window is not shown, so no resize has been delivered to lay out the strips.
    window.setResizeCursorAreas();
    // One window serves all cases, so each also shows that the flag and cursor of the case before
    // are replaced, back to 0 and the arrow where no border is hit.
    for (const FlagCase& c : cases) {
        window.setResizeMode(c.mode);
        window.composeCursorFlag(c.point.x(), c.point.y());
        // The flag comes first: the cursor's shape is chosen from what composeCursorFlag found.
        window.setMouseCursor();
        EXPECT_EQ(window.getCursorFlag(), c.flag) << "mode " << c.mode << " at " << c.point.x() << "," << c.point.y();
        EXPECT_EQ(window.cursor().shape(), c.cursor)
            << "mode " << c.mode << " at " << c.point.x() << "," << c.point.y();
    }
}

TEST(ResizeableWindow, TheStripsFollowTheSizeAndTheGranularity)
{
    Window window;
    // A negative value is refused, which leaves the default of 20.
    window.setGranularity(-1);
    EXPECT_EQ(window.granularity(), 20);
    window.resize(400, 300);
    window.show();
    // Showing delivers the resize, which lays out the strips.
    window.composeCursorFlag(395, 150);
    EXPECT_EQ(window.getCursorFlag(), ResizeableWidget::kRight);

    window.setGranularity(40);
    // With 40 pixels the right strip would start at 400 - 40 = 360 and hold x = 365. The new
    // granularity counts only once the strips are laid out again; until then the strip still
    // starts at 380.
    window.composeCursorFlag(365, 150);
    EXPECT_EQ(window.getCursorFlag(), 0);
    window.setResizeCursorAreas();
    window.composeCursorFlag(365, 150);
    EXPECT_EQ(window.getCursorFlag(), ResizeableWidget::kRight);
}

TEST(ResizeableWindow, LeavingTheWindowClearsTheBordersUnlessADragIsOn)
{
    Window window;
    window.resize(400, 300);
    window.setResizeCursorAreas();
    window.composeCursorFlag(5, 5);
    window.setMouseCursor();
    // Sent straight to the window, so the test does not depend on where the real pointer is.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&window, &leave);
    EXPECT_EQ(window.getCursorFlag(), 0);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);

    // During a drag the pointer can outrun the border and leave the window. The flag has to
    // survive that, or the drag would lose the edge it moves.
    window.press(window.pos() + QPoint(5, 150));
    window.setMouseCursor();
    QCoreApplication::sendEvent(&window, &leave);
    EXPECT_EQ(window.getCursorFlag(), ResizeableWidget::kLeft);
    EXPECT_EQ(window.cursor().shape(), Qt::SizeHorCursor);
}

// --- Dragging borders --------------------------------------------------------------------------

struct DragCase
{
    const char* what;
    QSize minimum;
    QPoint press; // in the window
    QPoint by;    // pointer movement
    QRect change; // from the start: left, top, width and height added
};

TEST(ResizeableWindow, DraggingABorderResizesDownToTheMinimumOnly)
{
    // The edge opposite the dragged one stays put. In "left above minimum, past it" the pointer
    // goes 150 to the right, but the width can shrink only from 400 to 300: the left edge stops
    // after 100, from x = 300 to 400, and the right edge stays at 700.
    const std::vector<DragCase> cases = {
        {"left at minimum, right", {400, 300}, {5, 150}, {30, 0}, {0, 0, 0, 0}},
        {"left at minimum, left", {400, 300}, {5, 150}, {-30, 0}, {-30, 0, 30, 0}},
        {"left above minimum, right", {300, 300}, {5, 150}, {50, 0}, {50, 0, -50, 0}},
        {"left above minimum, past it", {300, 300}, {5, 150}, {150, 0}, {100, 0, -100, 0}},
        {"right at minimum, left", {400, 300}, {395, 150}, {-30, 0}, {0, 0, 0, 0}},
        {"right at minimum, right", {400, 300}, {395, 150}, {40, 0}, {0, 0, 40, 0}},
        {"bottom above minimum, up", {400, 200}, {200, 295}, {0, -60}, {0, 0, 0, -60}},
        {"bottom at minimum, down", {400, 300}, {200, 295}, {0, 25}, {0, 0, 0, 25}},
        {"top above minimum, down", {400, 200}, {200, 5}, {0, 40}, {0, 40, 0, -40}},
        {"top-left corner, out", {400, 300}, {5, 5}, {-20, -10}, {-20, -10, 20, 10}},
    };
    for (const DragCase& c : cases) {
        Window window;
        window.setMinimumSize(c.minimum);
        // 100 pixels below the usable area's top, so that its limit does not interfere with the
        // drag of the top-left corner, which goes up by 10.
        const QRect start(300, area().top() + 100, 400, 300);
        window.setGeometry(start);
        window.setResizeCursorAreas();
        const QPoint pressed = start.topLeft() + c.press;
        window.press(pressed);
        // Takes the pointer's global position, not the distance it moved.
        window.modifyGeometry(pressed.x() + c.by.x(), pressed.y() + c.by.y());
        // The change is a QRect used as four differences; QRect returns a negative width or height
        // as it was given, so -50 simply subtracts.
        const QRect expected(start.left() + c.change.left(), start.top() + c.change.top(),
                             start.width() + c.change.width(), start.height() + c.change.height());
        EXPECT_EQ(window.geometry(), expected) << c.what;
    }
}

TEST(ResizeableWindow, TheTopBorderStopsAtTheTopOfTheUsableArea)
{
    Window window;
    window.setMinimumSize(200, 200);
    // Only 10 pixels of room above for a drag of 50: the top moves by 10 and the height grows from
    // 300 to 310.
    const QRect start(300, area().top() + 10, 400, 300);
    window.setGeometry(start);
    window.setResizeCursorAreas();
    const QPoint pressed = start.topLeft() + QPoint(200, 5);
    window.press(pressed);
    window.modifyGeometry(pressed.x(), pressed.y() - 50);
    // The bottom edge stays where it was.
    EXPECT_EQ(window.geometry(), QRect(300, area().top(), 400, 310));
}

// --- Moving ------------------------------------------------------------------------------------

struct MoveCase
{
    // The requested position; the one below is where the window ends up, measured from the same
    // edge.
    int y; // from the usable area's top
    int top;
};

TEST(ResizeableWindow, AMoveNeverGoesAboveTheUsableArea)
{
    // Only y is limited: the requested x of 250 is taken in every case, and y = 50 passes
    // unchanged.
    for (const MoveCase& c : std::vector<MoveCase> {{-100, 0}, {-1, 0}, {0, 0}, {50, 50}}) {
        Window window;
        window.setGeometry(100, area().top() + 100, 400, 300);
        window.move(250, area().top() + c.y);
        EXPECT_EQ(window.pos(), QPoint(250, area().top() + c.top)) << c.y;
    }
}

TEST(ResizeableWindow, AMaximizedWindowDoesNotMove)
{
    Window window;
    window.setDesiredGeometry(QRect(area().topLeft() + QPoint(100, 100), QSize(400, 300)));
    // setDesiredGeometry only chooses the rectangle; entering Normal applies it, which gives the
    // window a state to be maximized from.
    window.setStateOfWindow(ResizeableWidget::Normal);
    window.setStateOfWindow(ResizeableWidget::Maximized);
    window.move(250, area().top() + 300);
    EXPECT_EQ(window.geometry(), area());
}

TEST(ResizeableWindow, TheSkinsViewMovesItsHostThroughTheWindowsOwnMove)
{
    // The script root gets plain pointers to the map and the waveforms, so these are declared
    // before it and outlive it. The host comes later still and is destroyed first.
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    zem::refptr<WaveformViewControl> waveforms {new WaveformViewControl(map.get())};
    PellorScriptRoot scriptRoot(map.get(), nullptr, waveforms.get());
    Window host;
    host.setGeometry(100, area().top() + 50, 400, 300);
    auto* view = new PellorDeclarativeView(&scriptRoot, &host);

    // The skin drags the window up by 100 pixels: it stops below the menu bar.
    view->moveWidget(-20, 100);
    // The movement is subtracted from the position: x = 100 + 20 = 120, and y = 50 - 100 = -50
    // from the area's top, which is held at 0. The next call gives x = 120 - 10 and y = 0 + 30.
    EXPECT_EQ(host.pos(), QPoint(120, area().top()));
    view->moveWidget(10, -30);
    EXPECT_EQ(host.pos(), QPoint(110, area().top() + 30));

    // The present geometry becomes the desired one, so that entering Normal does not displace the
    // window. The same movement as before must then do nothing once it is maximized.
    host.setDesiredGeometry(host.geometry());
    host.setStateOfWindow(ResizeableWidget::Normal);
    host.setStateOfWindow(ResizeableWidget::Maximized);
    view->moveWidget(10, -30);
    EXPECT_EQ(host.geometry(), area());
}

// --- The first geometry ------------------------------------------------------------------------

struct GeometryCase
{
    const char* what;
    // Functions rather than values, because the usable area is known only at run time and differs
    // between the X server and offscreen runs.
    std::function<QSize(const QRect& area)> desired;
    std::function<QRect(const QRect& area, const QRect& screen)> rect;
    std::function<QRect(const QRect& area, const QRect& screen)> expected;
};

TEST(ResizeableWindow, TheNormalGeometryFitsAScreen)
{
    // 200 narrower and 100 lower than the area: centred, it starts 100 from the left and 50 from
    // the top, which is how the fallback to the desired size is recognized below.
    const auto fits = [](const QRect& a) { return QSize(a.width() - 200, a.height() - 100); };
    const std::vector<GeometryCase> cases = {
        {"inside a screen", fits,
         [](const QRect& a, const QRect&) { return QRect(a.left() + 10, a.top() + 10, 500, 400); },
         [](const QRect& a, const QRect&) { return QRect(a.left() + 10, a.top() + 10, 500, 400); }},
        {"the whole screen", fits, [](const QRect&, const QRect& s) { return s; },
         [](const QRect&, const QRect& s) { return s; }},
        {"inverted", fits, [](const QRect&, const QRect&) { return QRect(QPoint(500, 400), QPoint(100, 100)); },
         [](const QRect& a, const QRect&) {
             // The rectangle's right edge lies left of its left edge, so it is not valid and the
             // desired size is centred instead.
             return QRect(a.left() + 100, a.top() + 50, a.width() - 200, a.height() - 100);
         }},
        {"past the screen's right edge", fits,
         [](const QRect&, const QRect& s) { return QRect(s.right() - 100, s.top(), 400, 300); },
         [](const QRect& a, const QRect&) {
             // The rectangle starts 100 pixels before the right edge and is 400 wide, so it does
             // not fit the screen and the centred desired size replaces it.
             return QRect(a.left() + 100, a.top() + 50, a.width() - 200, a.height() - 100);
         }},
        // Twice as tall as wide: 30 pixels less than the area's height, the ratio kept.
        {"taller than the area",
         [](const QRect& a) { return QSize((a.height() + 300) / 2, (a.height() + 300) / 2 * 2); },
         [](const QRect&, const QRect&) { return QRect(); },
         [](const QRect& a, const QRect&) {
             // With the X server's area of 1440 x 836 the desired size is 568 x 1136; it becomes
             // 806 tall and 403 wide, at x = (1440 - 403) / 2 = 518 and y = 40 + 15 = 55.
             const int w = (a.height() - 30) / 2;
             return QRect(a.left() + (a.width() - w) / 2, a.top() + 15, w, a.height() - 30);
         }},
        // Four times as wide as tall.
        {"wider than the area", [](const QRect& a) { return QSize((a.width() + 400) / 4 * 4, (a.width() + 400) / 4); },
         [](const QRect&, const QRect&) { return QRect(); },
         [](const QRect& a, const QRect&) {
             // With the same area 1840 x 460 becomes 1410 wide and 1410 / 4 = 352 tall, rounded
             // down, at x = 15 and y = 40 + (836 - 352) / 2 = 282.
             const int h = (a.width() - 30) / 4;
             return QRect(a.left() + 15, a.top() + (a.height() - h) / 2, a.width() - 30, h);
         }},
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const GeometryCase& c : cases) {
        Window window(c.desired(area()));
        // A geometry that no case expects, so that the last check notices if setDesiredGeometry
        // moved the window.
        window.setGeometry(20, area().top() + 20, 300, 200);
        window.setDesiredGeometry(c.rect(area(), screen));
        EXPECT_EQ(window.getNormalGeometry(), c.expected(area(), screen)) << c.what;
        // Chosen, not shown.
        EXPECT_EQ(window.geometry(), QRect(20, area().top() + 20, 300, 200)) << c.what;
    }
}

TEST(ResizeableWindow, TheXServersScreenHasAKnownUsableArea)
{
    if (!onX())
        GTEST_SKIP() << "the screen size is known in the X server run only";
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), kScreen);
    EXPECT_EQ(area(), kWorkArea);
    // A 600 x 1136 window on it: 806 pixels tall, 425 wide, centred.
    Window window(QSize(600, 1136));
    // An empty rectangle leaves the choice to the desired size: 836 - 30 = 806 tall, 600 * 806 /
    // 1136 = 425 wide, x = (1440 - 425) / 2 = 507.
    window.setDesiredGeometry(QRect());
    EXPECT_EQ(window.getNormalGeometry(), QRect(507, 55, 425, 806));
}

TEST(ResizeableWindow, ADesiredSizeWithoutAreaOrANegativeGranularityIsIgnored)
{
    Window window(QSize(800, 600));
    // One side that is zero or negative refuses the whole size: after (-5, 300) the height is
    // still 600, not 300.
    for (const QSize& size : {QSize(800, 0), QSize(0, 600), QSize(-5, 300)}) {
        window.setDesiredSize(size);
        EXPECT_EQ(window.desiredSize(), QSize(800, 600)) << size.width() << "x" << size.height();
    }
    window.setDesiredSize(QSize(640, 480));
    EXPECT_EQ(window.desiredSize(), QSize(640, 480));
    window.setGranularity(-1);
    EXPECT_EQ(window.granularity(), 20);
    // Zero is accepted; only negative values are refused.
    window.setGranularity(0);
    EXPECT_EQ(window.granularity(), 0);
}

// --- Window states -----------------------------------------------------------------------------

TEST(ResizeableWindow, MaximizingTwiceKeepsTheGeometryToReturnTo)
{
    Window window;
    const QRect normal(area().left() + 100, area().top() + 80, 500, 400);
    window.setDesiredGeometry(normal);
    // Choosing a geometry does not enter a state; the first setStateOfWindow does.
    EXPECT_EQ(window.getStateOfWindow(), ResizeableWidget::NotSet);

    window.setStateOfWindow(ResizeableWidget::Normal);
    EXPECT_EQ(window.geometry(), normal);
    EXPECT_TRUE(window.isNormal());

    window.setStateOfWindow(ResizeableWidget::Maximized);
    EXPECT_EQ(window.geometry(), area());
    EXPECT_TRUE(window.isMaximized());
    // The second call must not take Maximized as the previous state or the area as the normal
    // geometry, or Normal would later return to a window as large as the area.
    window.setStateOfWindow(ResizeableWidget::Maximized);
    EXPECT_EQ(window.geometry(), area());
    EXPECT_EQ(window.getPreviousStateOfWindow(), ResizeableWidget::Normal);
    EXPECT_EQ(window.getNormalGeometry(), normal);

    window.setStateOfWindow(ResizeableWidget::Normal);
    EXPECT_EQ(window.geometry(), normal);
    EXPECT_TRUE(window.isNormal());
    EXPECT_FALSE(window.isMaximized());
}

TEST(ResizeableWindow, FromMaximizedToFullScreenAndBackReturnsToTheNormalGeometry)
{
    Window window;
    const QRect normal(area().left() + 100, area().top() + 80, 500, 400);
    window.setDesiredGeometry(normal);
    window.setStateOfWindow(ResizeableWidget::Normal);
    window.setStateOfWindow(ResizeableWidget::Maximized);
    // At this moment the window fills the usable area; that must not replace the normal geometry
    // kept from before.
    window.setStateOfWindow(ResizeableWidget::FullScreen);
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_EQ(window.getNormalGeometry(), normal);
    window.setStateOfWindow(ResizeableWidget::Normal);
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(window.getNormalGeometry(), normal);
    // The window system may answer a change from full screen later, so the geometry is waited for
    // while events run.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return window.geometry() == normal; }));
}

TEST(ResizeableWindow, TheSystemsMaximizeAndRestoreBecomeTheWindowsOwn)
{
    Window window;
    const QRect normal(area().left() + 60, area().top() + 60, 500, 400);
    window.setDesiredGeometry(normal);
    window.setStateOfWindow(ResizeableWidget::Normal);

    // Goes through Qt's own state, as a window manager's maximize does, instead of
    // setStateOfWindow. The window has to take it over from the state change event, with the same
    // geometry and previous state as its own call gives.
    window.setWindowState(Qt::WindowMaximized);
    EXPECT_EQ(window.getStateOfWindow(), ResizeableWidget::Maximized);
    EXPECT_EQ(window.getPreviousStateOfWindow(), ResizeableWidget::Normal);
    EXPECT_EQ(window.geometry(), area());
    EXPECT_EQ(window.getNormalGeometry(), normal);

    window.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(window.getStateOfWindow(), ResizeableWidget::Normal);
    EXPECT_EQ(window.geometry(), normal);
}

TEST(ResizeableWindow, AMaximizedWindowFollowsTheUsableArea)
{
    if (!onX())
        GTEST_SKIP() << "the usable area is set on the X server's root window";
    Window maximized;
    // y = 200 lies below the top of both work areas used here, 40 and 64, so neither limits the
    // normal window.
    maximized.setDesiredGeometry(QRect(100, 200, 500, 400));
    maximized.setStateOfWindow(ResizeableWidget::Normal);
    maximized.setStateOfWindow(ResizeableWidget::Maximized);
    Window normal;
    normal.setDesiredGeometry(QRect(100, 200, 500, 400));
    normal.setStateOfWindow(ResizeableWidget::Normal);

    // A taller panel.
    const QRect smaller(0, 64, 1440, 812);
    // The panel takes 24 pixels more at the top while the bottom stays at 64 + 812 = 876. Without
    // the new area the checks below would mean nothing, hence the assertion.
    ASSERT_TRUE(setWorkArea(smaller));
    EXPECT_EQ(maximized.geometry(), smaller);
    // The counterpart: only a maximized window follows the area.
    EXPECT_EQ(normal.geometry(), QRect(100, 200, 500, 400));
    // Also puts back the area that the other tests of this process expect.
    ASSERT_TRUE(setWorkArea(kWorkArea));
    EXPECT_EQ(maximized.geometry(), kWorkArea);
}

} // namespace ResizeableWidgetTest_cpp

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets, [] {
        // Asks for the platform first, so an offscreen run opens no X connection. A failure is
        // only printed here; the test that compares area() with kWorkArea then reports it.
        if (ResizeableWidgetTest_cpp::onX()
            && !ResizeableWidgetTest_cpp::setWorkArea(ResizeableWidgetTest_cpp::kWorkArea))
            std::fprintf(stderr, "The X server's work area could not be set\n");
    });
}

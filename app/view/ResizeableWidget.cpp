/*
 * Runs a frameless window that keeps its own window state, the geometry to return to, and the
 * edges the pointer is on. Maximizing is done by covering the screen's available area, while
 * minimizing and full screen go through Qt; state changes that come from the system are taken over
 * in event(). For resizing, each resize lays out the edge strips, composeCursorFlag turns a point
 * into edge flags, and setMouseCursor and modifyGeometry act on those flags.
 */
#include "app/view/ResizeableWidget.h"
#include "app/AppLog.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

ResizeableWidget::ResizeableWidget(QWidget* parent, const QSize& desiredSize)
    : QWidget(parent,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                  | Qt::WindowCloseButtonHint)
    , m_desiredSize(desiredSize)
{
    setMouseTracking(false);
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &ResizeableWidget::watchScreen);
}

void ResizeableWidget::watchScreen(QScreen* screen)
{
    // The index is looked up when the signal comes, since positions in the list shift as screens
    // come and go. A screen no longer listed gives -1, which fitToDesktop ignores.
    const auto changed = [this, screen] { fitToDesktop(QGuiApplication::screens().indexOf(screen)); };
    connect(screen, &QScreen::availableGeometryChanged, this, changed);
    connect(screen, &QScreen::geometryChanged, this, changed);
}

void ResizeableWidget::setGranularity(int granularity)
{
    // Zero is allowed and leaves the edge strips empty, so no point counts as an edge. The strips
    // take a new value when setResizeCursorAreas next runs.
    if (granularity >= 0)
        m_granularity = granularity;
}

void ResizeableWidget::setDesiredSize(const QSize& size)
{
    if (size.width() > 0 && size.height() > 0)
        m_desiredSize = size;
}

void ResizeableWidget::setStateOfWindow(int state)
{
    if (state == m_windowState)
        return;
    // Both states are stored before the switch because showMaximized and showFullScreen read them
    // to decide whether the present geometry is worth saving.
    m_previousWindowState = m_windowState;
    m_windowState = state;
    switch (state) {
    case Minimized: showMinimized(); break;
    case Maximized: showMaximized(); break;
    case FullScreen: showFullScreen(); break;
    default: showNormal(); break;
    }
}

bool ResizeableWidget::isNormal() const
{
    return m_windowState == Normal;
}

bool ResizeableWidget::isMinimized() const
{
    return m_windowState == Minimized;
}

bool ResizeableWidget::isMaximized() const
{
    return m_windowState == Maximized;
}

bool ResizeableWidget::isFullScreen() const
{
    return m_windowState == FullScreen;
}

void ResizeableWidget::showNormal()
{
    // The states are left first so that the saved geometry has the last word. Unlike QWidget's own
    // showNormal, this does not make a hidden window visible.
    leaveSystemStates(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    // Before any geometry was saved or chosen there is nothing to return to.
    if (!m_normalGeometry.isNull())
        setGeometry(m_normalGeometry);
}

void ResizeableWidget::showMinimized()
{
    QWidget::showMinimized();
}

void ResizeableWidget::showMaximized()
{
    // Coming from full screen, the geometry now is not one to return to.
    if (m_windowState != FullScreen && m_previousWindowState != FullScreen && m_previousWindowState != NotSet)
        m_normalGeometry = geometry();
    leaveSystemStates(Qt::WindowMinimized | Qt::WindowFullScreen);
    setGeometry(availableArea());
}

void ResizeableWidget::showFullScreen()
{
    // Coming from maximized, m_normalGeometry already holds the geometry from before and must not
    // be replaced by the screen-filling one.
    if (m_windowState != Maximized && m_previousWindowState != Maximized && m_previousWindowState != NotSet)
        m_normalGeometry = geometry();
    QWidget::showFullScreen();
}

void ResizeableWidget::fitToDesktop(int screen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (m_windowState != Maximized || screen < 0 || screen >= screens.size())
        return;
    // A change on another screen must not pull the window over there.
    if (currentScreen() == screens.at(screen))
        setGeometry(screens.at(screen)->availableGeometry());
}

void ResizeableWidget::move(int x, int y)
{
    if (m_windowState == Maximized || m_windowState == FullScreen)
        return;
    const int top = availableArea().top();
    // The title area must stay reachable: with the available area starting at 25, a request for y
    // = 10 ends at 25. A window already above that line is put on it whatever y asks.
    if (top > geometry().top() || top > y)
        QWidget::move(x, top);
    else
        QWidget::move(x, y);
}

void ResizeableWidget::setResizeCursorAreas()
{
    const int w = width();
    const int h = height();
    const int g = m_granularity;
    // The strips overlap in the corners, which is how a corner yields two flags. With a width of
    // 800 and a granularity of 5, the right strip covers x from 795 to 799.
    m_leftArea = QRect(0, 0, g, h);
    m_rightArea = QRect(w - g, 0, g, h);
    m_topArea = QRect(0, 0, w, g);
    m_bottomArea = QRect(0, h - g, w, g);
}

// Takes a point relative to the widget, as the strips are. With 5 pixel strips in a mode that
// allows all edges, (2, 3) lies in the left and top strips and sets both flags.
void ResizeableWidget::composeCursorFlag(int x, int y)
{
    const QPoint point(x, y);
    m_cursorFlag = 0;
    if (m_resizeMode != TopAndBottomOnly) {
        if (m_leftArea.contains(point))
            m_cursorFlag |= kLeft;
        if (m_rightArea.contains(point))
            m_cursorFlag |= kRight;
        if (m_resizeMode == LeftAndRightOnly)
            return;
    }
    if (m_topArea.contains(point))
        m_cursorFlag |= kTop;
    if (m_bottomArea.contains(point))
        m_cursorFlag |= kBottom;
}

void ResizeableWidget::setMouseCursor()
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Corners are compared first, since the test for left or right further down would match them
    // too.
    if (m_cursorFlag == (kLeft | kTop) || m_cursorFlag == (kRight | kBottom))
        shape = Qt::SizeFDiagCursor;
    else if (m_cursorFlag == (kTop | kRight) || m_cursorFlag == (kLeft | kBottom))
        shape = Qt::SizeBDiagCursor;
    else if (m_cursorFlag & (kLeft | kRight))
        shape = Qt::SizeHorCursor;
    else if (m_cursorFlag != 0)
        shape = Qt::SizeVerCursor;
    setCursor(shape);
}

// Takes the pointer in the coordinates of geometry(), not relative to the widget as
// composeCursorFlag does. Each flagged edge moves while the opposite edge stays where it is.
void ResizeableWidget::modifyGeometry(int x, int y)
{
    const QRect current = geometry();
    const int left = current.left();
    const int top = current.top();
    const int w = current.width();
    const int h = current.height();
    const int minimumW = minimumWidth();
    const int minimumH = minimumHeight();
    const int dx = getDeltaX(x);
    const int dy = getDeltaY(y);

    int newLeft = left;
    int newTop = top;
    int newW = w;
    int newH = h;
    // At the minimum size a pointer inside the window does not shrink it further.
    if ((m_cursorFlag & kLeft) && (w > minimumW || x <= left)) {
        newW = w - dx;
        // Left 100, width 400 and minimum 300: a dx of 50 gives left 150 and width 350. A dx of
        // 150 would leave 250, so the width stops at 300 and left at 200, with the right edge
        // still at 500.
        if (newW < minimumW) {
            newW = minimumW;
            newLeft = left + w - minimumW;
        } else {
            newLeft = left + dx;
        }
    }
    if ((m_cursorFlag & kTop) && (h > minimumH || y <= top)) {
        newH = h - dy;
        if (newH < minimumH) {
            newH = minimumH;
            newTop = top + h - minimumH;
        } else {
            newTop = top + dy;
        }
    }
    if (m_cursorFlag & kTop) {
        const int availableTop = availableArea().top();
        if (newTop < availableTop) {
            // The height gives up what the top edge is pushed down, so the bottom edge does not
            // move.
            newH -= availableTop - newTop;
            newTop = availableTop;
        }
    }
    if ((m_cursorFlag & kRight) && (w > minimumW || x > left + w))
        newW += dx;
    if ((m_cursorFlag & kBottom) && (h > minimumH || y > top + h))
        newH += dy;
    setGeometry(newLeft, newTop, newW, newH);
}

// Only chooses m_normalGeometry; the window itself takes it in showNormal. A rectangle is accepted
// as it is when one screen holds all of it, so one spanning two screens is replaced by a centred
// window of the desired size.
void ResizeableWidget::setDesiredGeometry(const QRect& rect)
{
    if (rect.left() <= rect.right() && rect.top() <= rect.bottom()) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->geometry().contains(rect)) {
                m_normalGeometry = rect;
                return;
            }
        }
    }
    // The constructor stores its size unchecked, so this also guards the division by the height
    // below.
    if (m_desiredSize.width() <= 0 || m_desiredSize.height() <= 0) {
        qCWarning(lcApp) << "ResizeableWidget: no desired size to choose a geometry from:" << m_desiredSize;
        return;
    }

    const QRect area = availableArea();
    const int minimumW = minimumWidth();
    const int minimumH = minimumHeight();
    const float ratio = float(m_desiredSize.width()) / float(m_desiredSize.height());
    int w = m_desiredSize.width();
    int h = m_desiredSize.height();
    // Room is left around a window that would not fit, so it shows as a window.
    if (h > area.height()) {
        const int desiredH = h;
        h = desiredH - 30 > minimumH ? area.height() - 30 : minimumH;
        w = int(float(h) * ratio);
        if (w <= minimumW)
            w = minimumW;
    }
    if (w > area.width()) {
        // For a desired 1600 by 900 in an area of 1280 by 1000, the width becomes 1250 and the
        // height follows the ratio to 703.
        w = area.width() - 30 > minimumW ? area.width() - 30 : minimumW;
        h = int(float(w) / ratio);
        if (h <= minimumH)
            h = minimumH;
    }
    const int top = int(area.top() + (area.height() - h) / 2.0);
    const int left = area.left() + (area.width() - w) / 2;
    m_normalGeometry = QRect(left, top, w, h);
}

bool ResizeableWidget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange: {
        // setWindowState delivers this event while it runs, so without the flag the window's own
        // changes would be taken for the system's.
        if (m_settingSystemStates)
            break;
        const Qt::WindowStates system = windowState();
        if (system & Qt::WindowMaximized) {
            if (m_windowState != Maximized) {
                // The geometry may already be the maximized one by now, and showMaximized could
                // save it as normal; the earlier value is put back afterwards.
                const QRect normal = m_normalGeometry;
                m_previousWindowState = m_windowState;
                m_windowState = Maximized;
                showMaximized();
                m_normalGeometry = normal;
                // Placing the window made Qt forget the maximize the system reported, so a
                // later restore would not be reported either.
                setSystemStates(windowState() | Qt::WindowMaximized);
            }
        } else if (!(system & (Qt::WindowMinimized | Qt::WindowFullScreen))) {
            if (m_windowState != Normal) {
                m_previousWindowState = m_windowState;
                m_windowState = Normal;
                showNormal();
            }
        }
        break;
    }
    case QEvent::Enter:
        if (!m_pressed)
            m_inside = true;
        break;
    case QEvent::Leave:
        // A drag often carries the pointer out of the window; clearing the flags then would stop
        // modifyGeometry from moving the edge.
        if (!m_pressed) {
            m_inside = false;
            m_cursorFlag = 0;
            setCursor(Qt::ArrowCursor);
        }
        break;
    default: break;
    }
    return QWidget::event(event);
}

void ResizeableWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The right and bottom strips depend on the size, so they are stale after every resize.
    setResizeCursorAreas();
}

QScreen* ResizeableWidget::currentScreen() const
{
    // No screen holds the centre when the window lies mostly outside the desktop; the primary
    // screen then stands in.
    if (QScreen* screen = QGuiApplication::screenAt(geometry().center()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QRect ResizeableWidget::availableArea() const
{
    const QScreen* screen = currentScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void ResizeableWidget::leaveSystemStates(Qt::WindowStates states)
{
    if (windowState() & states)
        setSystemStates(windowState() & ~states);
}

void ResizeableWidget::setSystemStates(Qt::WindowStates states)
{
    m_settingSystemStates = true;
    setWindowState(states);
    m_settingSystemStates = false;
}

/*
 * Turns a button drag into a stream of relative distances while the pointer is hidden and detached
 * from the mouse. A press starts the drag, moves read the raw deltas, and a release or a lost grab
 * ends it and attaches the pointer again. The handlers share dragActive, which is set where the
 * pointer is detached and cleared in endDrag(). A lost grab is dealt with through a zero timer, so
 * that a release arriving in between can finish the drag first.
 */
#include "gui/mouse/CursorHidingMouseArea.h"

#include "platform/coregraphics/PointerCapture.h"

#include <QCursor>
#include <QMouseEvent>
#include <QTimerEvent>
#include <private/qquickevents_p_p.h>

namespace {
const QString kXAxis = QStringLiteral("XAxis");
const QString kYAxis = QStringLiteral("YAxis");
const QString kXYAxis = QStringLiteral("XYAxis");
} // namespace

CursorHidingMouseArea::CursorHidingMouseArea(QQuickItem* parent)
    : DeclarativeMouseAndWheelArea(parent)
    , m_axis(kXYAxis)
{
    // MouseArea takes only the left button by default, and the right one is needed for learn().
    setAcceptedButtons(Qt::LeftButton | Qt::RightButton);
}

CursorHidingMouseArea::~CursorHidingMouseArea()
{
    // The detachment is not bound to this item, so the pointer would stay frozen after the area is
    // gone.
    if (dragActive)
        zem::coregraphics::associateMouseAndMouseCursorPosition(true);
}

void CursorHidingMouseArea::setAxis(const QString& axis)
{
    m_axis = axis == kXAxis || axis == kYAxis ? axis : kXYAxis;
}

void CursorHidingMouseArea::setEnableMoveEvents(bool enable)
{
    if (m_enableMoveEvents == enable)
        return;
    m_enableMoveEvents = enable;
    emit enableMoveEventsChanged();
}

void CursorHidingMouseArea::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        DeclarativeMouseAndWheelArea::mousePressEvent(event);
        return;
    }
    const Qt::MouseButtons buttons = event->buttons();
    // Both tests are exact: Control with Shift starts a drag, and so does a right press while the
    // left button is held.
    if ((event->modifiers() == Qt::ControlModifier && buttons == Qt::LeftButton) || buttons == Qt::RightButton) {
        emit learn();
        // Not accepted: the press goes on to the items beneath.
        QQuickItem::mousePressEvent(event);
        return;
    }
    // Read only at the press: switching it off during a drag lets that drag run to its end.
    if (m_enableMoveEvents) {
        setCursor(Qt::BlankCursor);
        zem::coregraphics::associateMouseAndMouseCursorPosition(false);
        firstMove = true;
        dragActive = true;
        m_dragButton = event->button();
        m_releaseReported = false;
    }
    DeclarativeMouseAndWheelArea::mousePressEvent(event);
    // The drag holds the grab whatever MouseArea decided.
    event->accept();
}

void CursorHidingMouseArea::mouseMoveEvent(QMouseEvent* event)
{
    if (isEnabled() && dragActive) {
        int dx = 0;
        int dy = 0;
        zem::coregraphics::getLastMouseDelta(&dx, &dy);
        if (firstMove) {
            firstMove = false;
            dx = dy = 0;
        }
        // Raw y grows downwards: 3 to the right and 5 up on "XYAxis" add up to -2 and are reported
        // as moved(2).
        const float distance = m_axis == kXAxis ? float(dx) : m_axis == kYAxis ? float(dy) : float(dx + dy);
        if (distance != 0.0f)
            emit moved(-distance);
    }
    DeclarativeMouseAndWheelArea::mouseMoveEvent(event);
}

void CursorHidingMouseArea::mouseReleaseEvent(QMouseEvent* event)
{
    // Done before MouseArea reports the release, so the skin's handler runs with the pointer
    // already back.
    if (isEnabled() && dragActive)
        endDrag();
    const bool wasPressed = pressed();
    DeclarativeMouseAndWheelArea::mouseReleaseEvent(event);
    // dragActive is still set here only if the area was disabled during the drag. The timer then
    // ends the drag, and this flag keeps it from reporting a second release.
    if (dragActive && wasPressed && !pressed())
        m_releaseReported = true;
}

void CursorHidingMouseArea::mouseUngrabEvent()
{
    // Looked at once the grab's change is over: a release may still be on its way.
    restoreTimer.start(0, this);
    DeclarativeMouseAndWheelArea::mouseUngrabEvent();
}

void CursorHidingMouseArea::timerEvent(QTimerEvent* event)
{
    // MouseArea runs timers of its own, such as the one for press-and-hold, and they must reach
    // it.
    if (event->timerId() != restoreTimer.timerId()) {
        DeclarativeMouseAndWheelArea::timerEvent(event);
        return;
    }
    // A QBasicTimer repeats until stopped, and at zero interval it would fire on every turn of the
    // event loop.
    restoreTimer.stop();
    // After an ordinary release the drag is already over and there is nothing to give back.
    if (!dragActive)
        return;
    endDrag();
    // The skin hears the end of its drag as a release, unless MouseArea already told it
    // (MouseArea itself reports a lost grab only as canceled).
    if (!m_releaseReported) {
        // Lives on the stack, so it is valid only while the signal's handlers run.
        QQuickMouseEvent release;
        release.reset(mouseX(), mouseY(), m_dragButton != Qt::NoButton ? m_dragButton : Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier, false, false);
        emit released(&release);
    }
}

// Both callers check dragActive first, so this runs once for a drag.
void CursorHidingMouseArea::endDrag()
{
    dragActive = false;
    zem::coregraphics::associateMouseAndMouseCursorPosition(true);
    setCursor(Qt::ArrowCursor);
}

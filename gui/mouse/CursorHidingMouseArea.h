#pragma once
// A mouse area for values changed by dragging, with the pointer hidden and held still.
#include "gui/mouse/DeclarativeMouseAndWheelArea.h"

#include <QBasicTimer>
#include <QString>

/**
    QML "CursorHidingMouseArea": while a button is held it hides the pointer, detaches it
    from the mouse (it stays where it is) and reports the mouse's raw motion along axis
    as moved(distance), up and left positive, so a drag never ends at the screen's edge.
    The first motion after a press counts as none. A right press, or a left press with
    Control alone, emits learn() instead and falls through to the items beneath.

    The pointer is detached exactly while a drag is active; a drag that ends without a
    release reaching this area (the grab was taken away, the area was disabled) gets the
    pointer back on the next turn of the event loop and reports its release. GUI thread
    only.
*/
class CursorHidingMouseArea : public DeclarativeMouseAndWheelArea
{
    Q_OBJECT
    Q_PROPERTY(QString axis READ axis WRITE setAxis)
    Q_PROPERTY(bool enableMoveEvents READ enableMoveEvents WRITE setEnableMoveEvents NOTIFY enableMoveEventsChanged)

public:
    explicit CursorHidingMouseArea(QQuickItem* parent = nullptr);
    /** Gives the pointer back when a drag is still active. */
    ~CursorHidingMouseArea() override;

    /** "XAxis", "YAxis" or "XYAxis" (the sum of both); anything else is stored as "XYAxis". */
    QString axis() const { return m_axis; }
    void setAxis(const QString& axis);

    /** False: presses neither hide nor hold the pointer and nothing moves. */
    bool enableMoveEvents() const { return m_enableMoveEvents; }
    void setEnableMoveEvents(bool enable);

    /** True while a drag holds the pointer. */
    bool isDragActive() const { return dragActive; }

signals:
    void moved(float distance);
    void learn();
    void enableMoveEventsChanged();

protected:
    void timerEvent(QTimerEvent* event) override;
    void mouseUngrabEvent() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    /** Gives the pointer back and shows the arrow. */
    void endDrag();

    bool m_enableMoveEvents = true;
    bool dragActive = false;
    QString m_axis;
    QBasicTimer restoreTimer;
    bool firstMove = true;
    /** The button that started the drag, and whether its release reached the MouseArea. */
    Qt::MouseButton m_dragButton = Qt::NoButton;
    bool m_releaseReported = false;
};

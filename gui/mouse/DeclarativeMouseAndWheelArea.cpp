#include "gui/mouse/DeclarativeMouseAndWheelArea.h"

#include <QWheelEvent>

DeclarativeMouseAndWheelArea::DeclarativeMouseAndWheelArea(QQuickItem* parent)
    : QQuickMouseArea(parent)
{
}

void DeclarativeMouseAndWheelArea::wheelEvent(QWheelEvent* event)
{
    // Disabled, the event is left as it came (delivered accepted, it goes no further).
    if (!isEnabled())
        return;
    event->accept();
    const QPoint angle = event->angleDelta();
    emit wheel(angle.y() != 0 ? angle.y() : angle.x(), event->modifiers());
}

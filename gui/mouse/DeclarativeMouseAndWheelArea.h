#pragma once
// A QML MouseArea that reports the scroll wheel as a delta and the modifiers.
#include <private/qquickmousearea_p.h>

/**
    QML "DeclarativeMouseAndWheelArea": a MouseArea whose wheel signal carries the wheel's
    delta (eighths of a degree, 120 a notch, vertical or else horizontal) and the keyboard
    modifiers held, for skins that turn knobs with the wheel. While the area is disabled
    the wheel is neither reported nor passed on. Everything else is MouseArea's. GUI thread
    only.
*/
class DeclarativeMouseAndWheelArea : public QQuickMouseArea
{
    Q_OBJECT

public:
    explicit DeclarativeMouseAndWheelArea(QQuickItem* parent = nullptr);

signals:
    void wheel(int delta, Qt::KeyboardModifiers modifiers);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

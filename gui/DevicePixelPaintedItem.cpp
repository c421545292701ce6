#include "gui/DevicePixelPaintedItem.h"

#include <QLineF>

#include <cmath>

DevicePixelPaintedItem::DevicePixelPaintedItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &QQuickItem::scaleChanged, this, [this] { updateTextureSize(true); });
}

QSizeF DevicePixelPaintedItem::sceneScale() const
{
    if (window() == nullptr)
        return QSizeF(1, 1);
    const QPointF origin = mapToScene(QPointF(0, 0));
    return QSizeF(QLineF(origin, mapToScene(QPointF(1, 0))).length(),
                  QLineF(origin, mapToScene(QPointF(0, 1))).length());
}

QSGNode* DevicePixelPaintedItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data)
{
    // The scene graph asks hidden items for their content too: what nobody sees is not
    // painted. The GUI thread waits while the scene graph syncs, so what is read here is current.
    if (!isVisible()) {
        m_paintWhenShown = true;
        return oldNode;
    }
    updateTextureSize(false);
    return QQuickPaintedItem::updatePaintNode(oldNode, data);
}

void DevicePixelPaintedItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        updateTextureSize(true);
    if (change == ItemVisibleHasChanged && value.boolValue && m_paintWhenShown) {
        m_paintWhenShown = false;
        update();
    }
}

void DevicePixelPaintedItem::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    updateTextureSize(true);
}

void DevicePixelPaintedItem::updateTextureSize(bool repaint)
{
    // Qt multiplies the texture size by the window's device pixel ratio itself.
    const QSizeF scale = sceneScale();
    const QSize size(int(std::lround(width() * scale.width())), int(std::lround(height() * scale.height())));
    if (size == textureSize())
        return;
    setTextureSize(size);
    if (repaint)
        update();
}

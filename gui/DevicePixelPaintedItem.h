#pragma once
// The base of the GUI items that paint with QPainter.
#include <QQuickPaintedItem>

/**
    A painted item whose texture has the item's size in pixels of the screen: its size
    times its scale in the scene (and Qt's device pixel ratio on top), so that a zoomed
    skin stays sharp and paint() sees the device scale in the painter's transform. The
    texture size is brought up to date before every paint, whatever changed the scale
    (the item's own scale, an ancestor's, the window).

    A hidden item (its own visibility or an ancestor's) is not painted: a repaint asked for
    meanwhile is made once it shows again.
*/
class DevicePixelPaintedItem : public QQuickPaintedItem
{
    Q_OBJECT

public:
    explicit DevicePixelPaintedItem(QQuickItem* parent = nullptr);

    /** The item's horizontal and vertical scale in the scene (1, 1 outside one). */
    QSizeF sceneScale() const;

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    /** repaint: ask for a frame when the size changed (not while the frame is being made). */
    void updateTextureSize(bool repaint);

    /** A repaint was passed over while the item was hidden. Written while the scene graph
        syncs, when the GUI thread waits for it. */
    bool m_paintWhenShown = false;
};

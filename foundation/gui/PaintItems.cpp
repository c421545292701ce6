#include "foundation/gui/PaintItems.h"

#include "foundation/base/FoundationLog.h"

#include <QGraphicsItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtDebug>

namespace Pellor {
namespace Utils {

void paintItems(QGraphicsItem* item, QPainter* painter)
{
    if (!item || !painter) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "No item or no painter given";
        return;
    }
    painter->save();
    painter->setWorldTransform(item->deviceTransform(painter->worldTransform()));
    // Qt's own items read the style option unconditionally; a blank one that
    // exposes the whole item keeps them from crashing and draws them whole.
    QStyleOptionGraphicsItem option;
    option.exposedRect = item->boundingRect();
    item->paint(painter, &option, nullptr);
    const QList<QGraphicsItem*> children = item->childItems();
    for (QGraphicsItem* child : children)
        paintItems(child, painter);
    painter->restore();
}

} // namespace Utils
} // namespace Pellor

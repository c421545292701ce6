#pragma once

class QGraphicsItem;
class QPainter;

namespace Pellor {
namespace Utils {

/**
    Paints item and all its children, in child order, into painter: each item
    is drawn with the painter's world transform replaced by the item's device
    transform of the transform in force when it is reached, so a child starts
    from the transform its parent set. Hidden children are painted too; the
    painter is restored afterwards. Drag pictures of list entries use it.
*/
void paintItems(QGraphicsItem* item, QPainter* painter);

} // namespace Utils
} // namespace Pellor

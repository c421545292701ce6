/*
 * Keeps definitions out of normal drawing by giving the structure node an empty draw().
 */
#include "svg/tiny/nodes/QSvgDefs.h"

namespace Pellor {

QSvgDefs::QSvgDefs(QSvgNode* parent)
    : QSvgStructureNode(parent)
{
}

void QSvgDefs::draw(QPainter*, QSvgExtraStates&) {}

QSvgNode::Type QSvgDefs::type() const
{
    return DefsType;
}

} // namespace Pellor

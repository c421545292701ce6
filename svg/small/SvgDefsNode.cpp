/*
 * Stays inert in the tree: reads no attributes and draws no children.
 */
#include "svg/small/SvgDefsNode.h"

namespace Pellor {

SvgDefsNode::SvgDefsNode(const QString& id)
    : SvgNode(nullptr, id)
{
}

void SvgDefsNode::fromReader(QXmlStreamReader*, Svg*) {}

void SvgDefsNode::render(QPainter*) {}

} // namespace Pellor

/*
 * Draws the children in stored order between applying and reverting the group's style, so they
 * start from the painter state it sets.
 */
#include "svg/tiny/nodes/QSvgG.h"

namespace Pellor {

QSvgG::QSvgG(QSvgNode* parent)
    : QSvgStructureNode(parent)
{
}

void QSvgG::draw(QPainter* painter, QSvgExtraStates& states)
{
    applyStyle(painter, states);
    for (QSvgNode* child : m_renderers) {
        if (child->shouldDraw())
            child->draw(painter, states);
    }
    revertStyle(painter, states);
}

QSvgNode::Type QSvgG::type() const
{
    return GroupType;
}

} // namespace Pellor

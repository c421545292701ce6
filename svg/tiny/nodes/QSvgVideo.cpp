/*
 * Pairs the style's application with its revert, so drawing leaves nothing behind for the nodes
 * that follow.
 */
#include "svg/tiny/nodes/QSvgVideo.h"

namespace Pellor {

QSvgVideo::QSvgVideo(QSvgNode* parent)
    : QSvgNode(parent)
{
}

void QSvgVideo::draw(QPainter* painter, QSvgExtraStates& states)
{
    applyStyle(painter, states);
    revertStyle(painter, states);
}

QSvgNode::Type QSvgVideo::type() const
{
    return VideoType;
}

} // namespace Pellor

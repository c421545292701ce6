/*
 * Takes the place of an animation element in the node tree; draw() leaves painter and states
 * untouched and logs a debug message.
 */
#include "svg/tiny/nodes/QSvgAnimation.h"

#include "svg/tiny/SvgLog.h"

#include <QDebug>

namespace Pellor {

QSvgAnimation::QSvgAnimation(QSvgNode* parent)
    : QSvgNode(parent)
{
}

void QSvgAnimation::draw(QPainter*, QSvgExtraStates&)
{
    qCDebug(lcSvg, "<animation> no implemented");
}

QSvgNode::Type QSvgAnimation::type() const
{
    return AnimationType;
}

} // namespace Pellor

#include "svg/tiny/nodes/QSvgAnimation.h"

#include <QDebug>

namespace Pellor {

QSvgAnimation::QSvgAnimation(QSvgNode* parent)
    : QSvgNode(parent)
{
}

void QSvgAnimation::draw(QPainter*, QSvgExtraStates&)
{
    qDebug("<animation> no implemented");
}

QSvgNode::Type QSvgAnimation::type() const
{
    return AnimationType;
}

} // namespace Pellor

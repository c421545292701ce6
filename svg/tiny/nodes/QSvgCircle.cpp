/*
 * Takes drawing and bounds from the ellipse and changes only the reported type.
 */
#include "svg/tiny/nodes/QSvgCircle.h"

namespace Pellor {

QSvgCircle::QSvgCircle(QSvgNode* parent, const QRectF& rect)
    : QSvgEllipse(parent, rect)
{
}

QSvgNode::Type QSvgCircle::type() const
{
    return CircleType;
}

} // namespace Pellor

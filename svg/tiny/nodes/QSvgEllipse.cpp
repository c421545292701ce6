/*
 * Fills and strokes the ellipse inscribed in a stored rectangle. bounds() depends on the painter's
 * current pen and transform, so the style must be applied first.
 */
#include "svg/tiny/nodes/QSvgEllipse.h"

#include "svg/tiny/nodes/QSvgShapeDrawing.h"

namespace Pellor {

QSvgEllipse::QSvgEllipse(QSvgNode* parent, const QRectF& rect)
    : QSvgNode(parent)
    , m_bounds(rect)
{
}

void QSvgEllipse::draw(QPainter* painter, QSvgExtraStates& states)
{
    QSvgShapeDrawing::fillAndStroke(this, painter, states, [&] { painter->drawEllipse(m_bounds); });
}

QSvgNode::Type QSvgEllipse::type() const
{
    return EllipseType;
}

QRectF QSvgEllipse::bounds(QPainter* painter, QSvgExtraStates&) const
{
    // The curve itself is mapped, not its rectangle, which keeps the box tight under rotation.
    QPainterPath path;
    path.addEllipse(m_bounds);
    if (QSvgShapeDrawing::hasNoStrokeWidth(painter))
        return painter->transform().map(path).boundingRect();
    return QSvgShapeDrawing::strokedBounds(painter, path);
}

} // namespace Pellor

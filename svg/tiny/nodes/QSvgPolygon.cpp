/*
 * Draws a point list as a closed shape, filled and then stroked, through the helpers shared with
 * other shapes.
 */
#include "svg/tiny/nodes/QSvgPolygon.h"

#include "svg/tiny/nodes/QSvgShapeDrawing.h"

namespace Pellor {

QSvgPolygon::QSvgPolygon(QSvgNode* parent, const QPolygonF& polygon)
    : QSvgNode(parent)
    , m_poly(polygon)
{
}

void QSvgPolygon::draw(QPainter* painter, QSvgExtraStates& states)
{
    // drawPolygon joins the last point to the first itself.
    QSvgShapeDrawing::fillAndStroke(this, painter, states, [&] { painter->drawPolygon(m_poly, states.fillRule); });
}

QSvgNode::Type QSvgPolygon::type() const
{
    return PolygonType;
}

QRectF QSvgPolygon::bounds(QPainter* painter, QSvgExtraStates&) const
{
    return QSvgShapeDrawing::polygonBounds(painter, m_poly);
}

} // namespace Pellor

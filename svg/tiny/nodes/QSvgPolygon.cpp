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
    QSvgShapeDrawing::fillAndStroke(this, painter, states, [&] { painter->drawPolygon(m_poly, states.fillRule); });
}

QSvgNode::Type QSvgPolygon::type() const
{
    return PolygonType;
}

QRectF QSvgPolygon::bounds(QPainter* painter, QSvgExtraStates&) const
{
    if (QSvgShapeDrawing::hasNoStrokeWidth(painter))
        return painter->transform().map(m_poly).boundingRect();
    QPainterPath path;
    path.addPolygon(m_poly);
    return QSvgShapeDrawing::strokedBounds(painter, path);
}

} // namespace Pellor

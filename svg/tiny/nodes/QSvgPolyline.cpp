/*
 * Draws a point list as an open line over an optional closed fill.
 */
#include "svg/tiny/nodes/QSvgPolyline.h"

#include "svg/tiny/nodes/QSvgShapeDrawing.h"

namespace Pellor {

QSvgPolyline::QSvgPolyline(QSvgNode* parent, const QPolygonF& polygon)
    : QSvgNode(parent)
    , m_poly(polygon)
{
}

void QSvgPolyline::draw(QPainter* painter, QSvgExtraStates& states)
{
    applyStyle(painter, states);
    const double oldOpacity = painter->opacity();
    if (painter->brush().style() != Qt::NoBrush) {
        const QPen oldPen = painter->pen();
        // drawPolygon would also stroke the closing edge, so the pen is off for the fill and back
        // before the outline.
        painter->setPen(Qt::NoPen);
        painter->setOpacity(oldOpacity * states.fillOpacity);
        painter->drawPolygon(m_poly, states.fillRule);
        painter->setPen(oldPen);
    }
    if (painter->pen().widthF() != 0) {
        // Starts again from oldOpacity so the two opacities do not multiply: 0.8 with fill 0.5 and
        // stroke 0.25 gives 0.4, then 0.2.
        painter->setOpacity(oldOpacity * states.strokeOpacity);
        painter->drawPolyline(m_poly);
    }
    painter->setOpacity(oldOpacity);
    revertStyle(painter, states);
}

QSvgNode::Type QSvgPolyline::type() const
{
    return PolylineType;
}

QRectF QSvgPolyline::bounds(QPainter* painter, QSvgExtraStates&) const
{
    return QSvgShapeDrawing::polygonBounds(painter, m_poly);
}

} // namespace Pellor

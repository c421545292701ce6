/*
 * Draws a rectangle with square or rounded corners and measures it in device coordinates.
 */
#include "svg/tiny/nodes/QSvgRect.h"

#include "svg/tiny/nodes/QSvgShapeDrawing.h"

namespace Pellor {

QSvgRect::QSvgRect(QSvgNode* parent, const QRectF& rect, int rx, int ry)
    : QSvgNode(parent)
    , m_rect(rect)
    , m_rx(rx)
    , m_ry(ry)
{
}

void QSvgRect::draw(QPainter* painter, QSvgExtraStates& states)
{
    QSvgShapeDrawing::fillAndStroke(this, painter, states, [&] {
        if (m_rx != 0 || m_ry != 0)
            painter->drawRoundedRect(m_rect, m_rx, m_ry, Qt::RelativeSize);
        else
            painter->drawRects(&m_rect, 1);
    });
}

QSvgNode::Type QSvgRect::type() const
{
    return RectType;
}

QRectF QSvgRect::bounds(QPainter* painter, QSvgExtraStates&) const
{
    if (QSvgShapeDrawing::hasNoStrokeWidth(painter))
        return painter->transform().mapRect(m_rect);
    // Rounding is ignored, as it never reaches beyond the square corners. On an untransformed
    // painter, a 10 by 10 rectangle at the origin with stroke width 2 spans -1 to 11.
    QPainterPath path;
    path.addRect(m_rect);
    return QSvgShapeDrawing::strokedBounds(painter, path);
}

} // namespace Pellor

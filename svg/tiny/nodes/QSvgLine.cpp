/*
 * Strokes a single segment and reports its extent in device coordinates. bounds() uses the
 * painter's current pen and transform, so the style must be applied beforehand.
 */
#include "svg/tiny/nodes/QSvgLine.h"

#include "svg/tiny/nodes/QSvgShapeDrawing.h"

namespace Pellor {

QSvgLine::QSvgLine(QSvgNode* parent, const QLineF& line)
    : QSvgNode(parent)
    , m_line(line)
{
}

void QSvgLine::draw(QPainter* painter, QSvgExtraStates& states)
{
    QSvgShapeDrawing::strokeOnly(this, painter, states, [&] { painter->drawLines(&m_line, 1); });
}

QSvgNode::Type QSvgLine::type() const
{
    return LineType;
}

QRectF QSvgLine::bounds(QPainter* painter, QSvgExtraStates&) const
{
    if (QSvgShapeDrawing::hasNoStrokeWidth(painter)) {
        const QPointF p1 = painter->transform().map(m_line.p1());
        const QPointF p2 = painter->transform().map(m_line.p2());
        // End points may come in either order: (10,5) to (2,9) gives width -8, which normalizing
        // turns into x 2, width 8.
        return QRectF(p1, p2).normalized();
    }
    QPainterPath path;
    path.moveTo(m_line.p1());
    path.lineTo(m_line.p2());
    return QSvgShapeDrawing::strokedBounds(painter, path);
}

} // namespace Pellor

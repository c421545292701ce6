/*
 * Strokes a stored path and reports its extent in the painter's device coordinates. bounds() reads
 * the painter's current pen and transform, so the node's style has to be applied before it is
 * called.
 */
#include "svg/tiny/nodes/QSvgArc.h"

#include "svg/tiny/nodes/QSvgShapeDrawing.h"

namespace Pellor {

QSvgArc::QSvgArc(QSvgNode* parent, const QPainterPath& path)
    : QSvgNode(parent)
    , m_path(path)
{
}

void QSvgArc::draw(QPainter* painter, QSvgExtraStates& states)
{
    QSvgShapeDrawing::strokeOnly(this, painter, states, [&] { painter->drawPath(m_path); });
}

QSvgNode::Type QSvgArc::type() const
{
    return ArcType;
}

QRectF QSvgArc::bounds(QPainter* painter, QSvgExtraStates&) const
{
    if (QSvgShapeDrawing::hasNoStrokeWidth(painter))
        return painter->transform().map(m_path).boundingRect();
    return QSvgShapeDrawing::strokedBounds(painter, m_path);
}

} // namespace Pellor

/*
 * Fills and strokes one stored outline and measures it in device coordinates, leaving style
 * handling to QSvgShapeDrawing.
 */
#include "svg/tiny/nodes/QSvgPath.h"

#include "svg/tiny/nodes/QSvgShapeDrawing.h"

namespace Pellor {

QSvgPath::QSvgPath(QSvgNode* parent, const QPainterPath& path)
    : QSvgNode(parent)
    , m_path(path)
{
}

void QSvgPath::draw(QPainter* painter, QSvgExtraStates& states)
{
    QSvgShapeDrawing::fillAndStroke(this, painter, states, [&] {
        // Set inside the callback, so it runs after fillAndStroke has applied the node's style;
        // drawPath takes the rule from the path itself.
        m_path.setFillRule(states.fillRule);
        painter->drawPath(m_path);
    });
}

QSvgNode::Type QSvgPath::type() const
{
    return PathType;
}

QRectF QSvgPath::bounds(QPainter* painter, QSvgExtraStates&) const
{
    if (QSvgShapeDrawing::hasNoStrokeWidth(painter))
        return painter->transform().map(m_path).boundingRect();
    return QSvgShapeDrawing::strokedBounds(painter, m_path);
}

} // namespace Pellor

#pragma once
#include "svg/tiny/nodes/QSvgNode.h"
#include "svg/tiny/style/QSvgExtraStates.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>

namespace Pellor {

/**
    What the shape nodes share: filling and then stroking a shape with two
    calls of the same painter primitive, and measuring a shape's outline.
*/
class QSvgShapeDrawing
{
public:
    /** Applies the node's style, draws the fill without pen and the outline without brush, reverts. */
    template <class DrawShape>
    static void fillAndStroke(const QSvgNode* node, QPainter* painter, QSvgExtraStates& states, DrawShape drawShape)
    {
        node->applyStyle(painter, states);
        const double oldOpacity = painter->opacity();
        const QBrush oldBrush = painter->brush();
        const QPen oldPen = painter->pen();

        painter->setPen(Qt::NoPen);
        painter->setOpacity(oldOpacity * states.fillOpacity);
        drawShape();

        painter->setPen(oldPen);
        if (oldPen.widthF() != 0) {
            painter->setOpacity(oldOpacity * states.strokeOpacity);
            painter->setBrush(Qt::NoBrush);
            drawShape();
            painter->setBrush(oldBrush);
        }
        painter->setOpacity(oldOpacity);
        node->revertStyle(painter, states);
    }

    /** Applies the node's style and draws only the outline (lines and arcs have no inside). */
    template <class DrawShape>
    static void strokeOnly(const QSvgNode* node, QPainter* painter, QSvgExtraStates& states, DrawShape drawShape)
    {
        node->applyStyle(painter, states);
        if (painter->pen().widthF() != 0) {
            const double oldOpacity = painter->opacity();
            painter->setOpacity(oldOpacity * states.strokeOpacity);
            drawShape();
            painter->setOpacity(oldOpacity);
        }
        node->revertStyle(painter, states);
    }

    /** Whether the painter's pen adds nothing to a shape's bounds. */
    static bool hasNoStrokeWidth(QPainter* painter) { return std::abs(QSvgNode::strokeWidth(painter)) <= 1e-12; }

    /** The bounds of the path's outline stroked with the painter's pen width, in device coordinates. */
    static QRectF strokedBounds(QPainter* painter, const QPainterPath& path)
    {
        QPainterPathStroker stroker;
        stroker.setWidth(QSvgNode::strokeWidth(painter));
        return painter->transform().map(stroker.createStroke(path)).boundingRect();
    }

    /** The bounds of a polygon or polyline with the painter's pen, in device coordinates. */
    static QRectF polygonBounds(QPainter* painter, const QPolygonF& polygon)
    {
        if (hasNoStrokeWidth(painter))
            return painter->transform().map(polygon).boundingRect();
        QPainterPath path;
        path.addPolygon(polygon);
        return strokedBounds(painter, path);
    }
};

} // namespace Pellor

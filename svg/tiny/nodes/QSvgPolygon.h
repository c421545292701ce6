/*
 * Keeps corner points as a node that is painted as one closed shape.
 */
#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

#include <QPolygonF>

namespace Pellor {

/** A closed polygon ("polygon"). */
class QSvgPolygon : public QSvgNode
{
public:
    QSvgPolygon(QSvgNode* parent, const QPolygonF& polygon);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    const QPolygonF& polygon() const { return m_poly; }

private:
    // The closing edge needs no repeated point: three points draw a triangle.
    QPolygonF m_poly;
};

} // namespace Pellor

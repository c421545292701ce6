#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

#include <QPolygonF>

namespace Pellor {

/** An open polyline ("polyline"); filled as if closed when there is a brush. */
class QSvgPolyline : public QSvgNode
{
public:
    QSvgPolyline(QSvgNode* parent, const QPolygonF& polygon);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    const QPolygonF& polygon() const { return m_poly; }

private:
    QPolygonF m_poly;
};

} // namespace Pellor

#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

namespace Pellor {

/** An ellipse ("ellipse"), kept as its bounding rectangle. */
class QSvgEllipse : public QSvgNode
{
public:
    QSvgEllipse(QSvgNode* parent, const QRectF& rect);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    const QRectF& rect() const { return m_bounds; }

private:
    QRectF m_bounds;
};

} // namespace Pellor

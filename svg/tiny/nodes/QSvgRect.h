#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

namespace Pellor {

/**
    A rectangle ("rect"). Its corner radii are percentages of half its width
    and height, as QPainter's relative rounded rectangles take them; 0 and 0
    give square corners.
*/
class QSvgRect : public QSvgNode
{
public:
    QSvgRect(QSvgNode* parent, const QRectF& rect, int rx = 0, int ry = 0);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    const QRectF& rect() const { return m_rect; }
    int rx() const { return m_rx; }
    int ry() const { return m_ry; }

private:
    QRectF m_rect;
    int m_rx;
    int m_ry;
};

} // namespace Pellor

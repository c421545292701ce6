#pragma once
#include "svg/small/SvgNode.h"

#include <QRectF>

namespace Pellor {

/** A "circle" or "ellipse" element, kept as its bounding rectangle. */
class SvgEllipse : public SvgNode
{
    Q_OBJECT

public:
    SvgEllipse(SvgNode* parent, const QString& id);

    void fromReader(QXmlStreamReader* reader, Svg* document) override;
    void _render(QPainter* painter) override;

    const QRectF& rect() const { return m_rect; }

private:
    QRectF m_rect {0, 0, 0, 0};
};

} // namespace Pellor

/*
 * Declares the rectangle node, which adds its own geometry to what SvgNode reads and draws.
 */
#pragma once
#include "svg/small/SvgNode.h"

#include <QRectF>

namespace Pellor {

/** A "rect" element, square-cornered. */
class SvgRect : public SvgNode
{
    Q_OBJECT

public:
    SvgRect(SvgNode* parent, const QString& id);

    void fromReader(QXmlStreamReader* reader, Svg* document) override;
    void _render(QPainter* painter) override;

    const QRectF& rect() const { return m_rect; }

private:
    // Empty until fromReader() has run.
    QRectF m_rect {0, 0, 0, 0};
};

} // namespace Pellor

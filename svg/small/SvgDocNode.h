#pragma once
#include "svg/small/SvgNode.h"

#include <QRectF>
#include <QSizeF>

namespace Pellor {

/** An "svg" element: the document's root, drawn with its view box stretched over a size. */
class SvgDocNode : public SvgNode
{
    Q_OBJECT

public:
    SvgDocNode(SvgNode* parent, const QString& id);

    void fromReader(QXmlStreamReader* reader, Svg* document) override;

    using SvgNode::render;
    /** Draws the subtree scaled from the view box's width and height to the size. */
    virtual void render(QPainter* painter, const QSizeF& size);

    const QRectF& viewBox() const { return m_viewBox; }

private:
    QRectF m_viewBox {0, 0, 256, 256};
};

} // namespace Pellor

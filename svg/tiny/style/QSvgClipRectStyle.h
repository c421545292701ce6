#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QRectF>

namespace Pellor {

/**
    A clip rectangle in the document's size units (the pixels of its width and
    height), scaled to view-box units when applied. Only the per-node
    overrides make one. Its apply saves the whole painter state and its revert
    restores it.
*/
class QSvgClipRectStyle : public QSvgStyleProperty
{
public:
    QSvgClipRectStyle();

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    virtual void setRect(const QRectF& rect);
    virtual QRectF rect() const;

private:
    QRectF m_rect;
};

} // namespace Pellor

/*
 * Draws a whole raster image stretched into a target rectangle, under the node's style.
 */
#include "svg/tiny/nodes/QSvgImage.h"

#include <QPainter>

namespace Pellor {

QSvgImage::QSvgImage(QSvgNode* parent, const QImage& image, const QRect& bounds)
    : QSvgNode(parent)
    , m_image(image)
    , m_bounds(bounds)
{
    // Each side is filled in separately, without keeping proportions: a target of 0 by 50 for a
    // 200 by 100 image becomes 200 by 50.
    if (m_bounds.width() == 0)
        m_bounds.setWidth(m_image.width());
    if (m_bounds.height() == 0)
        m_bounds.setHeight(m_image.height());
}

void QSvgImage::draw(QPainter* painter, QSvgExtraStates& states)
{
    applyStyle(painter, states);
    painter->drawImage(QRectF(m_bounds), m_image, QRectF(m_image.rect()));
    revertStyle(painter, states);
}

QSvgNode::Type QSvgImage::type() const
{
    return ImageType;
}

QRectF QSvgImage::bounds(QPainter* painter, QSvgExtraStates&) const
{
    return painter->transform().mapRect(m_bounds);
}

} // namespace Pellor

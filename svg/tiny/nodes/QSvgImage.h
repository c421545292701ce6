#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

#include <QImage>
#include <QRect>

namespace Pellor {

/** A raster image ("image") drawn into its target rectangle. */
class QSvgImage : public QSvgNode
{
public:
    /** A target with zero width or height takes the image's. */
    QSvgImage(QSvgNode* parent, const QImage& image, const QRect& bounds);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    const QImage& image() const { return m_image; }
    const QRect& targetRect() const { return m_bounds; }

private:
    QImage m_image;
    QRect m_bounds;
};

} // namespace Pellor

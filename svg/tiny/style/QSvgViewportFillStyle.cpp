/*
 * Swaps the painter's brush for the viewport brush and restores the saved one on revert.
 */
#include "svg/tiny/style/QSvgViewportFillStyle.h"

#include <QPainter>

namespace Pellor {

QSvgViewportFillStyle::QSvgViewportFillStyle(const QBrush& brush)
    : m_viewportFill(brush)
{
}

void QSvgViewportFillStyle::apply(QPainter* painter, const QSvgNode*, QSvgExtraStates&)
{
    // There is one slot, so applying twice before a revert loses the original brush.
    m_oldFill = painter->brush();
    painter->setBrush(m_viewportFill);
}

void QSvgViewportFillStyle::revert(QPainter* painter, QSvgExtraStates&)
{
    painter->setBrush(m_oldFill);
}

QSvgStyleProperty::Type QSvgViewportFillStyle::type() const
{
    return ViewportFill;
}

} // namespace Pellor

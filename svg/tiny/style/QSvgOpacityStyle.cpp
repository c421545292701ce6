/*
 * Multiplies its factor into the painter's opacity, so 0.5 under an inherited 0.5 gives 0.25;
 * revert restores the saved value, which also works for a factor of 0.
 */
#include "svg/tiny/style/QSvgOpacityStyle.h"

#include <QPainter>

namespace Pellor {

QSvgOpacityStyle::QSvgOpacityStyle(double opacity)
    : m_opacity(opacity)
{
}

void QSvgOpacityStyle::apply(QPainter* painter, const QSvgNode*, QSvgExtraStates&)
{
    m_oldOpacity = painter->opacity();
    painter->setOpacity(m_opacity * m_oldOpacity);
}

void QSvgOpacityStyle::revert(QPainter* painter, QSvgExtraStates&)
{
    painter->setOpacity(m_oldOpacity);
}

QSvgStyleProperty::Type QSvgOpacityStyle::type() const
{
    return Opacity;
}

} // namespace Pellor

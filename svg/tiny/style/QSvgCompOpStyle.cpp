/*
 * Swaps the painter's composition mode in apply and restores the one it found in revert, so each
 * apply needs its revert before the next.
 */
#include "svg/tiny/style/QSvgCompOpStyle.h"

namespace Pellor {

QSvgCompOpStyle::QSvgCompOpStyle(QPainter::CompositionMode mode)
    : m_mode(mode)
{
}

void QSvgCompOpStyle::apply(QPainter* painter, const QSvgNode*, QSvgExtraStates&)
{
    m_oldMode = painter->compositionMode();
    painter->setCompositionMode(m_mode);
}

void QSvgCompOpStyle::revert(QPainter* painter, QSvgExtraStates&)
{
    painter->setCompositionMode(m_oldMode);
}

QSvgStyleProperty::Type QSvgCompOpStyle::type() const
{
    return CompOp;
}

} // namespace Pellor

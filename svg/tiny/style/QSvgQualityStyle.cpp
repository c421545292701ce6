/*
 * Stores a hint and reports its type; apply and revert are empty, so drawing is left unchanged.
 */
#include "svg/tiny/style/QSvgQualityStyle.h"

namespace Pellor {

QSvgQualityStyle::QSvgQualityStyle(int color)
    : m_quality(color)
{
}

void QSvgQualityStyle::apply(QPainter*, const QSvgNode*, QSvgExtraStates&) {}

void QSvgQualityStyle::revert(QPainter*, QSvgExtraStates&) {}

QSvgStyleProperty::Type QSvgQualityStyle::type() const
{
    return Quality;
}

} // namespace Pellor

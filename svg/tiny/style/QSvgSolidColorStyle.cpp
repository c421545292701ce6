/*
 * Builds a solid brush from the stored colour on each call, without consulting the painter or the
 * states.
 */
#include "svg/tiny/style/QSvgSolidColorStyle.h"

namespace Pellor {

QSvgSolidColorStyle::QSvgSolidColorStyle(const QColor& color)
    : m_solidColor(color)
{
}

QSvgStyleProperty::Type QSvgSolidColorStyle::type() const
{
    return SolidColor;
}

QBrush QSvgSolidColorStyle::brush(QPainter*, QSvgExtraStates&)
{
    return QBrush(m_solidColor);
}

} // namespace Pellor

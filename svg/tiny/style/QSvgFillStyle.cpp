/*
 * Puts a node's fill into the painter's brush and its rule and opacity into the extra states, then
 * takes them back out. The setters raise flags that both apply and revert consult, so no setter
 * may run between the two: revert would restore by different flags than apply used.
 */
#include "svg/tiny/style/QSvgFillStyle.h"

#include "svg/tiny/style/QSvgExtraStates.h"
#include "svg/tiny/style/QSvgFillStyleProperty.h"

#include <QPainter>

namespace Pellor {

QSvgFillStyle::QSvgFillStyle() = default;

void QSvgFillStyle::apply(QPainter* painter, const QSvgNode*, QSvgExtraStates& states)
{
    m_oldFill = painter->brush();
    m_oldFillRule = states.fillRule;
    m_oldFillOpacity = states.fillOpacity;

    if (m_fillRuleSet)
        states.fillRule = m_fillRule;
    // A paint wins over the plain brush, and its brush is built anew for each apply.
    if (m_fillSet)
        painter->setBrush(m_style != nullptr ? m_style->brush(painter, states) : m_fill);
    if (m_fillOpacitySet)
        states.fillOpacity = m_fillOpacity;
}

void QSvgFillStyle::revert(QPainter* painter, QSvgExtraStates& states)
{
    if (m_fillOpacitySet)
        states.fillOpacity = m_oldFillOpacity;
    if (m_fillSet)
        painter->setBrush(m_oldFill);
    if (m_fillRuleSet)
        states.fillRule = m_oldFillRule;
}

QSvgStyleProperty::Type QSvgFillStyle::type() const
{
    return Fill;
}

void QSvgFillStyle::setFillRule(Qt::FillRule fillRule)
{
    m_fillRule = fillRule;
    m_fillRuleSet = true;
}

void QSvgFillStyle::setFillOpacity(double opacity)
{
    m_fillOpacity = opacity;
    m_fillOpacitySet = true;
}

void QSvgFillStyle::setFillStyle(QSvgFillStyleProperty* style)
{
    m_style = style;
    m_fillSet = true;
}

void QSvgFillStyle::setBrush(const QBrush& brush)
{
    m_fill = brush;
    // Must be cleared, because apply would otherwise prefer the old paint to this brush.
    m_style = nullptr;
    m_fillSet = true;
}

} // namespace Pellor

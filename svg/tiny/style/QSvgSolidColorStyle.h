#pragma once
#include "svg/tiny/style/QSvgFillStyleProperty.h"

#include <QColor>

namespace Pellor {

/** A colour that fills and strokes paint with (the "solidColor" paint server). */
class QSvgSolidColorStyle : public QSvgFillStyleProperty
{
public:
    explicit QSvgSolidColorStyle(const QColor& color);

    Type type() const override;
    QBrush brush(QPainter* painter, QSvgExtraStates& states) override;

    const QColor& qcolor() const { return m_solidColor; }

private:
    QColor m_solidColor;
};

} // namespace Pellor

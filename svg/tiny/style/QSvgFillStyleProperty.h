#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QBrush>

namespace Pellor {

/**
    A paint (a solid colour or a gradient) that fills and strokes refer to.
    It changes nothing by itself when applied.
*/
class QSvgFillStyleProperty : public QSvgStyleProperty
{
public:
    void apply(QPainter*, const QSvgNode*, QSvgExtraStates&) override {}
    void revert(QPainter*, QSvgExtraStates&) override {}

    /** The brush to paint with. */
    virtual QBrush brush(QPainter* painter, QSvgExtraStates& states) = 0;
};

} // namespace Pellor

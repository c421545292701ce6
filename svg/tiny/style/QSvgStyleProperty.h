#pragma once
#include "svg/tiny/style/QSvgRefCounted.h"

class QPainter;

namespace Pellor {

class QSvgExtraStates;
class QSvgNode;

/**
    One style of an SVG node (a fill, a stroke, a transform, ...). Applied to
    the painter and the extra states before the node draws, reverted after it,
    so that children inherit it and siblings do not see it.
*/
class QSvgStyleProperty : public QSvgRefCounted
{
public:
    /** The kinds of style, in the order of their numbers. */
    enum Type
    {
        Quality = 0,
        Fill = 1,
        ViewportFill = 2,
        Font = 3,
        Stroke = 4,
        SolidColor = 5,
        Gradient = 6,
        Transform = 7,
        AnimateTransform = 8,
        AnimateColor = 9,
        Opacity = 10,
        CompOp = 11,
        ClipRect = 12
    };

    ~QSvgStyleProperty() override = default;

    /** Changes the painter and the states for the node about to draw, remembering what it changed. */
    virtual void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) = 0;
    /** Puts back what the last apply changed. */
    virtual void revert(QPainter* painter, QSvgExtraStates& states) = 0;
    virtual Type type() const = 0;
};

} // namespace Pellor

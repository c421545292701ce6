#pragma once
#include "svg/tiny/style/QSvgAnimateColor.h"
#include "svg/tiny/style/QSvgAnimateTransform.h"
#include "svg/tiny/style/QSvgClipRectStyle.h"
#include "svg/tiny/style/QSvgCompOpStyle.h"
#include "svg/tiny/style/QSvgFillStyle.h"
#include "svg/tiny/style/QSvgFontStyle.h"
#include "svg/tiny/style/QSvgGradientStyle.h"
#include "svg/tiny/style/QSvgOpacityStyle.h"
#include "svg/tiny/style/QSvgQualityStyle.h"
#include "svg/tiny/style/QSvgRefCounter.h"
#include "svg/tiny/style/QSvgSolidColorStyle.h"
#include "svg/tiny/style/QSvgStrokeStyle.h"
#include "svg/tiny/style/QSvgTransformStyle.h"
#include "svg/tiny/style/QSvgViewportFillStyle.h"

#include <QVector>

namespace Pellor {

/**
    The style bundle of one node: at most one property of each kind (a list of
    animate transforms), applied in a fixed order before the node draws and
    reverted after it.
*/
class QSvgStyle
{
public:
    QSvgStyle() = default;
    ~QSvgStyle() = default;

    QSvgStyle(const QSvgStyle&) = delete;
    QSvgStyle& operator=(const QSvgStyle&) = delete;

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states);
    void revert(QPainter* painter, QSvgExtraStates& states);

    QSvgRefCounter<QSvgQualityStyle> quality;
    QSvgRefCounter<QSvgFillStyle> fill;
    QSvgRefCounter<QSvgViewportFillStyle> viewportFill;
    QSvgRefCounter<QSvgFontStyle> font;
    QSvgRefCounter<QSvgStrokeStyle> stroke;
    QSvgRefCounter<QSvgSolidColorStyle> solidColor;
    QSvgRefCounter<QSvgGradientStyle> gradient;
    QSvgRefCounter<QSvgTransformStyle> transform;
    QSvgRefCounter<QSvgAnimateColor> animateColor;
    QVector<QSvgRefCounter<QSvgAnimateTransform>> animateTransforms;
    QSvgRefCounter<QSvgOpacityStyle> opacity;
    QSvgRefCounter<QSvgCompOpStyle> compop;
    QSvgRefCounter<QSvgClipRectStyle> clipRect;
};

} // namespace Pellor

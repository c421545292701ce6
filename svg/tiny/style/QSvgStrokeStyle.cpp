/*
 * Merges a node's stroke settings into the painter's pen for a draw. The setters collect values in
 * a pen of their own, each with a flag, and apply copies just the flagged ones over the inherited
 * pen, so the rest is inherited. QPen measures dashes and dash offset in pen widths, while the
 * offset in the extra states is in user units, so much of the work is converting between the two.
 * The revert restores the saved pen and states whole.
 */
#include "svg/tiny/style/QSvgStrokeStyle.h"

#include "svg/tiny/style/QSvgExtraStates.h"
#include "svg/tiny/style/QSvgFillStyleProperty.h"

#include <QPainter>

namespace Pellor {

namespace {

// QPen draws a width of 0 as one pixel; counting it as 1 also keeps the divisions by width valid.
double widthOrOne(double width)
{
    return width == 0.0 ? 1.0 : width;
}

bool isDashed(const QPen& pen)
{
    return pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen;
}

} // namespace

QSvgStrokeStyle::QSvgStrokeStyle() = default;

// The copy shares the same paint. The saved pen is left out, as apply overwrites it before revert
// reads it.
QSvgStrokeStyle::QSvgStrokeStyle(const QSvgStrokeStyle* other)
    : m_stroke(other->m_stroke)
    , m_strokeOpacity(other->m_strokeOpacity)
    , m_oldStrokeOpacity(other->m_oldStrokeOpacity)
    , m_strokeDashOffset(other->m_strokeDashOffset)
    , m_oldStrokeDashOffset(other->m_oldStrokeDashOffset)
    , m_style(other->m_style)
    , m_gradientId(other->m_gradientId)
    , m_gradientResolved(other->m_gradientResolved)
    , m_vectorEffect(other->m_vectorEffect)
    , m_oldVectorEffect(other->m_oldVectorEffect)
    , m_strokeSet(other->m_strokeSet)
    , m_strokeDashArraySet(other->m_strokeDashArraySet)
    , m_strokeDashOffsetSet(other->m_strokeDashOffsetSet)
    , m_strokeLineCapSet(other->m_strokeLineCapSet)
    , m_strokeLineJoinSet(other->m_strokeLineJoinSet)
    , m_strokeMiterLimitSet(other->m_strokeMiterLimitSet)
    , m_strokeOpacitySet(other->m_strokeOpacitySet)
    , m_strokeWidthSet(other->m_strokeWidthSet)
    , m_vectorEffectSet(other->m_vectorEffectSet)
{
}

void QSvgStrokeStyle::apply(QPainter* painter, const QSvgNode*, QSvgExtraStates& states)
{
    m_oldStroke = painter->pen();
    m_oldStrokeOpacity = states.strokeOpacity;
    m_oldStrokeDashOffset = states.strokeDashOffset;
    m_oldVectorEffect = states.vectorEffect;

    QPen pen = painter->pen();
    // Must be read before the new width is set below, as the dash conversions need the inherited
    // one.
    const double oldWidth = widthOrOne(pen.widthF());
    const double width = widthOrOne(m_stroke.widthF());
    const double scale = oldWidth / width;

    if (m_strokeOpacitySet)
        states.strokeOpacity = m_strokeOpacity;
    if (m_vectorEffectSet)
        states.vectorEffect = m_vectorEffect;

    if (m_strokeSet)
        pen.setBrush(m_style != nullptr ? m_style->brush(painter, states) : m_stroke.brush());
    if (m_strokeWidthSet)
        pen.setWidthF(m_stroke.widthF());

    bool applyDashOffset = false;
    if (m_strokeDashOffsetSet) {
        // Stored even if this stroke is solid, since a nested stroke with its own dashes reads it
        // from the states.
        states.strokeDashOffset = m_strokeDashOffset;
        applyDashOffset = true;
    }

    if (m_strokeDashArraySet) {
        // A solid pen with the dash flag set comes from setDashArrayNone and removes inherited
        // dashes.
        if (m_stroke.style() == Qt::SolidLine) {
            pen.setStyle(Qt::SolidLine);
        } else if (m_strokeWidthSet || oldWidth == 1.0) {
            // No conversion is needed: the pattern was either divided by its own width in
            // setDashArray, or the width is 1.
            pen.setDashPattern(m_stroke.dashPattern());
            applyDashOffset = true;
        } else {
            // Dashes are kept in pen widths: move them to the inherited width.
            QVector<qreal> dashes = m_stroke.dashPattern();
            // For example, a dash of 8 units under an inherited width of 2 becomes 4 pen widths.
            for (qreal& dash : dashes)
                dash /= oldWidth;
            pen.setDashPattern(dashes);
            applyDashOffset = true;
        }
    } else if (m_strokeWidthSet && isDashed(pen) && scale != 1.0) {
        // An inherited dash pattern keeps its length in user units under the new width.
        QVector<qreal> dashes = pen.dashPattern();
        // Going from width 2 to 4 makes the scale 0.5: a dash of 3 widths becomes 1.5, which is 6
        // units both times.
        for (qreal& dash : dashes)
            dash *= scale;
        pen.setDashPattern(dashes);
        applyDashOffset = true;
    }

    if (m_strokeLineCapSet)
        pen.setCapStyle(m_stroke.capStyle());
    if (m_strokeLineJoinSet)
        pen.setJoinStyle(m_stroke.joinStyle());
    if (m_strokeMiterLimitSet)
        pen.setMiterLimit(m_stroke.miterLimit());

    // Must follow the width change, since the offset is divided by the final width: 6 units at
    // width 3 give 2. Solid pens are skipped because setting a dash offset would turn them into
    // custom dashed ones.
    if (applyDashOffset && pen.style() != Qt::SolidLine)
        pen.setDashOffset(states.strokeDashOffset / widthOrOne(pen.widthF()));

    // Set on each apply, from this style's value or the inherited one, so that the pen agrees with
    // the states.
    pen.setCosmetic(states.vectorEffect);
    painter->setPen(pen);
}

void QSvgStrokeStyle::revert(QPainter* painter, QSvgExtraStates& states)
{
    painter->setPen(m_oldStroke);
    states.strokeOpacity = m_oldStrokeOpacity;
    states.strokeDashOffset = m_oldStrokeDashOffset;
    states.vectorEffect = m_oldVectorEffect;
}

QSvgStyleProperty::Type QSvgStrokeStyle::type() const
{
    return Stroke;
}

void QSvgStrokeStyle::setStroke(const QBrush& brush)
{
    m_stroke.setBrush(brush);
    m_style = nullptr;
    m_strokeSet = true;
}

void QSvgStrokeStyle::setStyleProperty(QSvgFillStyleProperty* style)
{
    m_style = style;
    m_strokeSet = true;
}

void QSvgStrokeStyle::setWidth(double width)
{
    m_stroke.setWidthF(width);
    m_strokeWidthSet = true;
}

void QSvgStrokeStyle::setDashArray(const QVector<double>& dashes)
{
    const double width = m_stroke.widthF();
    QVector<qreal> pattern(dashes.begin(), dashes.end());
    // The width must be set before the dashes: at width 4, dashes of 8 and 4 are stored as 2 and
    // 1. Without a width they stay in user units, and apply divides them by the inherited width.
    if (m_strokeWidthSet && width != 0.0 && width != 1.0) {
        for (qreal& dash : pattern)
            dash /= width;
    }
    m_stroke.setDashPattern(pattern);
    m_strokeDashArraySet = true;
}

void QSvgStrokeStyle::setDashArrayNone()
{
    m_stroke.setStyle(Qt::SolidLine);
    m_strokeDashArraySet = true;
}

void QSvgStrokeStyle::setDashOffset(double offset)
{
    m_strokeDashOffset = offset;
    m_strokeDashOffsetSet = true;
}

void QSvgStrokeStyle::setLineCap(Qt::PenCapStyle cap)
{
    m_stroke.setCapStyle(cap);
    m_strokeLineCapSet = true;
}

void QSvgStrokeStyle::setLineJoin(Qt::PenJoinStyle join)
{
    m_stroke.setJoinStyle(join);
    m_strokeLineJoinSet = true;
}

void QSvgStrokeStyle::setMiterLimit(double limit)
{
    m_stroke.setMiterLimit(limit);
    m_strokeMiterLimitSet = true;
}

void QSvgStrokeStyle::setOpacity(double opacity)
{
    m_strokeOpacity = opacity;
    m_strokeOpacitySet = true;
}

void QSvgStrokeStyle::setVectorEffect(bool nonScalingStroke)
{
    m_vectorEffect = nonScalingStroke;
    m_vectorEffectSet = true;
}

} // namespace Pellor

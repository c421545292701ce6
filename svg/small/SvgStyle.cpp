/*
 * Stores an element's paint attributes and turns them into a pen and a brush. Text comes from XML
 * attributes through fromReader() or from CSS through fromCss(), and applyValue() converts it to
 * the stored type. Values are read back through _attribute(), which searches the node, its
 * ancestors and the shared styles, and through typed getters that give a neutral value when
 * nothing fits. apply() repeats that search on each draw. The style keeps pointers to its node and
 * the shared styles, which must stay alive while it is used.
 */
#include "svg/small/SvgStyle.h"

#include "svg/small/Svg.h"
#include "svg/small/SvgNode.h"
#include "svg/small/SvgStyleCollection.h"

#include <QGradient>
#include <QPainter>
#include <QPen>
#include <QXmlStreamReader>

#include <cmath>

namespace Pellor {

namespace {

// Entry i must name Attribute(i), since fromReader() and attributeFromName() cast the index.
const char* const attributeNames[SvgStyle::AttributeCount] = {"stroke",          "stroke-width",   "stroke-linecap",
                                                              "stroke-linejoin", "stroke-opacity", "fill",
                                                              "fill-opacity",    "fill-rule"};

// Opacities are read as Qt reads floats; only finite numbers count.
bool readOpacity(const QString& text, float& value)
{
    bool ok = false;
    value = text.toFloat(&ok);
    return ok && std::isfinite(value);
}

// Alpha in range: QColor refuses (and warns on every draw about) anything else.
qreal alphaOf(float opacity)
{
    return qBound(0.0, qreal(opacity), 1.0);
}

} // namespace

SvgStyle::SvgStyle() = default;

void SvgStyle::clearAttribute(Attribute attribute)
{
    // An invalid QVariant marks an attribute as unset, and _attribute() looks further when it
    // meets one.
    m_attributes[attribute] = QVariant();
}

void SvgStyle::setAttribute(Attribute attribute, const QVariant& value)
{
    m_attributes[attribute] = value;
}

bool SvgStyle::fromReader(QXmlStreamReader* reader, SvgNode* node, Svg* document)
{
    SvgStyleCollection* collection = document->styleCollection();
    m_node = node;
    m_defaultStyle = collection->defaultStyle();
    // The node's type, class and id must be set by now: the shared styles are picked here and do
    // not follow later changes to the node.
    if (node != nullptr) {
        m_tagStyle = collection->tagStyle(node->type());
        m_classStyle = collection->classStyle(node->classId());
        m_idStyle = collection->idStyle(node->id());
    }
    const QXmlStreamAttributes attributes = reader->attributes();
    // A colour, cap, join or opacity that is not understood leaves the attribute as it was, and
    // the read still returns true.
    for (int i = 0; i < AttributeCount; ++i) {
        const QString value = attributes.value(QLatin1String(attributeNames[i])).toString();
        if (i == FillRule)
            setAttribute(FillRule, value == QLatin1String("evenodd") ? int(Qt::OddEvenFill) : int(Qt::WindingFill));
        else if (!value.isEmpty())
            applyValue(Attribute(i), value);
    }
    return true;
}

bool SvgStyle::fromCss(const QString& declarations, Svg* document)
{
    enum State
    {
        BeforeName,
        InName,
        AfterName,
        InValue
    };
    // "fill: red; stroke:blue" merges fill with "red" at the semicolon and stroke with "blue"
    // after the loop, so the last declaration needs no semicolon.
    State state = BeforeName;
    QString name;
    QString value;
    for (const QChar c : declarations) {
        switch (state) {
        case BeforeName:
            if (!c.isSpace()) {
                name.append(c);
                state = InName;
            }
            break;
        case InName:
            if (c == QLatin1Char(':'))
                state = InValue;
            else if (c.isSpace())
                state = AfterName;
            else
                name.append(c);
            break;
        // Text such as "fill red" ends the read with false; declarations merged before it stay.
        case AfterName:
            if (c == QLatin1Char(':'))
                state = InValue;
            else if (!c.isSpace())
                return false;
            break;
        case InValue:
            if (c == QLatin1Char(';')) {
                // The result is not checked, so an unknown property does not stop those after it.
                mergeCssAttribute(name, value.trimmed(), document);
                name.clear();
                value.clear();
                state = BeforeName;
            } else {
                value.append(c);
            }
            break;
        }
    }
    if (!name.isEmpty() && !value.isEmpty())
        mergeCssAttribute(name, value.trimmed(), document);
    return true;
}

bool SvgStyle::mergeCssAttribute(const QString& name, const QString& value, Svg*)
{
    Attribute attribute;
    if (!attributeFromName(name, attribute))
        return false;
    return applyValue(attribute, value);
}

// The stored type must suit the getter apply() uses: QColor for the stroke, QBrush for the fill,
// float for width and opacities, int for cap and join. False means the value was not understood
// and the stored one is untouched.
bool SvgStyle::applyValue(Attribute attribute, const QString& value)
{
    switch (attribute) {
    case Stroke: {
        if (value == QLatin1String("none")) {
            clearAttribute(Stroke);
            return true;
        }
        QColor colour;
        colour.setNamedColor(value);
        if (!colour.isValid())
            return false;
        setAttribute(Stroke, colour);
        return true;
    }
    // "2px" is stored as 2; text that is no number is stored as 0.
    case StrokeWidth: setAttribute(StrokeWidth, QVariant::fromValue(Svg::parseCoord(value))); return true;
    case StrokeLineCap:
        if (value == QLatin1String("round"))
            setAttribute(StrokeLineCap, int(Qt::RoundCap));
        else if (value == QLatin1String("square"))
            setAttribute(StrokeLineCap, int(Qt::SquareCap));
        else if (value == QLatin1String("butt"))
            setAttribute(StrokeLineCap, int(Qt::FlatCap));
        else
            return false;
        return true;
    case StrokeLineJoin:
        if (value == QLatin1String("miter"))
            setAttribute(StrokeLineJoin, int(Qt::SvgMiterJoin));
        else if (value == QLatin1String("round"))
            setAttribute(StrokeLineJoin, int(Qt::RoundJoin));
        else if (value == QLatin1String("bevel"))
            setAttribute(StrokeLineJoin, int(Qt::BevelJoin));
        else
            return false;
        return true;
    case StrokeOpacity:
    case FillOpacity: {
        float opacity = 0;
        if (!readOpacity(value, opacity))
            return false;
        // Kept as read, without a range check; apply() draws 1.5 like 1.
        setAttribute(attribute, QVariant::fromValue(opacity));
        return true;
    }
    case Fill: {
        if (value == QLatin1String("none")) {
            clearAttribute(Fill);
            return true;
        }
        // Gradient and pattern references are not supported.
        if (value.startsWith(QLatin1String("url")))
            return false;
        QColor colour;
        colour.setNamedColor(value);
        if (!colour.isValid())
            return false;
        setAttribute(Fill, QBrush(colour, Qt::SolidPattern));
        return true;
    }
    case FillRule:
        setAttribute(FillRule, value == QLatin1String("evenodd") ? int(Qt::OddEvenFill) : int(Qt::WindingFill));
        return true;
    case AttributeCount: break;
    }
    return false;
}

bool SvgStyle::attributeFromName(const QString& name, Attribute& attribute)
{
    for (int i = 0; i < AttributeCount; ++i) {
        if (name == QLatin1String(attributeNames[i])) {
            attribute = Attribute(i);
            return true;
        }
    }
    return false;
}

// The first valid value wins: the style's own, the nearest ancestor's own, then the id, class, tag
// and default styles. A node without a stroke inside a "g" with a red one thus gets red, even if
// its class style names another colour. With forDescendant set the shared styles are left out.
QVariant SvgStyle::_attribute(Attribute attribute, bool forDescendant) const
{
    if (m_attributes[attribute].isValid())
        return m_attributes[attribute];
    // The nearest ancestor's own value; walked, not recursed, as trees may be deep.
    for (const SvgNode* ancestor = m_node != nullptr ? m_node->parent() : nullptr; ancestor != nullptr;
         ancestor = ancestor->parent()) {
        const QVariant& own = ancestor->style()->ownAttribute(attribute);
        if (own.isValid())
            return own;
    }
    if (!forDescendant) {
        for (const SvgStyle* shared : {m_idStyle, m_classStyle, m_tagStyle, m_defaultStyle}) {
            if (shared != nullptr) {
                const QVariant value = shared->_attribute(attribute, false);
                if (value.isValid())
                    return value;
            }
        }
    }
    return QVariant();
}

// The type must match exactly; anything else gives an invalid QColor, which apply() takes as no
// stroke.
template <>
QColor SvgStyle::attribute<QColor>(Attribute attribute, bool forDescendant) const
{
    const QVariant value = _attribute(attribute, forDescendant);
    return value.userType() == QMetaType::QColor ? value.value<QColor>() : QColor();
}

// An attribute found nowhere reads as 0, so with no opacity set at any level the paint is fully
// transparent.
template <>
float SvgStyle::attribute<float>(Attribute attribute, bool forDescendant) const
{
    const QVariant value = _attribute(attribute, forDescendant);
    return value.canConvert<float>() ? value.value<float>() : 0.0f;
}

// The fallback 0 equals Qt::FlatCap for caps and Qt::MiterJoin for joins.
template <>
int SvgStyle::attribute<int>(Attribute attribute, bool forDescendant) const
{
    const QVariant value = _attribute(attribute, forDescendant);
    return value.canConvert<int>() ? value.value<int>() : 0;
}

// The fallback QBrush has the style Qt::NoBrush, so a shape without a fill stays unpainted inside.
template <>
QBrush SvgStyle::attribute<QBrush>(Attribute attribute, bool forDescendant) const
{
    const QVariant value = _attribute(attribute, forDescendant);
    return value.userType() == QMetaType::QBrush ? value.value<QBrush>() : QBrush();
}

// Sets both pen and brush anew, so inheritance comes from _attribute() and not from what the
// painter held before.
void SvgStyle::apply(QPainter* painter) const
{
    QPen pen(Qt::NoPen);
    QColor strokeColour = attribute<QColor>(Stroke, false);
    const float strokeOpacity = attribute<float>(StrokeOpacity, false);
    // Truncated below: 1.9 draws as 1, and 0.7 becomes 0, which QPen draws as a cosmetic one-pixel
    // line.
    const float strokeWidth = attribute<float>(StrokeWidth, false);
    const int lineCap = attribute<int>(StrokeLineCap, false);
    const int lineJoin = attribute<int>(StrokeLineJoin, false);
    QBrush brush = attribute<QBrush>(Fill, false);
    const float fillOpacity = attribute<float>(FillOpacity, false);

    // Without a valid colour the pen stays Qt::NoPen, and the width, cap and join set below have
    // no effect.
    if (strokeColour.isValid())
        pen.setStyle(Qt::SolidLine);
    strokeColour.setAlphaF(alphaOf(strokeOpacity));
    pen.setColor(strokeColour);
    // Whole pixels only, truncated; bounded to what QPen takes.
    pen.setWidth(int(std::trunc(qBound(0.0f, strokeWidth, 32767.0f))));
    pen.setCapStyle(Qt::PenCapStyle(lineCap));
    pen.setJoinStyle(Qt::PenJoinStyle(lineJoin));

    // At 1 or more the brush is used as it is; a texture has no single colour to fade.
    if (fillOpacity < 1.0f && brush.style() != Qt::TexturePattern) {
        const QGradient* gradient = brush.gradient();
        if (gradient != nullptr
            && (gradient->type() == QGradient::LinearGradient || gradient->type() == QGradient::RadialGradient)) {
            QGradient faded = *gradient;
            QGradientStops stops = faded.stops();
            // Multiplies each stop's own alpha, so differences between stops remain: alpha 0.5 at
            // fill opacity 0.5 becomes 0.25.
            for (QGradientStop& stop : stops)
                stop.second.setAlphaF(alphaOf(float(stop.second.alphaF() * fillOpacity)));
            faded.setStops(stops);
            brush = QBrush(faded);
        } else {
            // A plain colour takes the opacity as its alpha; a brush with style Qt::NoBrush keeps
            // that style.
            QColor colour = brush.color();
            colour.setAlphaF(alphaOf(fillOpacity));
            brush.setColor(colour);
        }
    }
    painter->setPen(pen);
    painter->setBrush(brush);
}

} // namespace Pellor

/*
 * Converts the attributes of one SVG element into style objects attached to its node, plus the
 * node's visibility and display mode. Fill, stroke, font, transform, opacity and composition each
 * return early when their attributes are empty, so a plain element gets no style objects. Within a
 * style object, a property the element leaves out or marks as inherited stays unset. The handler
 * carries the state shared between elements, such as the colour stack and the default length unit.
 * A fill or stroke may name a paint server that is not known yet; its id is then kept for a later
 * lookup.
 */
#include "svg/tiny/parser/QSvgStyleParser.h"

#include "svg/tiny/nodes/QSvgFont.h"
#include "svg/tiny/nodes/QSvgNode.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/parser/QSvgAttributes.h"
#include "svg/tiny/parser/QSvgHandler.h"
#include "svg/tiny/parser/QSvgPathData.h"
#include "svg/tiny/parser/QSvgValues.h"
#include "svg/tiny/style/QSvgCompOpStyle.h"
#include "svg/tiny/style/QSvgFillStyle.h"
#include "svg/tiny/style/QSvgFillStyleProperty.h"
#include "svg/tiny/style/QSvgFontStyle.h"
#include "svg/tiny/style/QSvgOpacityStyle.h"
#include "svg/tiny/style/QSvgStrokeStyle.h"
#include "svg/tiny/style/QSvgTransformStyle.h"
#include "svg/tiny/SvgLog.h"

#include <QDebug>

#include <cmath>

namespace Pellor {

namespace {

// A property with this value is treated like a missing one: its setter is not called. Visibility
// differs and copies the parent's flag at once.
const QLatin1String inheritText("inherit");

// Requires at least one character after "url", so the callers' mid(3) always leaves some text for
// idFromUrl.
bool isUrl(const QString& text)
{
    return text.size() > 3 && text.startsWith(QLatin1String("url"));
}

// Compares all nine elements with a tiny tolerance, since rotations and products of matrices
// seldom give exact zeros and ones.
bool isIdentityTransform(const QTransform& m)
{
    const double eps = 1e-12;
    return std::abs(m.m11() - 1) <= eps && std::abs(m.m12()) <= eps && std::abs(m.m21()) <= eps
        && std::abs(m.m22() - 1) <= eps && std::abs(m.dx()) <= eps && std::abs(m.dy()) <= eps
        && std::abs(m.m13()) <= eps && std::abs(m.m23()) <= eps && std::abs(m.m33() - 1) <= eps;
}

// Replaces the top of the handler's colour stack instead of adding to it, so the depth stays the
// same and whoever pushed the entry can still pop once. A colour that does not resolve, "inherit"
// included, leaves the stack as it was.
void parseColor(const QSvgAttributes& attributes, QSvgHandler* handler)
{
    QColor color;
    if (resolveColor(attributes.color, color, handler)) {
        setAlphaFromOpacity(color, QStringRef(&attributes.colorOpacity));
        handler->popColor();
        handler->pushColor(color);
    }
}

// Null means that the node's lookup does not know the id; callers take it as "not resolved yet"
// and not as an error.
QSvgFillStyleProperty* paintServer(QSvgNode* node, const QString& id)
{
    QSvgFillStyleProperty* style = node->styleProperty(id);
    return style;
}

// Builds one fill style from up to three attributes. Setters run just for values that are present
// and understood, so the style object can tell an unset property from one set to its default.
void parseFill(QSvgNode* node, const QSvgAttributes& attributes, QSvgHandler* handler)
{
    if (attributes.fill.isEmpty() && attributes.fillRule.isEmpty() && attributes.fillOpacity.isEmpty())
        return;
    auto* prop = new QSvgFillStyle;

    // An unknown keyword falls through both tests and leaves the rule unset.
    if (!attributes.fillRule.isEmpty() && attributes.fillRule != inheritText) {
        if (attributes.fillRule == QLatin1String("evenodd"))
            prop->setFillRule(Qt::OddEvenFill);
        else if (attributes.fillRule == QLatin1String("nonzero"))
            prop->setFillRule(Qt::WindingFill);
    }
    // Clamped to the valid range: "1.5" becomes 1 and "-0.2" becomes 0.
    if (!attributes.fillOpacity.isEmpty() && attributes.fillOpacity != inheritText)
        prop->setFillOpacity(qBound(0.0, toDouble(attributes.fillOpacity), 1.0));

    if (!attributes.fill.isEmpty() && attributes.fill != inheritText) {
        if (isUrl(attributes.fill)) {
            const QString id = idFromUrl(attributes.fill.mid(3));
            // A style found under the id but of another type, such as a font, is not usable as
            // paint; the fill then stays unset and is not marked for a later lookup.
            if (QSvgFillStyleProperty* style = paintServer(node, id)) {
                if (style->type() == QSvgStyleProperty::SolidColor || style->type() == QSvgStyleProperty::Gradient)
                    prop->setFillStyle(style);
            } else {
                // The paint server may be defined further on in the document, so the id is stored
                // and flagged as unresolved.
                prop->setGradientId(id);
                prop->setGradientResolved(false);
            }
        } else if (attributes.fill != QLatin1String("none")) {
            QColor color;
            // A colour that fails to resolve leaves the brush unset, which is not the same as the
            // explicit empty brush for "none" below.
            if (resolveColor(attributes.fill, color, handler))
                prop->setBrush(color);
        } else {
            prop->setBrush(QBrush(Qt::NoBrush));
        }
    }
    // The new style is handed to the node together with the element's id; nothing here keeps or
    // deletes it afterwards.
    node->appendStyleProperty(prop, attributes.id);
}

// Works like parseFill, with the same treatment of paint references and of missing values. One
// stroke attribute is enough to create the style, even when the stroke paint itself is absent.
void parseStroke(QSvgNode* node, const QSvgAttributes& attributes, QSvgHandler* handler)
{
    if (attributes.stroke.isEmpty() && attributes.strokeDashArray.isEmpty() && attributes.strokeDashOffset.isEmpty()
        && attributes.strokeLineCap.isEmpty() && attributes.strokeLineJoin.isEmpty()
        && attributes.strokeMiterLimit.isEmpty() && attributes.strokeOpacity.isEmpty()
        && attributes.strokeWidth.isEmpty() && attributes.vectorEffect.isEmpty())
        return;
    auto* prop = new QSvgStrokeStyle;

    if (!attributes.stroke.isEmpty() && attributes.stroke != inheritText) {
        if (isUrl(attributes.stroke)) {
            // The same three outcomes as for a fill: a usable paint server is attached, one of
            // another type is ignored, and an unknown id is kept as unresolved.
            const QString id = idFromUrl(attributes.stroke.mid(3));
            if (QSvgFillStyleProperty* style = paintServer(node, id)) {
                if (style->type() == QSvgStyleProperty::SolidColor || style->type() == QSvgStyleProperty::Gradient)
                    prop->setStyleProperty(style);
            } else {
                prop->setGradientId(id);
                prop->setGradientResolved(false);
            }
        } else if (attributes.stroke != QLatin1String("none")) {
            QColor color;
            if (resolveColor(attributes.stroke, color, handler))
                prop->setStroke(color);
        } else {
            prop->setStroke(QBrush(Qt::NoBrush));
        }
    }

    if (!attributes.strokeWidth.isEmpty() && attributes.strokeWidth != inheritText) {
        QSvgLengthType lt;
        // Just the number is used. The unit ends up in lt and is not applied, so "2" and "2px"
        // both give a width of 2.
        prop->setWidth(parseLength(attributes.strokeWidth, lt, handler));
    }

    if (!attributes.strokeDashArray.isEmpty() && attributes.strokeDashArray != inheritText) {
        // "none" is recorded explicitly, so it stays distinct from an element that says nothing
        // about dashes.
        if (attributes.strokeDashArray == QLatin1String("none")) {
            prop->setDashArrayNone();
        } else {
            // parseNumbersList moves the pointer it is given, hence the local copy; the string's
            // closing NUL stops the reading.
            const QChar* s = attributes.strokeDashArray.constData();
            QVector<double> dashes = parseNumbersList(s);
            // Dashes and gaps alternate, so the pattern needs an even count. An odd list is
            // repeated once: 5, 3, 2 becomes 5, 3, 2, 5, 3, 2, and the second round swaps the
            // roles of dash and gap.
            if (dashes.size() % 2 != 0)
                dashes += dashes;
            prop->setDashArray(dashes);
        }
    }

    // No test for "inherit" is needed here or for the caps below, because a word that matches none
    // of the keywords leaves the property unset anyway.
    if (!attributes.strokeLineJoin.isEmpty()) {
        // SvgMiterJoin is Qt's variant that follows SVG's definition of the miter limit; the plain
        // MiterJoin treats joins beyond the limit differently.
        if (attributes.strokeLineJoin == QLatin1String("miter"))
            prop->setLineJoin(Qt::SvgMiterJoin);
        else if (attributes.strokeLineJoin == QLatin1String("round"))
            prop->setLineJoin(Qt::RoundJoin);
        else if (attributes.strokeLineJoin == QLatin1String("bevel"))
            prop->setLineJoin(Qt::BevelJoin);
    }

    if (!attributes.strokeLineCap.isEmpty()) {
        if (attributes.strokeLineCap == QLatin1String("butt"))
            prop->setLineCap(Qt::FlatCap);
        else if (attributes.strokeLineCap == QLatin1String("round"))
            prop->setLineCap(Qt::RoundCap);
        else if (attributes.strokeLineCap == QLatin1String("square"))
            prop->setLineCap(Qt::SquareCap);
    }

    // Not clamped, since a negative offset is valid and shifts the pattern the other way.
    if (!attributes.strokeDashOffset.isEmpty() && attributes.strokeDashOffset != inheritText)
        prop->setDashOffset(toDouble(attributes.strokeDashOffset));

    if (!attributes.vectorEffect.isEmpty()) {
        if (attributes.vectorEffect == QLatin1String("non-scaling-stroke"))
            prop->setVectorEffect(true);
        else if (attributes.vectorEffect == QLatin1String("none"))
            prop->setVectorEffect(false);
    }

    if (!attributes.strokeMiterLimit.isEmpty() && attributes.strokeMiterLimit != inheritText)
        prop->setMiterLimit(toDouble(attributes.strokeMiterLimit));

    if (!attributes.strokeOpacity.isEmpty() && attributes.strokeOpacity != inheritText)
        prop->setOpacity(qBound(0.0, toDouble(attributes.strokeOpacity), 1.0));

    node->appendStyleProperty(prop, attributes.id);
}

// Creates one font style for the element, based on an SVG font when the document has one under the
// requested family. Sizes, weights and the other values that are not understood as keywords or
// numbers are handled per property below.
void parseFont(QSvgNode* node, const QSvgAttributes& attributes, QSvgHandler* handler)
{
    if (attributes.fontFamily.isEmpty() && attributes.fontSize.isEmpty() && attributes.fontStyle.isEmpty()
        && attributes.fontWeight.isEmpty() && attributes.fontVariant.isEmpty() && attributes.textAnchor.isEmpty())
        return;

    QSvgTinyDocument* doc = node->document();
    QSvgFontStyle* fontStyle = nullptr;
    // The lookup needs the document and finds fonts registered so far, so an SVG font has to be
    // parsed before the text that uses it. Otherwise a plain style is created and the family name
    // is left to choose the font.
    if (!attributes.fontFamily.isEmpty() && doc != nullptr) {
        if (QSvgFont* svgFont = doc->svgFont(attributes.fontFamily))
            fontStyle = new QSvgFontStyle(svgFont, doc);
    }
    if (fontStyle == nullptr)
        fontStyle = new QSvgFontStyle;

    if (!attributes.fontFamily.isEmpty() && attributes.fontFamily != inheritText)
        fontStyle->setFamily(attributes.fontFamily.trimmed());

    if (!attributes.fontSize.isEmpty() && attributes.fontSize != inheritText) {
        const QString& size = attributes.fontSize;
        double pointSize = 0;
        // The first letter selects the group of keywords to compare with. A length begins with a
        // digit, sign or point and so goes straight to parseLength. Reading the first character is
        // valid because the size was checked to be non-empty.
        switch (size.at(0).unicode()) {
        case 'x':
            if (size == QLatin1String("xx-small"))
                pointSize = 6.9;
            else if (size == QLatin1String("x-small"))
                pointSize = 8.3;
            else if (size == QLatin1String("x-large"))
                pointSize = 17.3;
            else if (size == QLatin1String("xx-large"))
                pointSize = 20.7;
            break;
        case 's':
            if (size == QLatin1String("small"))
                pointSize = 10.0;
            break;
        case 'm':
            if (size == QLatin1String("medium"))
                pointSize = 12.0;
            break;
        case 'l':
            if (size == QLatin1String("large"))
                pointSize = 14.4;
            break;
        default: {
            QSvgLengthType lt;
            // As with the stroke width, the unit is read but not applied: "12pt" and "12" both
            // give 12.
            pointSize = parseLength(size, lt, handler);
            break;
        }
        }
        fontStyle->setSize(pointSize);
    }

    if (!attributes.fontStyle.isEmpty() && attributes.fontStyle != inheritText) {
        if (attributes.fontStyle == QLatin1String("normal"))
            fontStyle->setStyle(QFont::StyleNormal);
        else if (attributes.fontStyle == QLatin1String("italic"))
            fontStyle->setStyle(QFont::StyleItalic);
        else if (attributes.fontStyle == QLatin1String("oblique"))
            fontStyle->setStyle(QFont::StyleOblique);
    }

    // Numbers are passed on as they are. The relative words "bolder" and "lighter" have no fixed
    // weight, as they depend on the inherited one, so they go on as 1 and -1 instead of a value on
    // the scale of 400 and 700.
    if (!attributes.fontWeight.isEmpty() && attributes.fontWeight != inheritText) {
        bool ok = false;
        const int weight = attributes.fontWeight.toInt(&ok);
        if (ok)
            fontStyle->setWeight(weight);
        else if (attributes.fontWeight == QLatin1String("normal"))
            fontStyle->setWeight(400);
        else if (attributes.fontWeight == QLatin1String("bold"))
            fontStyle->setWeight(700);
        else if (attributes.fontWeight == QLatin1String("bolder"))
            fontStyle->setWeight(1);
        else if (attributes.fontWeight == QLatin1String("lighter"))
            fontStyle->setWeight(-1);
    }

    if (!attributes.fontVariant.isEmpty() && attributes.fontVariant != inheritText) {
        if (attributes.fontVariant == QLatin1String("normal"))
            fontStyle->setVariant(QFont::MixedCase);
        else if (attributes.fontVariant == QLatin1String("small-caps"))
            fontStyle->setVariant(QFont::SmallCaps);
    }

    // The anchor is expressed as a horizontal alignment: start is left, middle is centred and end
    // is right. Other text leaves it unset.
    if (!attributes.textAnchor.isEmpty() && attributes.textAnchor != inheritText) {
        if (attributes.textAnchor == QLatin1String("start"))
            fontStyle->setTextAnchor(Qt::AlignLeft);
        if (attributes.textAnchor == QLatin1String("middle"))
            fontStyle->setTextAnchor(Qt::AlignHCenter);
        else if (attributes.textAnchor == QLatin1String("end"))
            fontStyle->setTextAnchor(Qt::AlignRight);
    }

    node->appendStyleProperty(fontStyle, attributes.id);
}

void parseTransform(QSvgNode* node, const QSvgAttributes& attributes)
{
    if (attributes.transform.isEmpty())
        return;
    // QStringRef points into an existing string without owning it, so the trimmed copy needs a
    // name that lives until parsing is done.
    const QString text = attributes.transform.trimmed();
    const QTransform matrix = parseTransformationMatrix(QStringRef(&text));
    // A transform without effect, such as "translate(0)", adds no style object.
    if (!isIdentityTransform(matrix))
        node->appendStyleProperty(new QSvgTransformStyle(matrix), attributes.id);
}

// Unlike the other steps this one always writes to the node. A missing or inherited value copies
// the parent's flag as it is now, so the parent's visibility has to be settled before its children
// are parsed. Without a parent, or with an unknown word, the node is visible.
void parseVisibility(QSvgNode* node, const QSvgAttributes& attributes)
{
    QSvgNode* parent = node->parent();
    if (parent && (attributes.visibility.isEmpty() || attributes.visibility == inheritText))
        node->setVisible(parent->isVisible());
    else if (attributes.visibility == QLatin1String("hidden") || attributes.visibility == QLatin1String("collapse"))
        node->setVisible(false);
    else
        node->setVisible(true);
}

void parseOpacity(QSvgNode* node, const QSvgAttributes& attributes)
{
    if (attributes.opacity.isEmpty())
        return;
    bool ok = false;
    const double opacity = attributes.opacity.trimmed().toDouble(&ok);
    if (ok && std::isfinite(opacity))
        node->appendStyleProperty(new QSvgOpacityStyle(qBound(0.0, opacity, 1.0)), attributes.id);
}

// Searches the table from the top with a case-sensitive comparison. An unknown name is logged and
// drawn as source-over, the normal way of painting.
QPainter::CompositionMode svgToQtCompositionMode(const QString& op)
{
    static const struct
    {
        const char* name;
        QPainter::CompositionMode mode;
    } modes[] = {
        {"clear", QPainter::CompositionMode_Clear},
        {"src", QPainter::CompositionMode_Source},
        {"dst", QPainter::CompositionMode_Destination},
        {"src-over", QPainter::CompositionMode_SourceOver},
        {"dst-over", QPainter::CompositionMode_DestinationOver},
        {"src-in", QPainter::CompositionMode_SourceIn},
        {"dst-in", QPainter::CompositionMode_DestinationIn},
        {"src-out", QPainter::CompositionMode_SourceOut},
        {"dst-out", QPainter::CompositionMode_DestinationOut},
        {"src-atop", QPainter::CompositionMode_SourceAtop},
        {"dst-atop", QPainter::CompositionMode_DestinationAtop},
        {"xor", QPainter::CompositionMode_Xor},
        {"plus", QPainter::CompositionMode_Plus},
        {"multiply", QPainter::CompositionMode_Multiply},
        {"screen", QPainter::CompositionMode_Screen},
        {"overlay", QPainter::CompositionMode_Overlay},
        {"darken", QPainter::CompositionMode_Darken},
        {"lighten", QPainter::CompositionMode_Lighten},
        {"color-dodge", QPainter::CompositionMode_ColorDodge},
        {"color-burn", QPainter::CompositionMode_ColorBurn},
        {"hard-light", QPainter::CompositionMode_HardLight},
        {"soft-light", QPainter::CompositionMode_SoftLight},
        {"difference", QPainter::CompositionMode_Difference},
        {"exclusion", QPainter::CompositionMode_Exclusion},
    };
    for (const auto& entry : modes) {
        if (op == QLatin1String(entry.name))
            return entry.mode;
    }
    qCDebug(lcSvg) << "Operation: " << op << " is not implemented";
    return QPainter::CompositionMode_SourceOver;
}

// The name is trimmed before the test, so an attribute of blanks alone counts as missing and does
// not reach the log message for unknown operations.
void parseCompOp(QSvgNode* node, const QSvgAttributes& attributes)
{
    const QString op = attributes.compOp.trimmed();
    if (op.isEmpty())
        return;
    node->appendStyleProperty(new QSvgCompOpStyle(svgToQtCompositionMode(op)), attributes.id);
}

// Finds the display mode by a case-sensitive table search; an unknown word yields block mode.
QSvgNode::DisplayMode displayStringToEnum(const QString& str)
{
    static const struct
    {
        const char* name;
        QSvgNode::DisplayMode mode;
    } modes[] = {
        {"inline", QSvgNode::InlineMode},
        {"block", QSvgNode::BlockMode},
        {"list-item", QSvgNode::ListItemMode},
        {"run-in", QSvgNode::RunInMode},
        {"compact", QSvgNode::CompactMode},
        {"marker", QSvgNode::MarkerMode},
        {"table", QSvgNode::TableMode},
        {"inline-table", QSvgNode::InlineTableMode},
        {"table-row", QSvgNode::TableRowGroupMode},
        {"table-header-group", QSvgNode::TableHeaderGroupMode},
        {"table-footer-group", QSvgNode::TableFooterGroupMode},
        {"table-column-group", QSvgNode::TableColumnGroupMode},
        {"table-column", QSvgNode::TableColumnMode},
        {"table-cell", QSvgNode::TableCellMode},
        {"table-caption", QSvgNode::TableCaptionMode},
        {"none", QSvgNode::NoneMode},
        {"inherit", QSvgNode::InheritMode},
    };
    for (const auto& entry : modes) {
        if (str == QLatin1String(entry.name))
            return entry.mode;
    }
    return QSvgNode::BlockMode;
}

} // namespace

// Takes the text between "(#" and ")", so "(#grad1)" gives "grad1". Blanks before the bracket and
// before the hash are skipped. Both marks are optional, and a missing closing bracket ends the id
// at the end of the text. Empty input gives an empty id.
QString idFromUrl(const QString& url)
{
    const QChar* itr = url.constData();
    const QChar* end = itr + url.size();
    while (itr < end && itr->isSpace())
        ++itr;
    if (itr < end && *itr == QLatin1Char('('))
        ++itr;
    while (itr < end && itr->isSpace())
        ++itr;
    if (itr < end && *itr == QLatin1Char('#'))
        ++itr;
    QString id;
    while (itr < end && *itr != QLatin1Char(')')) {
        id += *itr;
        ++itr;
    }
    return id;
}

bool parseStyle(QSvgNode* node, const QSvgAttributes& attributes, QSvgHandler* handler)
{
    // Has to precede fill and stroke: their "currentColor" asks the handler for the current
    // colour, which this step may just have replaced.
    parseColor(attributes, handler);
    parseFill(node, attributes, handler);
    parseStroke(node, attributes, handler);
    parseFont(node, attributes, handler);
    parseTransform(node, attributes);
    parseVisibility(node, attributes);
    parseOpacity(node, attributes);
    parseCompOp(node, attributes);
    // Without a display value the node keeps the mode it already has.
    const QString display = attributes.display.trimmed();
    if (!display.isEmpty())
        node->setDisplayMode(displayStringToEnum(display));
    return true;
}

} // namespace Pellor

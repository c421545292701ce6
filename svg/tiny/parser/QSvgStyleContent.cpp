/*
 * Feeds the contents of gradient and font elements into the style object that is currently open.
 * The gradient, font-face and glyph handlers check the style's type before casting it and return
 * false when it does not fit, so a misplaced element changes nothing. Gradient stops build on the
 * stops already stored, which makes their order of arrival matter. A font becomes known to its
 * document by family name, so the name has to be set before the font is registered.
 */
#include "svg/tiny/parser/QSvgStyleContent.h"

#include "svg/tiny/nodes/QSvgAnimation.h"
#include "svg/tiny/nodes/QSvgFont.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/parser/QSvgAttributes.h"
#include "svg/tiny/parser/QSvgHandler.h"
#include "svg/tiny/parser/QSvgPathData.h"
#include "svg/tiny/parser/QSvgValues.h"
#include "svg/tiny/style/QSvgFontStyle.h"
#include "svg/tiny/style/QSvgGradientStyle.h"

#include <cmath>

namespace Pellor {

namespace {

// The open font element's style when it holds an SVG font; null for any other paint server.
QSvgFontStyle* svgFontStyleOf(QSvgStyleProperty* style)
{
    if (style == nullptr || style->type() != QSvgStyleProperty::Font)
        return nullptr;
    auto* fontStyle = static_cast<QSvgFontStyle*>(style);
    return fontStyle->svgFont() != nullptr ? fontStyle : nullptr;
}

// Does nothing without a document or a family name. When the document already has a font of that
// name, the earlier one keeps it. Calling this again for the same font is therefore harmless.
void registerFont(QSvgFontStyle* style)
{
    QSvgFont* font = style->svgFont();
    QSvgTinyDocument* doc = style->doc();
    if (font && doc && !font->familyName().isEmpty() && doc->svgFont(font->familyName()) == nullptr)
        doc->addSvgFont(font);
}

} // namespace

bool parseStopNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    if (style == nullptr || style->type() != QSvgStyleProperty::Gradient)
        return false;

    // Style-sheet rules reach a stop through its id and class only.
    QSvgAnimation anim(nullptr);
    // The animation node on the stack merely carries the id and class, because the selector
    // matches rules against nodes and a stop gets no node of its own here.
    anim.setNodeId(someId(attributes));
    anim.setXmlClass(attributes.value(QLatin1String("class")).toString());

    QXmlStreamAttributes xmlAttr = attributes;
    const QXmlStreamAttributes cssAttributes = cssAttributesForNode(&anim, handler->selector());
    for (const QXmlStreamAttribute& attribute : cssAttributes)
        xmlAttr.append(attribute);
    const QSvgAttributes attrs(xmlAttr, handler);

    auto* gradientStyle = static_cast<QSvgGradientStyle*>(style);
    QGradient* grad = gradientStyle->qgradient();

    QSvgLengthType type;
    bool ok = false;
    // Percentages are brought to the 0 to 1 scale: "25%" gives 25 and then 0.25. Text that is not
    // a number to its end counts as 0.
    double offset = parseLength(attrs.offset, type, handler, &ok);
    if (!ok)
        offset = 0;
    else if (type == QSvgLengthType::Percent)
        offset /= 100;

    const QString colorStr = attrs.stopColor.isEmpty() ? QStringLiteral("#000000") : attrs.stopColor;
    QColor color;
    if (resolveColor(colorStr, color, handler) && !attrs.stopOpacity.isEmpty())
        setAlphaFromOpacity(color, QStringRef(&attrs.stopOpacity));

    offset = qBound(0.0, offset, 1.0);
    if (!std::isfinite(offset))
        offset = 0;
    QGradientStops stops;
    // Qt reports a default black and white pair for a gradient without stops, so the flag, not the
    // list, tells whether earlier stops are real.
    if (gradientStyle->gradientStopsSet()) {
        stops = grad->stops();
        // Equal or falling offsets would make the stops ambiguous: each stop lies after the last.
        if (!stops.isEmpty() && offset <= stops.back().first) {
            offset = stops.back().first + 1.1920928955078125e-07;
            if (offset > 1.0) {
                // Two stops at 1 cannot be nudged apart upwards, so the earlier one moves back to
                // 0.99999988 and the new one takes 1. With a third stop at 1 that place is already
                // occupied; nothing moves, and setColorAt replaces the colour stored at 1.
                if (stops.size() == 1 || stops.at(stops.size() - 2).first < 0.9999998807907104) {
                    stops.back().first = 0.9999998807907104;
                    grad->setStops(stops);
                }
                offset = 1.0;
            }
        }
    }
    grad->setColorAt(offset, color);
    gradientStyle->setGradientStopsSet(true);
    return true;
}

bool parseFontFaceNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    QSvgFontStyle* fontStyle = svgFontStyleOf(style);
    if (fontStyle == nullptr)
        return false;
    QSvgFont* font = fontStyle->svgFont();
    const QString name = attributes.value(QLatin1String("font-family")).toString();
    double unitsPerEm = toDouble(attributes.value(QLatin1String("units-per-em")));
    // A missing, unreadable or zero value would leave glyphs without a usable scale, so 1000 takes
    // its place.
    if (unitsPerEm == 0)
        unitsPerEm = 1000;
    if (!name.isEmpty())
        font->setFamilyName(name);
    font->setUnitsPerEm(unitsPerEm);
    registerFont(fontStyle);
    return true;
}

// A non-empty name replaces the one the font had. Registering again lets a font that was nameless
// until now reach the document.
bool parseFontFaceNameNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    QSvgFontStyle* fontStyle = svgFontStyleOf(style);
    if (fontStyle == nullptr)
        return false;
    QSvgFont* font = fontStyle->svgFont();
    const QString name = attributes.value(QLatin1String("name")).toString();
    if (!name.isEmpty())
        font->setFamilyName(name);
    registerFont(fontStyle);
    return true;
}

// Accepts the element whatever style is open and ignores its attributes.
bool parseFontFaceSrcNode(QSvgStyleProperty*, const QXmlStreamAttributes&, QSvgHandler*)
{
    return true;
}

bool parseFontFaceUriNode(QSvgStyleProperty*, const QXmlStreamAttributes&, QSvgHandler*)
{
    return true;
}

void createSvgGlyph(QSvgFont* font, const QXmlStreamAttributes& attributes)
{
    const QStringRef uncStr = attributes.value(QLatin1String("unicode"));
    const QStringRef havStr = attributes.value(QLatin1String("horiz-adv-x"));
    const QStringRef pathStr = attributes.value(QLatin1String("d"));

    // The glyph is keyed by the first UTF-16 unit of the attribute, or by character 0 when there
    // is none.
    const QChar unicode = uncStr.isEmpty() ? QChar(0) : uncStr.at(0);
    // -1 marks a glyph that gives no advance of its own.
    const double havx = havStr.isEmpty() ? -1 : toDouble(havStr);
    QPainterPath path;
    // Qt paths start out with the odd-even rule, so winding has to be set explicitly.
    path.setFillRule(Qt::WindingFill);
    parsePathDataFast(pathStr, path);
    font->addGlyph(unicode, path, havx);
}

bool parseGlyphNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler*)
{
    QSvgFontStyle* fontStyle = svgFontStyleOf(style);
    if (fontStyle == nullptr)
        return false;
    createSvgGlyph(fontStyle->svgFont(), attributes);
    return true;
}

// Without a unicode attribute the glyph is stored under character 0, which is the one difference
// from an ordinary glyph.
bool parseMissingGlyphNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler* handler)
{
    return parseGlyphNode(style, attributes, handler);
}

} // namespace Pellor

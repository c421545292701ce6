/*
 * Turns an element's XML attributes, its "style" text and matching style-sheet rules into one set
 * of named strings for the style parser. The constructor assigns the "style" declarations first
 * and the element's own attributes second, so the latter win. Style-sheet rules take the same
 * road: cssAttributesForNode() writes them out as XML attributes, and cssStyleLookup() wraps these
 * in a QSvgAttributes and passes it to parseStyle(). Ids, classes and requirement lists go
 * straight to the node through parseCoreNode().
 */
#include "svg/tiny/parser/QSvgAttributes.h"

#include "svg/tiny/nodes/QSvgNode.h"
#include "svg/tiny/parser/QSvgStyleParser.h"
#include "svg/tiny/parser/QSvgStyleSelector.h"

namespace Pellor {

QSvgAttributes::QSvgAttributes(const QXmlStreamAttributes& xmlAttributes, QSvgHandler* handler)
{
    const QStringRef style = xmlAttributes.value(QLatin1String("style"));
    // The handler does the parsing of the declarations, so without one the "style" text is
    // ignored.
    if (!style.isEmpty() && handler != nullptr) {
        handler->parseCSStoXMLAttrs(style.toString(), &cssAttributes);
        for (const QSvgCssAttribute& attribute : qAsConst(cssAttributes)) {
            if (!attribute.name.isEmpty())
                assign(attribute.name, attribute.value);
        }
    }
    for (const QXmlStreamAttribute& attribute : xmlAttributes) {
        const QString name = attribute.qualifiedName().toString();
        if (name == QLatin1String("id"))
            id = attribute.value().toString();
        else if (name == QLatin1String("xml:id")) {
            // A non-empty "id" wins in either order: it blocks a later "xml:id" and overwrites an
            // earlier one.
            if (id.isEmpty())
                id = attribute.value().toString();
        } else {
            // The "style" attribute itself comes through here too and matches no name in assign(),
            // so it is dropped.
            assign(name, attribute.value().toString());
        }
    }
}

// Switching on the first letter leaves few names to compare. Matching is case-sensitive, unknown
// names are ignored, and a repeated name overwrites the earlier value, which gives the constructor
// its precedence.
void QSvgAttributes::assign(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return;
    switch (name.at(0).unicode()) {
    case 'c':
        if (name == QLatin1String("color"))
            color = value;
        else if (name == QLatin1String("color-opacity"))
            colorOpacity = value;
        else if (name == QLatin1String("comp-op"))
            compOp = value;
        break;
    case 'd':
        if (name == QLatin1String("display"))
            display = value;
        break;
    case 'f':
        if (name == QLatin1String("fill"))
            fill = value;
        else if (name == QLatin1String("fill-rule"))
            fillRule = value;
        else if (name == QLatin1String("fill-opacity"))
            fillOpacity = value;
        else if (name == QLatin1String("font-family"))
            fontFamily = value;
        else if (name == QLatin1String("font-size"))
            fontSize = value;
        else if (name == QLatin1String("font-style"))
            fontStyle = value;
        else if (name == QLatin1String("font-weight"))
            fontWeight = value;
        else if (name == QLatin1String("font-variant"))
            fontVariant = value;
        break;
    case 'o':
        if (name == QLatin1String("opacity"))
            opacity = value;
        else if (name == QLatin1String("offset"))
            offset = value;
        break;
    case 's':
        // The shared prefix is tested once and only the remainder compared: "stroke" leaves an
        // empty rest, "stroke-width" leaves "-width". The size test keeps shorter names out, and
        // "stop-color" fails the prefix and goes on to the branches below.
        if (name.size() > 5 && name.midRef(1, 5) == QLatin1String("troke")) {
            const QStringRef rest = name.midRef(6);
            if (rest.isEmpty())
                stroke = value;
            else if (rest == QLatin1String("-dasharray"))
                strokeDashArray = value;
            else if (rest == QLatin1String("-dashoffset"))
                strokeDashOffset = value;
            else if (rest == QLatin1String("-linecap"))
                strokeLineCap = value;
            else if (rest == QLatin1String("-linejoin"))
                strokeLineJoin = value;
            else if (rest == QLatin1String("-miterlimit"))
                strokeMiterLimit = value;
            else if (rest == QLatin1String("-opacity"))
                strokeOpacity = value;
            else if (rest == QLatin1String("-width"))
                strokeWidth = value;
        } else if (name == QLatin1String("stop-color")) {
            stopColor = value;
        } else if (name == QLatin1String("stop-opacity")) {
            stopOpacity = value;
        }
        break;
    case 't':
        if (name == QLatin1String("text-anchor"))
            textAnchor = value;
        else if (name == QLatin1String("transform"))
            transform = value;
        break;
    case 'v':
        if (name == QLatin1String("vector-effect"))
            vectorEffect = value;
        else if (name == QLatin1String("visibility"))
            visibility = value;
        break;
    default: break;
    }
}

QString someId(const QXmlStreamAttributes& attributes)
{
    // An empty "id" counts as missing, so the fallback covers both cases.
    QString id = attributes.value(QLatin1String("id")).toString();
    if (id.isEmpty())
        id = attributes.value(QLatin1String("xml:id")).toString();
    return id;
}

void parseCoreNode(QSvgNode* node, const QXmlStreamAttributes& attributes)
{
    // Each list is split at commas with empty parts skipped, so "a,,b" gives "a" and "b".
    QStringList features;
    QStringList extensions;
    QStringList languages;
    QStringList formats;
    QStringList fonts;
    QString xmlClassStr;

    for (const QXmlStreamAttribute& attribute : attributes) {
        const QStringRef name = attribute.qualifiedName();
        const QString value = attribute.value().toString();
        if (name == QLatin1String("class"))
            xmlClassStr = value;
        else if (name == QLatin1String("requiredFeatures"))
            features = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (name == QLatin1String("requiredExtensions"))
            extensions = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (name == QLatin1String("requiredFormats"))
            formats = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (name == QLatin1String("requiredFonts"))
            fonts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (name == QLatin1String("systemLanguage"))
            languages = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }

    // The setters run whether or not an attribute was present, so a missing one replaces what the
    // node held with an empty value.
    node->setRequiredFeatures(features);
    node->setRequiredExtensions(extensions);
    node->setRequiredLanguages(languages);
    node->setRequiredFormats(formats);
    node->setRequiredFonts(fonts);
    node->setNodeId(someId(attributes));
    node->setXmlClass(xmlClassStr);
}

QXmlStreamAttributes cssAttributesForNode(QSvgNode* node, QSvgStyleSelector* selector)
{
    QXmlStreamAttributes attributes;
    // Without style sheets nothing can match, and the caller takes the empty result as nothing to
    // apply.
    if (selector == nullptr || selector->styleSheets.isEmpty())
        return attributes;
    QCss::StyleSelector::NodePtr cssNode;
    // The CSS engine passes nodes around as untyped pointers, so the selector has to cast this one
    // back to the type stored here.
    cssNode.ptr = node;
    const QVector<QCss::Declaration> decls = selector->declarationsForNode(cssNode);
    for (const QCss::Declaration& decl : decls) {
        // This test also makes the call to first() below valid, as it needs at least one value.
        if (decl.d->property.isEmpty() || decl.d->values.isEmpty())
            continue;
        const QCss::Value& first = decl.d->values.first();
        QString valueStr;
        const int count = decl.d->values.count();
        for (int i = 0; i < count; ++i) {
            const QString text = decl.d->values.at(i).toString();
            // A value without text stands for a comma between its neighbours: 5, an empty text and
            // 3 become "5,3".
            valueStr += text.isEmpty() ? QStringLiteral(",") : text;
        }
        if (first.type == QCss::Value::KnownIdentifier && first.variant.toInt() == QCss::Value_None) {
            // A leading "none" stands for the whole declaration; any values after it are dropped.
            valueStr = QStringLiteral("none");
        } else if (first.type == QCss::Value::Function) {
            // The parts are the function's name and its arguments: "rgb" and "255,0,0" become
            // "rgb(255,0,0)". With fewer than two parts the joined text stays.
            const QStringList parts = first.variant.toStringList();
            // The engine gives a function no text of its own: it is written out whole.
            if (parts.size() >= 2)
                valueStr = parts.at(0) + QLatin1Char('(') + parts.at(1) + QLatin1Char(')');
        } else if (first.type == QCss::Value::Uri) {
            // The value's text is the bare address, so "#a" becomes "url(#a)", the form a paint
            // reference has in an attribute.
            valueStr = QStringLiteral("url(") + valueStr + QLatin1Char(')');
        }
        // With no namespace the property becomes the qualified name, which the QSvgAttributes
        // constructor reads. Declarations keep their order, so when a property occurs twice the
        // later one wins there.
        attributes.append(QString(), decl.d->property, valueStr);
    }
    return attributes;
}

void cssStyleLookup(QSvgNode* node, QSvgHandler* handler, QSvgStyleSelector* selector)
{
    const QXmlStreamAttributes attributes = cssAttributesForNode(node, selector);
    if (attributes.isEmpty())
        return;
    // Rules reach the node through the same parser as attributes written on the element, so both
    // understand the same values.
    parseStyle(node, QSvgAttributes(attributes, handler), handler);
}

} // namespace Pellor

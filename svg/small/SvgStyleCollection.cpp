/*
 * Holds the styles that a document's nodes share and fills them from CSS text. The constructor
 * sets the built-in values, and style sheets later write over them: parseStyleSheet() takes text
 * from the reader, parseCss() has it cut into blocks, and styleFromString() picks the tag or class
 * style that each block's declarations go to. The pointers handed out refer to styles the
 * collection owns, so they must not be used after it is gone.
 */
#include "svg/small/SvgStyleCollection.h"

#include "svg/small/SmallSvgLog.h"

#include <QDebug>
#include <QXmlStreamReader>

namespace Pellor {

SvgStyleCollection::SvgStyleCollection()
{
    createDefaultStyles();
}

SvgStyleCollection::~SvgStyleCollection()
{
    // The map owns the styles that classStyle() allocates; the tag and default styles are plain
    // members.
    qDeleteAll(m_classStyles);
}

void SvgStyleCollection::createDefaultStyles()
{
    // Stroke and fill stay unset, so a lookup that gets as far as this style finds no colour or
    // brush for them.
    m_defaultStyle.clearAttribute(SvgStyle::Stroke);
    m_defaultStyle.setAttribute(SvgStyle::StrokeWidth, QVariant::fromValue(1.0f));
    m_defaultStyle.setAttribute(SvgStyle::StrokeLineCap, int(Qt::FlatCap));
    m_defaultStyle.setAttribute(SvgStyle::StrokeLineJoin, int(Qt::BevelJoin));
    m_defaultStyle.setAttribute(SvgStyle::StrokeOpacity, QVariant::fromValue(1.0f));
    m_defaultStyle.clearAttribute(SvgStyle::Fill);
    m_defaultStyle.setAttribute(SvgStyle::FillOpacity, QVariant::fromValue(1.0f));
    m_defaultStyle.setAttribute(SvgStyle::FillRule, int(Qt::OddEvenFill));
    // Tag styles are looked up before the default style, so an ellipse or circle is filled black
    // when nothing nearer sets a fill.
    m_tagStyles[SvgNode::Ellipse].setAttribute(SvgStyle::Fill, QBrush(Qt::black, Qt::SolidPattern));
    m_tagStyles[SvgNode::Circle].setAttribute(SvgStyle::Fill, QBrush(Qt::black, Qt::SolidPattern));
}

SvgStyle* SvgStyleCollection::classStyle(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    // For a new name operator[] inserts a null pointer, and the reference lets the new style be
    // stored in that same slot. Later calls with the name return the same object, so declarations
    // read afterwards reach holders of the pointer too.
    SvgStyle*& style = m_classStyles[name];
    if (style == nullptr)
        style = new SvgStyle;
    return style;
}

SvgStyle* SvgStyleCollection::idStyle(const QString&)
{
    return nullptr;
}

QGradient* SvgStyleCollection::gradientFromId(const QString&)
{
    return nullptr;
}

void SvgStyleCollection::parseGradient(QXmlStreamReader*) {}

void SvgStyleCollection::parseStyleSheet(QXmlStreamReader* reader, Svg* document)
{
    // The current token is examined before the reader moves on, so a reader already on an end
    // element stays there. A read error also ends the loop, because atEnd() then answers true.
    while (!reader->atEnd()) {
        if (reader->isCharacters())
            parseCss(reader->text().toString(), document);
        if (reader->isEndElement())
            return;
        reader->readNext();
    }
}

void SvgStyleCollection::parseCss(const QString& text, Svg* document)
{
    const QList<QPair<QString, QString>> blocks = parseCssBlocks(text, document);
    for (const QPair<QString, QString>& block : blocks) {
        // A block whose selector names no style is skipped, and a malformed one does not stop the
        // blocks after it.
        if (SvgStyle* style = styleFromString(block.first))
            style->fromCss(block.second, document);
    }
}

// Runs a four-state machine over the characters. For " .a { fill:red }" it skips the first space,
// collects ".a" up to the next space, waits for the brace and stores (".a", " fill:red "). A block
// still open at the end of the text is dropped.
QList<QPair<QString, QString>> SvgStyleCollection::parseCssBlocks(const QString& text, Svg*)
{
    enum State
    {
        BeforeSelector,
        InSelector,
        AfterSelector,
        InBody
    };
    QList<QPair<QString, QString>> blocks;
    State state = BeforeSelector;
    QString selector;
    QString body;
    for (const QChar c : text) {
        switch (state) {
        case BeforeSelector:
            if (!c.isSpace()) {
                selector.append(c);
                state = InSelector;
            }
            break;
        case InSelector:
            if (c.isSpace())
                state = AfterSelector;
            else
                selector.append(c);
            break;
        case AfterSelector:
            if (c == QLatin1Char('{'))
                state = InBody;
            break;
        case InBody:
            if (c == QLatin1Char('}')) {
                blocks.append(qMakePair(selector, body));
                selector.clear();
                body.clear();
                state = BeforeSelector;
            } else {
                body.append(c);
            }
            break;
        }
    }
    return blocks;
}

SvgStyle* SvgStyleCollection::styleFromString(const QString& selector)
{
    QString tag;
    QString className;
    QString id;
    // Characters go to the string that part points at, and a dot or hash redirects it: "circle"
    // fills only tag, ".a" only className, while "circle.a" fills two and is refused below.
    QString* part = &tag;
    for (const QChar c : selector) {
        if (c == QLatin1Char('.')) {
            part = &className;
        } else if (c == QLatin1Char('#')) {
            part = &id;
        } else if (c.isSpace()) {
            if (part != &tag)
                return nullptr;
        } else {
            part->append(c);
        }
    }
    const int parts = int(!tag.isEmpty()) + int(!className.isEmpty()) + int(!id.isEmpty());
    // An empty selector has no parts and ends here as well.
    if (parts != 1) {
        qCDebug(lcSmallSvg) << "NOT IMPLEMENTED YET (Combined css targets)";
        return nullptr;
    }
    if (!tag.isEmpty()) {
        // The starting value only initialises the variable; it is not used unless the tag name is
        // recognised.
        SvgNode::TagType type = SvgNode::G;
        return SvgNode::tagStringToType(tag, type) ? tagStyle(type) : nullptr;
    }
    if (!className.isEmpty())
        return classStyle(className);
    // What remains is a selector with only an id, for which no style is kept.
    return nullptr;
}

bool SvgStyleCollection::parseCssBlock(const QString& selector, const QString& declarations, Svg* document)
{
    SvgStyle* style = styleFromString(selector);
    return style != nullptr && style->fromCss(declarations, document);
}

} // namespace Pellor

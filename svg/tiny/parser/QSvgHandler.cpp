/*
 * Reads an SVG stream into a node tree, entirely within the constructor, so the result can be
 * queried as soon as the object exists. parse() feeds reader events to startElement, characters
 * and endElement. These share several stacks: the open nodes, the kind of each open element, the
 * whitespace mode and the counted current colour. An element pushes its entries when it starts,
 * and endElement takes them off again, so every path that lets parsing go on has to keep the two
 * in step. Fills and strokes that name a gradient not yet known are settled in a last pass over
 * the tree.
 */
#include "svg/tiny/parser/QSvgHandler.h"

#include "svg/tiny/nodes/QSvgStructureNode.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/nodes/QSvgTspan.h"
#include "svg/tiny/parser/QSvgAttributes.h"
#include "svg/tiny/parser/QSvgElementBuilders.h"
#include "svg/tiny/parser/QSvgStyleParser.h"
#include "svg/tiny/parser/QSvgStyleSelector.h"
#include "svg/tiny/style/QSvgFillStyle.h"
#include "svg/tiny/style/QSvgStrokeStyle.h"
#include "svg/tiny/SvgLog.h"

#include <QDebug>
#include <QFile>
#include <QRegExp>
#include <QXmlStreamReader>

namespace Pellor {

namespace {

// Deeper trees would exhaust the stack of the recursive drawing and deleting.
const int maximumNodeDepth = 256;

} // namespace

QSvgHandler::QSvgHandler(QIODevice* device)
    : m_xml(new QXmlStreamReader(device))
    , m_ownsReader(true)
{
    init();
}

QSvgHandler::QSvgHandler(const QByteArray& data)
    : m_xml(new QXmlStreamReader(data))
    , m_ownsReader(true)
{
    init();
}

// The reader belongs to the caller and is left just after an svg end tag, so the caller can go on
// reading a document in which the SVG is embedded.
QSvgHandler::QSvgHandler(QXmlStreamReader* reader)
    : m_xml(reader)
    , m_ownsReader(false)
    , m_stopAtSvgEnd(true)
{
    init();
}

QSvgHandler::QSvgHandler(QXmlStreamReader* reader, bool stopAtSvgEnd)
    : m_xml(reader)
    , m_ownsReader(false)
    , m_stopAtSvgEnd(stopAtSvgEnd)
{
    init();
}

// The document is not deleted here, so it outlives the handler and has to be released by whoever
// takes it.
QSvgHandler::~QSvgHandler()
{
    if (m_ownsReader)
        delete m_xml;
}

// These members must be set before parse(), which runs to the end of the input before the
// constructor returns.
void QSvgHandler::init()
{
    m_doc = nullptr;
    m_style = nullptr;
    m_animEnd = 0;
    m_defaultCoords = QSvgLengthType::Px;
    parse();
}

// Both tests are needed: malformed XML can leave a partly built document behind, and a root other
// than svg leaves none although the reader reports no error.
bool QSvgHandler::ok() const
{
    return m_doc != nullptr && !m_xml->hasError();
}

QString QSvgHandler::errorString() const
{
    return m_xml->errorString();
}

int QSvgHandler::lineNumber() const
{
    return int(m_xml->lineNumber());
}

// Only the latest end is kept. Periods of 0 to 3000 and 1000 to 2000 leave 3000, in whichever
// order they arrive.
void QSvgHandler::setAnimPeriod(int start, int end)
{
    Q_UNUSED(start);
    m_animEnd = qMax(end, m_animEnd);
}

// The two stacks always have the same height. The count says how many open elements share the
// colour, so an element that sets none costs an increment and not another entry.
void QSvgHandler::pushColor(const QColor& color)
{
    m_colorStack.push(color);
    m_colorTagCount.push(1);
}

// On an empty stack, black is pushed as the initial colour, so that the popColor of the matching
// end tag has something to remove.
void QSvgHandler::pushColorCopy()
{
    if (!m_colorTagCount.isEmpty())
        ++m_colorTagCount.top();
    else
        pushColor(Qt::black);
}

// Removes the colour only when the last element that shares it is closed.
void QSvgHandler::popColor()
{
    if (m_colorTagCount.isEmpty())
        return;
    if (--m_colorTagCount.top() <= 0) {
        m_colorStack.pop();
        m_colorTagCount.pop();
    }
}

QColor QSvgHandler::currentColor() const
{
    if (!m_colorStack.isEmpty())
        return m_colorStack.top();
    return QColor(0, 0, 0, 255);
}

// Takes over the node in either case. Without a document it is deleted at once, so a caller may go
// on using it only while m_doc is set.
void QSvgHandler::adoptDetached(QSvgNode* node)
{
    if (m_doc != nullptr)
        m_doc->adoptDetachedNode(node);
    else
        delete node;
}

void QSvgHandler::parse()
{
    // Names are compared with their prefixes, as in "xlink:href" and "xml:space", so the reader
    // must not split them into namespaces.
    m_xml->setNamespaceProcessing(false);
    m_selector.reset(new QSvgStyleSelector);
    m_inStyle = false;
    bool done = false;
    while (!m_xml->atEnd() && !done) {
        switch (m_xml->readNext()) {
        case QXmlStreamReader::StartElement:
            if (!startElement(m_xml->qualifiedName().toString(), m_xml->attributes())) {
                delete m_doc;
                m_doc = nullptr;
                return;
            }
            break;
        case QXmlStreamReader::EndElement:
            endElement(m_xml->qualifiedName());
            // The end tag is processed first, so the stacks are balanced when the loop stops.
            done = m_stopAtSvgEnd && m_xml->qualifiedName() == QLatin1String("svg");
            break;
        case QXmlStreamReader::Characters: characters(m_xml->text()); break;
        case QXmlStreamReader::ProcessingInstruction:
            processingInstruction(m_xml->processingInstructionTarget().toString(),
                                  m_xml->processingInstructionData().toString());
            break;
        default: break;
        }
    }
    // Runs last because a gradient may be defined after the shapes that use it. A null document is
    // fine, since isStructure rejects it.
    resolveGradients(m_doc);
}

bool QSvgHandler::startElement(const QString& localName, const QXmlStreamAttributes& attributes)
{
    QSvgNode* node = nullptr;

    // Comes before every return, because endElement takes one colour off for any element,
    // including ignored ones. The same holds for the whitespace mode pushed next.
    pushColorCopy();

    const QStringRef xmlSpace(attributes.value(QLatin1String("xml:space")));
    if (xmlSpace.isNull()) {
        // Without the attribute, the mode of the enclosing element is inherited.
        m_whitespaceMode.push(m_whitespaceMode.isEmpty() ? QSvgText::Default : m_whitespaceMode.top());
    } else if (xmlSpace == QLatin1String("preserve")) {
        m_whitespaceMode.push(QSvgText::Preserve);
    } else if (xmlSpace == QLatin1String("default")) {
        m_whitespaceMode.push(QSvgText::Default);
    } else {
        qCWarning(lcSvg) << QStringLiteral("\"%1\" is an invalid value for attribute xml:space. "
                                           "Valid values are \"preserve\" and \"default\".")
                                .arg(xmlSpace.toString());
        m_whitespaceMode.push(QSvgText::Default);
    }

    // The first element has to be svg. This is the only failure that ends parsing; other problems
    // are logged and passed over.
    if (m_doc == nullptr && localName != QLatin1String("svg"))
        return false;

    // Ignored elements do not enter m_nodes, so its size stays at the limit and their descendants
    // are ignored as well. m_tooDeep limits the warning to one for the whole document.
    if (m_nodes.size() >= maximumNodeDepth) {
        if (!m_tooDeep)
            qCWarning(lcSvg, "SVG elements nested deeper than %d levels are ignored", maximumNodeDepth);
        m_tooDeep = true;
        m_skipNodes.push(ElementUnrecognised);
        return true;
    }

    // This is the innermost element that has a node, not necessarily the XML parent. A shape
    // inside an "a" or an unknown element therefore joins the node further out.
    QSvgNode* parent = m_nodes.isEmpty() ? nullptr : m_nodes.top();

    if (FactoryMethod method = findGroupFactory(localName)) {
        node = method(m_doc ? parent : nullptr, attributes, this);
        Q_ASSERT(node);
        if (m_doc == nullptr) {
            m_doc = static_cast<QSvgTinyDocument*>(node);
        } else if (isStructure(parent)) {
            static_cast<QSvgStructureNode*>(parent)->addChild(node, someId(attributes));
        } else {
            // Not drawn, but its descendants may be registered by id: it lives with the document.
            adoptDetached(node);
        }
        parseCoreNode(node, attributes);
        cssStyleLookup(node, this, m_selector.get());
        parseStyle(node, QSvgAttributes(attributes, this), this);
    } else if (FactoryMethod method = findGraphicsFactory(localName)) {
        node = method(parent, attributes, this);
        if (node) {
            // Until a parent accepts the node, it belongs to this function, so each rejecting
            // branch deletes it and clears the pointer. The null then keeps it out of m_nodes
            // below.
            if (parent == nullptr) {
                delete node;
                node = nullptr;
            } else if (parent->type() == QSvgNode::TextType || parent->type() == QSvgNode::TextAreaType) {
                if (node->type() == QSvgNode::TspanType) {
                    static_cast<QSvgText*>(parent)->addTspan(static_cast<QSvgTspan*>(node));
                } else {
                    qCWarning(lcSvg, "'text' or 'textArea' element contains invalid element type.");
                    delete node;
                    node = nullptr;
                }
            } else if (isStructure(parent) && node->type() != QSvgNode::TspanType) {
                static_cast<QSvgStructureNode*>(parent)->addChild(node, someId(attributes));
            } else {
                // A span belongs in a text; anywhere else nothing would draw it.
                qCWarning(lcSvg, "Could not add child element to parent element because the types are incorrect.");
                delete node;
                node = nullptr;
            }
            if (node) {
                parseCoreNode(node, attributes);
                cssStyleLookup(node, this, m_selector.get());
                parseStyle(node, QSvgAttributes(attributes, this), this);
                if (node->type() == QSvgNode::TextType || node->type() == QSvgNode::TextAreaType)
                    static_cast<QSvgText*>(node)->setWhitespaceMode(m_whitespaceMode.top());
                else if (node->type() == QSvgNode::TspanType)
                    static_cast<QSvgTspan*>(node)->setWhitespaceMode(m_whitespaceMode.top());
            }
        }
    } else if (ParseMethod method = findUtilFactory(localName)) {
        if (!method(parent, attributes, this))
            qCWarning(lcSvg, "Problem parsing %s", qPrintable(localName));
    } else if (StyleFactoryMethod method = findStyleFactoryMethod(localName)) {
        QSvgStyleProperty* prop = parent ? method(parent, attributes, this) : nullptr;
        if (prop) {
            // Stays open for the stop, glyph and similar elements that follow; endElement closes
            // it.
            m_style = prop;
            // A later paint of the same id or in the same parent replaces this one, while fills
            // made meanwhile still point at it: the document keeps it.
            if (m_doc != nullptr)
                m_doc->keepStyleProperty(prop);
            parent->appendStyleProperty(prop, someId(attributes));
        } else {
            qCWarning(lcSvg, "Could not parse node: %s", qPrintable(localName));
        }
    } else if (StyleParseMethod method = findStyleUtilFactoryMethod(localName)) {
        // Outside an open paint server or font, these elements are ignored silently.
        if (m_style) {
            if (!method(m_style.data(), attributes, this))
                qCWarning(lcSvg, "Problem parsing %s", qPrintable(localName));
        }
    } else {
        m_skipNodes.push(ElementUnrecognised);
        return true;
    }

    if (node) {
        // The kind pushed here tells endElement what to undo: only ElementNode has a matching
        // entry in m_nodes.
        m_nodes.push(node);
        m_skipNodes.push(ElementNode);
    } else {
        m_skipNodes.push(ElementOther);
    }
    return true;
}

bool QSvgHandler::endElement(const QStringRef& localName)
{
    if (m_skipNodes.isEmpty())
        return false;
    const CurrentNode node = m_skipNodes.pop();
    if (!m_whitespaceMode.isEmpty())
        m_whitespaceMode.pop();
    popColor();

    // Unknown elements and those nested too deeply changed nothing beyond the stacks popped above.
    if (node == ElementUnrecognised)
        return true;

    if (m_inStyle && localName == QLatin1String("style"))
        m_inStyle = false;

    if (node == ElementNode) {
        if (!m_nodes.isEmpty())
            m_nodes.pop();
    } else if (m_style && !m_skipNodes.isEmpty() && m_skipNodes.top() != ElementOther) {
        m_style = nullptr;
    }
    return true;
}

void QSvgHandler::appendStyleSheet(const QString& css)
{
    m_selector->appendStyleSheet(css);
}

// Style text comes first, since it is collected whatever node is open. Other text counts only if
// the innermost node is a text, text area or span, and it is dropped directly inside unknown
// elements.
bool QSvgHandler::characters(const QStringRef& str)
{
    if (m_inStyle) {
        appendStyleSheet(str.toString());
        return true;
    }
    if (m_skipNodes.isEmpty() || m_skipNodes.top() == ElementUnrecognised || m_nodes.isEmpty())
        return true;

    QSvgNode* top = m_nodes.top();
    if (top->type() == QSvgNode::TextType || top->type() == QSvgNode::TextAreaType)
        static_cast<QSvgText*>(top)->addText(str.toString());
    else if (top->type() == QSvgNode::TspanType)
        static_cast<QSvgTspan*>(top)->addText(str.toString());
    return true;
}

// Loads an external style sheet named by an xml-stylesheet instruction. Whatever is missing or
// unreadable is passed over, and parsing continues.
bool QSvgHandler::processingInstruction(const QString& target, const QString& data)
{
    if (target != QLatin1String("xml-stylesheet"))
        return true;

    QRegExp rx(QLatin1String("type=\\\"(.+)\\\""));
    // Minimal matching ends at the nearest quote. A greedy match would run on to the last quote
    // and swallow the attributes in between.
    rx.setMinimal(true);
    bool isCss = false;
    int pos = 0;
    while ((pos = rx.indexIn(data, pos)) != -1) {
        const QString type = rx.cap(1);
        if (type.toLower() == QLatin1String("text/css"))
            isCss = true;
        pos += qMax(1, rx.matchedLength());
    }
    if (!isCss)
        return true;

    QRegExp hrefRx(QLatin1String("href=\\\"(.+)\\\""));
    hrefRx.setMinimal(true);
    if (hrefRx.indexIn(data, 0) == -1)
        return true;
    const QString addr = hrefRx.cap(1);
    // The reference is used directly as a file path, so a relative one is resolved against the
    // working directory of the process.
    QFile file(addr);
    if (!file.exists() || !file.open(QFile::ReadOnly | QFile::Text))
        return true;
    appendStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

// Looks up each child's pending gradient in the structure node that holds the child, then
// descends. maximumNodeDepth bounds the recursion.
void QSvgHandler::resolveGradients(QSvgNode* node)
{
    if (!isStructure(node))
        return;
    auto* structure = static_cast<QSvgStructureNode*>(node);
    const QList<QSvgNode*> children = structure->renderers();
    for (QSvgNode* child : children) {
        auto* fill = static_cast<QSvgFillStyle*>(child->styleProperty(QSvgStyleProperty::Fill));
        if (fill && !fill->isGradientResolved()) {
            const QString id = fill->gradientId();
            if (QSvgFillStyleProperty* style = structure->styleProperty(id)) {
                fill->setFillStyle(style);
            } else {
                qCWarning(lcSvg, "Could not resolve property : %s", qPrintable(id));
                // A name that cannot be found leaves the shape without a fill, and the stroke
                // below is treated likewise.
                fill->setBrush(Qt::NoBrush);
            }
        }
        auto* stroke = static_cast<QSvgStrokeStyle*>(child->styleProperty(QSvgStyleProperty::Stroke));
        if (stroke && !stroke->isGradientResolved()) {
            const QString id = stroke->gradientId();
            if (QSvgFillStyleProperty* style = structure->styleProperty(id)) {
                stroke->setStyleProperty(style);
            } else {
                qCWarning(lcSvg, "Could not resolve property : %s", qPrintable(id));
                stroke->setStroke(Qt::NoBrush);
            }
        }
        resolveGradients(child);
    }
}

// For "fill:red; stroke : url(a;b)" the result is fill with "red" and stroke with "url(a;b)", as
// the semicolon in parentheses does not end the value.
void QSvgHandler::parseCSStoXMLAttrs(const QString& css, QVector<QSvgCssAttribute>* attributes)
{
    // Declarations split at semicolons outside quotes and parentheses; a declaration
    // without a colon ends the scan.
    attributes->reserve(10);
    const int length = css.size();
    int pos = 0;
    while (pos < length) {
        while (pos < length && css.at(pos).isSpace())
            ++pos;
        if (pos >= length)
            break;
        int nameStart = pos;
        while (pos < length && !css.at(pos).isSpace() && css.at(pos) != QLatin1Char(':')
               && css.at(pos) != QLatin1Char(';'))
            ++pos;
        const QString name = css.mid(nameStart, pos - nameStart);
        while (pos < length && css.at(pos).isSpace())
            ++pos;
        if (pos >= length || css.at(pos) != QLatin1Char(':'))
            break;
        ++pos;
        while (pos < length && css.at(pos).isSpace())
            ++pos;
        // A name and colon with nothing after them add no attribute.
        if (pos >= length)
            break;
        const int valueStart = pos;
        // A null character means outside quotes; otherwise it holds the quote that has to close
        // the string. Parentheses inside quotes are not counted.
        QChar quote;
        int depth = 0;
        while (pos < length) {
            const QChar c = css.at(pos);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('(')) {
                ++depth;
            } else if (c == QLatin1Char(')')) {
                // The floor of zero keeps a stray closing parenthesis from making the depth
                // negative, which would hide every later semicolon.
                depth = qMax(0, depth - 1);
            } else if (c == QLatin1Char(';') && depth == 0) {
                break;
            }
            ++pos;
        }
        attributes->append({name, css.mid(valueStart, pos - valueStart)});
        if (pos < length)
            ++pos; // the semicolon
    }
}

} // namespace Pellor

/*
 * Turns an XML file into a tree of drawable nodes and draws it scaled to a size. load() opens the
 * file and lets parse() recurse, one call per element; the new node reads its own attributes
 * through fromReader() and is then entered under its id, if it has one. The tree owns its nodes
 * from the root down, while m_defs and m_ids just point into it. The static helpers turn attribute
 * text into numbers, points and tokens for the node classes.
 */
#include "svg/small/Svg.h"

#include "svg/small/SvgDefsNode.h"
#include "svg/small/SvgDocNode.h"
#include "svg/small/SvgEllipse.h"
#include "svg/small/SvgPath.h"
#include "svg/small/SvgRect.h"
#include "svg/small/SvgStyleCollection.h"
#include "svg/small/SvgUseNode.h"
#include "svg/small/SmallSvgLog.h"

#include <QDebug>
#include <QFile>
#include <QXmlStreamReader>

#include <cmath>

namespace Pellor {

Svg::Svg()
    : m_styleCollection(new SvgStyleCollection)
{
}

Svg::~Svg()
{
    // The whole tree goes with the root, m_defs included, and before the members are destroyed, so
    // no node outlives the shared styles it points to.
    delete m_root;
}

bool Svg::load(const QString& fileName)
{
    QFile file(fileName);
    // Nothing has been touched yet, so a file that cannot be opened leaves the earlier document in
    // place.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_fileName = fileName;
    // A document is meant to be loaded once; a second load replaces the tree whole.
    delete m_root;
    m_root = nullptr;
    m_defs = nullptr;
    m_ids.clear();
    m_tooDeepReported = false;
    // Replaced after the old tree is gone, because nodes keep pointers to styles of this
    // collection.
    m_styleCollection.reset(new SvgStyleCollection);

    QXmlStreamReader reader(&file);
    SvgNode* node = parse(&reader, nullptr);
    m_root = qobject_cast<SvgDocNode*>(node);
    if (m_root == nullptr) {
        qCWarning(lcSmallSvg) << "Svg File" << fileName << "did not have an svg root node !";
        delete node;
        m_defs = nullptr;
    } else if (reader.hasError()) {
        // A damaged file keeps what was read before the fault; say once where it broke.
        qCWarning(lcSmallSvg) << "Svg File" << fileName << "is damaged at line" << reader.lineNumber() << ":"
                              << reader.errorString();
    }
    return true;
}

SvgNode* Svg::parse(QXmlStreamReader* reader, SvgNode* parent)
{
    SvgNode* node = nullptr;
    // The first start tag makes this call's node and later ones are its children. A child call
    // returns with the reader still on the child's end tag, so the readNext() below steps past it
    // and the parent's loop goes on. On a read error atEnd() turns true and the levels return what
    // they have.
    while (!reader->atEnd()) {
        if (reader->isStartElement()) {
            if (node != nullptr) {
                // The root runs at m_depth 0; a node running at 256 gets no children.
                if (m_depth >= maximumDepth) {
                    // Recursion depth is the only resource a small file can exhaust here.
                    if (!m_tooDeepReported)
                        qCWarning(lcSmallSvg) << "Svg File" << m_fileName << "nests elements deeper than"
                                              << maximumDepth << "levels; the deeper ones are ignored";
                    m_tooDeepReported = true;
                    // Leaves the reader on the skipped element's end tag, just as a child call
                    // would.
                    reader->skipCurrentElement();
                } else {
                    ++m_depth;
                    node->addChild(parse(reader, node));
                    --m_depth;
                }
            } else {
                const QString id = reader->attributes().value(QLatin1String("id")).toString();
                const QStringRef name = reader->name();
                if (name == QLatin1String("style")) {
                    m_styleCollection->parseStyleSheet(reader, this);
                    node = new SvgPath(parent, id);
                } else if (name == QLatin1String("path")) {
                    node = new SvgPath(parent, id);
                } else if (name == QLatin1String("rect")) {
                    node = new SvgRect(parent, id);
                } else if (name == QLatin1String("circle") || name == QLatin1String("ellipse")) {
                    node = new SvgEllipse(parent, id);
                } else if (name == QLatin1String("svg")) {
                    node = new SvgDocNode(parent, id);
                } else if (name == QLatin1String("g")) {
                    node = new SvgNode(parent, id);
                } else if (name == QLatin1String("defs")) {
                    // Made without a parent, so the style lookup of nodes inside goes no higher
                    // than this one. A "use" gets the latest m_defs read before it, or null.
                    m_defs = new SvgDefsNode(id);
                    node = m_defs;
                } else if (name == QLatin1String("use")) {
                    node = new SvgUseNode(parent, id, m_defs);
                } else {
                    node = new SvgNode(parent, id);
                }
                node->fromReader(reader, this);
                if (!id.isEmpty())
                    addNodeWithId(id, node);
            }
        } else if (reader->isEndElement()) {
            break;
        }
        reader->readNext();
    }
    return node;
}

void Svg::render(QPainter* painter, const QSizeF& size)
{
    if (m_root != nullptr)
        m_root->render(painter, size);
}

void Svg::addNodeWithId(const QString& id, SvgNode* node)
{
    // The first node in document order keeps the id; a node is entered before its children are
    // read.
    if (m_ids.contains(id)) {
        qCWarning(lcSmallSvg) << "SVG" << m_fileName << "has duplicate node id" << id
                              << ". Subsequent nodes won't be accessible !";
        return;
    }
    m_ids.insert(id, node);
}

float Svg::parseCoord(const QString& text)
{
    QString number = text;
    // "12mm" and "12px" both give 12; "12%" does not convert and gives 0.
    if (number.endsWith(QLatin1String("mm")) || number.endsWith(QLatin1String("px")))
        number.chop(2);
    bool ok = false;
    const float value = number.toFloat(&ok);
    // "inf" and "nan" convert, but no drawing can use them.
    return ok && std::isfinite(value) ? value : 0.0f;
}

QPointF Svg::parsePoint(const QString& x, const QString& y)
{
    return QPointF(parseCoord(x), parseCoord(y));
}

QSizeF Svg::parseSize(const QString& width, const QString& height)
{
    return QSizeF(parseCoord(width), parseCoord(height));
}

QRectF Svg::parseRect(const QString& x, const QString& y, const QString& width, const QString& height)
{
    return QRectF(parseCoord(x), parseCoord(y), parseCoord(width), parseCoord(height));
}

bool Svg::parseNextPoint(QList<QString>::iterator& it, QList<QString>::iterator end, QPointF& point)
{
    // The iterator must stand on the x token. When y is missing it ends up at end and point is
    // unchanged.
    if (it == end)
        return false;
    const QString& x = *it;
    ++it;
    if (it == end)
        return false;
    point = parsePoint(x, *it);
    return true;
}

QList<QString> Svg::parseNumberList(const QString& text)
{
    QList<QString> tokens;
    QString pending;
    auto endPending = [&] {
        if (!pending.isEmpty())
            tokens.append(pending);
        pending.clear();
    };
    // "M10,20 L5" gives M, 10, 20, L and 5: a letter ends the pending number and is a token
    // itself, and runs of separators add no empty tokens.
    for (const QChar c : text) {
        if (c.isLetter()) {
            endPending();
            tokens.append(QString(c));
        } else if (c.isNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+')) {
            pending.append(c);
        } else {
            endPending();
        }
    }
    endPending();
    return tokens;
}

} // namespace Pellor

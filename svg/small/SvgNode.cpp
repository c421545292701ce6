/*
 * Holds what the elements share: reading class, style and transform, and drawing a subtree.
 * render() stacks the node's transform on its parent's, sets pen and brush, draws the node through
 * _render() and then its children on top, so a subclass need supply just its geometry. Children
 * are owned through m_children; m_parent is a plain back pointer that style lookup follows
 * upwards.
 */
#include "svg/small/SvgNode.h"

#include "svg/small/Svg.h"
#include "svg/small/SmallSvgLog.h"

#include <QDebug>
#include <QPainter>
#include <QXmlStreamReader>

namespace Pellor {

// The QObject parent stays null, so m_children is the one owner and no child is deleted twice.
SvgNode::SvgNode(SvgNode* parent, const QString& id)
    : QObject(nullptr)
    , m_parent(parent)
    , m_id(id)
    , m_classId(QStringLiteral("default"))
{
}

SvgNode::~SvgNode()
{
    qDeleteAll(m_children);
}

void SvgNode::fromReader(QXmlStreamReader* reader, Svg* document)
{
    const QXmlStreamAttributes attributes = reader->attributes();
    // Set before the style is read, which looks up the class style by classId().
    m_classId = attributes.value(QLatin1String("class")).toString();
    m_style.fromReader(reader, this, document);
    const QString transform = attributes.value(QLatin1String("transform")).toString();
    if (!transform.isEmpty())
        parseTransform(transform, document);
}

void SvgNode::_render(QPainter*) {}

void SvgNode::render(QPainter* painter)
{
    painter->save();
    // The true combines with the painter's transform instead of replacing it, so the ancestors'
    // transforms still apply.
    painter->setTransform(m_transform, true);
    m_style.apply(painter);
    _render(painter);
    for (SvgNode* child : qAsConst(m_children))
        child->render(painter);
    painter->restore();
}

void SvgNode::addChild(SvgNode* child)
{
    if (child != nullptr)
        m_children.append(child);
}

SvgNode* SvgNode::childById(const QString& id, bool deep) const
{
    // With deep set the search goes two levels down and no further; a match under the first child
    // wins over the second child itself.
    for (SvgNode* child : m_children) {
        if (child->id() == id)
            return child;
        if (deep) {
            if (SvgNode* found = child->childById(id, false))
                return found;
        }
    }
    return nullptr;
}

void SvgNode::parseTransform(const QString& text, Svg* document)
{
    QString name;
    QString argument;
    QList<QString> args;
    bool inParentheses = false;
    for (const QChar c : text) {
        if (!inParentheses) {
            if (c == QLatin1Char('('))
                inParentheses = true;
            else if (!c.isSpace() && c != QLatin1Char(','))
                name.append(c);
        } else if (c == QLatin1Char(')')) {
            args.append(argument);
            // "translate(10,20) scale(2)" gets here twice, left to right. The scale acts on points
            // first, so (1,1) lands on (12,22). A function without its closing parenthesis is not
            // applied.
            applyTransform(name, args, document);
            args.clear();
            argument.clear();
            name.clear();
            inParentheses = false;
        } else if (c == QLatin1Char(',')) {
            args.append(argument);
            argument.clear();
        } else if (!c.isSpace()) {
            argument.append(c);
        }
    }
}

void SvgNode::applyTransform(const QString& name, QList<QString> args, Svg*)
{
    auto arg = [&](int index) { return index < args.size() ? Svg::parseCoord(args[index]) : 0.0f; };
    if (name == QLatin1String("translate")) {
        if (args.size() == 2)
            m_transform.translate(arg(0), arg(1));
    } else if (name == QLatin1String("rotate")) {
        if (!args.isEmpty()) {
            const qreal angle = arg(0);
            if (args.size() >= 2) {
                const QPointF centre(arg(1), arg(2));
                // Turns about the centre instead of the origin: rotate(90,10,10) leaves (10,10) in
                // place.
                m_transform.translate(centre.x(), centre.y());
                m_transform.rotate(angle, Qt::ZAxis);
                m_transform.translate(-centre.x(), -centre.y());
            } else {
                m_transform.rotate(angle, Qt::ZAxis);
            }
        }
    } else if (name == QLatin1String("scale")) {
        if (!args.isEmpty())
            m_transform.scale(arg(0), args.size() >= 2 ? arg(1) : arg(0));
    }
    qCDebug(lcSmallSvg) << name << args;
}

bool SvgNode::tagStringToType(const QString& name, TagType& type)
{
    // In TagType order, as the index becomes the type; a new type needs its name at the same
    // place, and a new loop bound if it comes after Text.
    static const char* const names[] = {"g",       "path",     "circle", "ellipse", "line",
                                        "polygon", "polyline", "rect",   "text"};
    const QString lower = name.toLower();
    for (int i = 0; i <= Text; ++i) {
        if (lower == QLatin1String(names[i])) {
            type = TagType(i);
            return true;
        }
    }
    return false;
}

} // namespace Pellor

/*
 * Lets Qt's CSS engine walk the SVG tree and match style-sheet rules against it. The engine sees
 * nodes as opaque handles, which wrap plain QSvgNode pointers; a null pointer stands for "no node"
 * and ends a walk to parents or siblings. Handles own nothing, so copying and freeing them costs
 * nothing.
 */
#include "svg/tiny/parser/QSvgStyleSelector.h"

#include "svg/tiny/nodes/QSvgStructureNode.h"

namespace Pellor {

namespace {

// The handle stores an untyped pointer, so this cast is valid just for handles made from a
// QSvgNode pointer, as handle() does. Storing a pointer to a derived type directly would break
// that rule.
QSvgNode* svgNode(QCss::StyleSelector::NodePtr node)
{
    return static_cast<QSvgNode*>(node.ptr);
}

QCss::StyleSelector::NodePtr handle(QSvgNode* node)
{
    QCss::StyleSelector::NodePtr result;
    result.ptr = node;
    return result;
}

} // namespace

QSvgStyleSelector::QSvgStyleSelector()
{
    // Must be set before a sheet is added, because appendStyleSheet passes it to the parser.
    nameCaseSensitivity = Qt::CaseInsensitive;
}

QSvgStyleSelector::~QSvgStyleSelector() = default;

void QSvgStyleSelector::appendStyleSheet(const QString& css)
{
    QCss::Parser parser(css);
    QCss::StyleSheet sheet;
    // Element names in the sheet match without regard to case, as the node names do.
    parser.parse(&sheet, nameCaseSensitivity);
    styleSheets.append(sheet);
}

// The node type is the index into the table, so the names have to stay in the order of the type
// enumeration: 0 is "svg" and 1 is "g". A type beyond the table gives an empty name. The node must
// not be null.
QString QSvgStyleSelector::nodeToName(QSvgNode* node)
{
    static const char* const names[] = {"svg",     "g",        "defs",  "switch", "animation", "arc",      "circle",
                                        "ellipse", "image",    "line",  "path",   "polygon",   "polyline", "rect",
                                        "text",    "textarea", "tspan", "use",    "video"};
    const int type = int(node->type());
    if (type < 0 || type >= int(sizeof(names) / sizeof(names[0])))
        return QString();
    return QLatin1String(names[type]);
}

bool QSvgStyleSelector::nodeNameEquals(NodePtr node, const QString& nodeName) const
{
    QSvgNode* n = svgNode(node);
    if (n == nullptr)
        return false;
    return QString::compare(nodeToName(n), nodeName, Qt::CaseInsensitive) == 0;
}

// Rules can test id, xml:id and class; any other attribute reads as a null string.
QString QSvgStyleSelector::attribute(NodePtr node, const QString& name) const
{
    QSvgNode* n = svgNode(node);
    if (n == nullptr)
        return QString();
    if (!n->nodeId().isEmpty() && (name == QLatin1String("id") || name == QLatin1String("xml:id")))
        return n->nodeId();
    if (!n->xmlClass().isEmpty() && name == QLatin1String("class"))
        return n->xmlClass();
    return QString();
}

bool QSvgStyleSelector::hasAttributes(NodePtr node) const
{
    QSvgNode* n = svgNode(node);
    return n != nullptr && (!n->nodeId().isEmpty() || !n->xmlClass().isEmpty());
}

// A node without an id still gives a list of one entry, an empty string.
QStringList QSvgStyleSelector::nodeIds(NodePtr node) const
{
    QSvgNode* n = svgNode(node);
    return QStringList(n ? n->nodeId() : QString());
}

QStringList QSvgStyleSelector::nodeNames(NodePtr node) const
{
    QSvgNode* n = svgNode(node);
    if (n == nullptr)
        return QStringList();
    return QStringList(nodeToName(n));
}

bool QSvgStyleSelector::isNullNode(NodePtr node) const
{
    return svgNode(node) == nullptr;
}

QCss::StyleSelector::NodePtr QSvgStyleSelector::parentNode(NodePtr node) const
{
    QSvgNode* n = svgNode(node);
    return handle(n ? n->parent() : nullptr);
}

QCss::StyleSelector::NodePtr QSvgStyleSelector::previousSiblingNode(NodePtr node) const
{
    QSvgNode* n = svgNode(node);
    if (n == nullptr)
        return handle(nullptr);
    QSvgNode* parent = n->parent();
    if (parent == nullptr)
        return handle(nullptr);
    // Siblings are known to container nodes alone. The type test also makes the cast below valid,
    // so a new container type has to be added here as well.
    const QSvgNode::Type type = parent->type();
    if (type != QSvgNode::DocumentType && type != QSvgNode::GroupType && type != QSvgNode::DefsType
        && type != QSvgNode::SwitchType)
        return handle(nullptr);
    return handle(static_cast<QSvgStructureNode*>(parent)->previousSiblingNode(n));
}

// Returns the same pointer instead of a copy, which is why freeNode has nothing to release.
QCss::StyleSelector::NodePtr QSvgStyleSelector::duplicateNode(NodePtr node) const
{
    return node;
}

void QSvgStyleSelector::freeNode(NodePtr) const {}

} // namespace Pellor

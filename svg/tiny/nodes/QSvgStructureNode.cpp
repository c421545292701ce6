/*
 * Keeps child nodes in order, unites their bounds and connects them to the document's lookup by
 * id.
 */
#include "svg/tiny/nodes/QSvgStructureNode.h"

#include "svg/tiny/nodes/QSvgTinyDocument.h"

namespace Pellor {

QSvgStructureNode::QSvgStructureNode(QSvgNode* parent)
    : QSvgNode(parent)
{
}

QSvgStructureNode::~QSvgStructureNode()
{
    // The list owns its nodes, so a child may be added only once and to one structure node.
    qDeleteAll(m_renderers);
}

QRectF QSvgStructureNode::bounds(QPainter* painter, QSvgExtraStates& states) const
{
    QRectF result;
    for (QSvgNode* child : m_renderers)
        result |= child->transformedBounds(painter, states);
    return result;
}

void QSvgStructureNode::addChild(QSvgNode* child, const QString& id)
{
    // Ownership passes even when no document is found. The child's parent is not set here; it must
    // have been given at construction.
    m_renderers.append(child);

    QSvgTinyDocument* doc = document();
    if (doc == nullptr)
        return;
    if (!id.isEmpty())
        doc->addNamedNode(id, child);
    else
        doc->addUnnamedNode(child);
}

QSvgNode* QSvgStructureNode::scopeNode(const QString& id) const
{
    QSvgTinyDocument* doc = document();
    return doc != nullptr ? doc->namedNode(id) : nullptr;
}

QSvgNode* QSvgStructureNode::previousSiblingNode(QSvgNode* node) const
{
    // Still null when the first child matches.
    QSvgNode* previous = nullptr;
    for (QSvgNode* child : m_renderers) {
        if (child == node)
            return previous;
        previous = child;
    }
    return nullptr;
}

} // namespace Pellor

#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

#include <QList>

namespace Pellor {

/** A node with children (document, group, defs, switch); it owns and deletes them. */
class QSvgStructureNode : public QSvgNode
{
public:
    explicit QSvgStructureNode(QSvgNode* parent);
    ~QSvgStructureNode() override;

    /** The union of the children's bounds, hidden children included. */
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    /** Appends the child (taking ownership) and registers it with the document under the id. */
    void addChild(QSvgNode* child, const QString& id);
    /** The document's node registered under the id, or null. */
    QSvgNode* scopeNode(const QString& id) const;
    /** The child before the given one, or null when it is the first or not a child. */
    QSvgNode* previousSiblingNode(QSvgNode* node) const;

    /** The children in document order. */
    const QList<QSvgNode*>& renderers() const { return m_renderers; }

protected:
    QList<QSvgNode*> m_renderers;
};

} // namespace Pellor

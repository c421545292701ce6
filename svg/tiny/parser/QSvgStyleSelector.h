#pragma once
#include <QtGui/private/qcssparser_p.h>

namespace Pellor {

class QSvgNode;

/**
    Answers the CSS engine's questions about SVG nodes (element name, id,
    class, parent, previous sibling) so style-sheet rules can be matched
    against them. Holds the style sheets of one parse; owns no nodes.
*/
class QSvgStyleSelector : public QCss::StyleSelector
{
public:
    QSvgStyleSelector();
    ~QSvgStyleSelector() override;

    /** Parses the text as a style sheet and adds it to the sheets matched. */
    void appendStyleSheet(const QString& css);

    /** The element name of a node type. */
    static QString nodeToName(QSvgNode* node);

    bool nodeNameEquals(NodePtr node, const QString& nodeName) const override;
    QString attribute(NodePtr node, const QString& name) const override;
    bool hasAttributes(NodePtr node) const override;
    QStringList nodeIds(NodePtr node) const override;
    QStringList nodeNames(NodePtr node) const override;
    bool isNullNode(NodePtr node) const override;
    NodePtr parentNode(NodePtr node) const override;
    NodePtr previousSiblingNode(NodePtr node) const override;
    NodePtr duplicateNode(NodePtr node) const override;
    void freeNode(NodePtr node) const override;
};

} // namespace Pellor

#pragma once
#include "svg/small/SvgNode.h"

namespace Pellor {

class SvgDefsNode;

/**
    A "use" element: draws the geometry of a node of the defs element that came
    before it, under its own transform and style.
*/
class SvgUseNode : public SvgNode
{
    Q_OBJECT

public:
    /** A use node that looks its target up among the direct children of the defs node. */
    SvgUseNode(SvgNode* parent, const QString& id, SvgDefsNode* defs);

    void fromReader(QXmlStreamReader* reader, Svg* document) override;
    void _render(QPainter* painter) override;

    SvgDefsNode* defs() const { return m_defs; }
    /** The node drawn, none when the reference named none. */
    SvgNode* target() const { return m_target; }

    /** How many use nodes a chain of references may pass through before the last is refused. */
    static constexpr int maximumChainLength = 64;

private:
    SvgDefsNode* m_defs;
    SvgNode* m_target = nullptr;
    int m_chainLength = 1;
};

} // namespace Pellor

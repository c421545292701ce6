#pragma once
#include "svg/tiny/nodes/QSvgStructureNode.h"

namespace Pellor {

/** Definitions ("defs"): never drawn itself; its children are drawn through references. */
class QSvgDefs : public QSvgStructureNode
{
public:
    explicit QSvgDefs(QSvgNode* parent);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
};

} // namespace Pellor

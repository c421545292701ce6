#pragma once
#include "svg/tiny/nodes/QSvgStructureNode.h"

namespace Pellor {

/** A group ("g"): draws its shown children under its own style. */
class QSvgG : public QSvgStructureNode
{
public:
    explicit QSvgG(QSvgNode* parent);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
};

} // namespace Pellor

#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

namespace Pellor {

/** An "animation" element: not supported; drawing it only says so. */
class QSvgAnimation : public QSvgNode
{
public:
    explicit QSvgAnimation(QSvgNode* parent);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
};

} // namespace Pellor

#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

namespace Pellor {

/** A "video" element: applies its style and shows nothing. */
class QSvgVideo : public QSvgNode
{
public:
    explicit QSvgVideo(QSvgNode* parent);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
};

} // namespace Pellor

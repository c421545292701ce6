#pragma once
#include "svg/tiny/nodes/QSvgEllipse.h"

namespace Pellor {

/** A circle ("circle"), built as its bounding square. */
class QSvgCircle : public QSvgEllipse
{
public:
    QSvgCircle(QSvgNode* parent, const QRectF& rect);

    Type type() const override;
};

} // namespace Pellor

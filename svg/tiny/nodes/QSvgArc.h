#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

#include <QPainterPath>

namespace Pellor {

/** An arc: an outline that is stroked, never filled. */
class QSvgArc : public QSvgNode
{
public:
    QSvgArc(QSvgNode* parent, const QPainterPath& path);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    const QPainterPath& path() const { return m_path; }

private:
    QPainterPath m_path;
};

} // namespace Pellor

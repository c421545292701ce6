#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

#include <QPointF>

namespace Pellor {

/** A reference ("use") that draws another node of the tree (not owned) in place, moved by an offset. */
class QSvgUse : public QSvgNode
{
public:
    QSvgUse(const QPointF& start, QSvgNode* parent, QSvgNode* link);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    QSvgNode* link() const { return m_link; }
    const QPointF& start() const { return m_start; }

private:
    QSvgNode* m_link;
    QPointF m_start;
};

} // namespace Pellor

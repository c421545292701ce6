/*
 * Keeps one segment from which both the drawing and the extent are worked out.
 */
#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

#include <QLineF>

namespace Pellor {

/** A straight line ("line"): stroked only. */
class QSvgLine : public QSvgNode
{
public:
    QSvgLine(QSvgNode* parent, const QLineF& line);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    const QLineF& line() const { return m_line; }

private:
    // Held in the node's own coordinates; the painter's transform is applied on drawing and
    // measuring.
    QLineF m_line;
};

} // namespace Pellor

/*
 * Keeps an outline as a drawable node of the tree.
 */
#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

#include <QPainterPath>

namespace Pellor {

/** A path ("path") of any outline. */
class QSvgPath : public QSvgNode
{
public:
    QSvgPath(QSvgNode* parent, const QPainterPath& path);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;
    QRectF bounds(QPainter* painter, QSvgExtraStates& states) const override;

    const QPainterPath& path() const { return m_path; }

private:
    // draw() overwrites its fill rule, so a rule set on the path passed in does not last.
    QPainterPath m_path;
};

} // namespace Pellor

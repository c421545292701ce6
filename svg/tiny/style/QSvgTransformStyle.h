#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QTransform>

namespace Pellor {

/** A transform combined into the painter's world transform while the node draws. */
class QSvgTransformStyle : public QSvgStyleProperty
{
public:
    explicit QSvgTransformStyle(const QTransform& transform);

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    const QTransform& qtransform() const { return m_transform; }
    /** Replaces the transform (the per-node overrides change it in place). */
    void setTransform(const QTransform& transform) { m_transform = transform; }

private:
    QTransform m_transform;
    QTransform m_oldWorldTransform;
};

} // namespace Pellor

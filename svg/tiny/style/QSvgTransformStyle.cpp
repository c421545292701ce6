/*
 * Combines the node's transform into the painter's world matrix and puts the saved one back on
 * revert.
 */
#include "svg/tiny/style/QSvgTransformStyle.h"

#include <QPainter>

namespace Pellor {

QSvgTransformStyle::QSvgTransformStyle(const QTransform& transform)
    : m_transform(transform)
{
}

void QSvgTransformStyle::apply(QPainter* painter, const QSvgNode*, QSvgExtraStates&)
{
    m_oldWorldTransform = painter->worldTransform();
    painter->setWorldTransform(m_transform, true);
}

void QSvgTransformStyle::revert(QPainter* painter, QSvgExtraStates&)
{
    // False replaces the matrix outright, so a second revert after a replacing animation gives the
    // same result.
    painter->setWorldTransform(m_oldWorldTransform, false);
}

QSvgStyleProperty::Type QSvgTransformStyle::type() const
{
    return Transform;
}

} // namespace Pellor

#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QBrush>

namespace Pellor {

/** A brush set as the painter's brush while the node draws. */
class QSvgViewportFillStyle : public QSvgStyleProperty
{
public:
    explicit QSvgViewportFillStyle(const QBrush& brush);

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    const QBrush& qbrush() const { return m_viewportFill; }
    void setBrush(const QBrush& brush) { m_viewportFill = brush; }

private:
    QBrush m_viewportFill;
    QBrush m_oldFill;
};

} // namespace Pellor

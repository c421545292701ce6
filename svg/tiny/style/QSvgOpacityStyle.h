#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

namespace Pellor {

/** An opacity factor multiplied into the painter's opacity while the node draws. */
class QSvgOpacityStyle : public QSvgStyleProperty
{
public:
    explicit QSvgOpacityStyle(double opacity);

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }

private:
    double m_opacity;
    double m_oldOpacity = 0.0;
};

} // namespace Pellor

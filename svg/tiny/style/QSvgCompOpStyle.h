#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QPainter>

namespace Pellor {

/** A composition mode set on the painter while the node draws. */
class QSvgCompOpStyle : public QSvgStyleProperty
{
public:
    explicit QSvgCompOpStyle(QPainter::CompositionMode mode);

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    QPainter::CompositionMode compOp() const { return m_mode; }

private:
    QPainter::CompositionMode m_mode;
    QPainter::CompositionMode m_oldMode = QPainter::CompositionMode_SourceOver;
};

} // namespace Pellor

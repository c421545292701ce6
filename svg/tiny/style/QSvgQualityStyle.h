#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

namespace Pellor {

/** A rendering quality hint; kept as read, it changes nothing when applied. */
class QSvgQualityStyle : public QSvgStyleProperty
{
public:
    explicit QSvgQualityStyle(int color);

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    int quality() const { return m_quality; }

private:
    int m_quality;
};

} // namespace Pellor

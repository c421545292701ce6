#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QBrush>
#include <QString>

namespace Pellor {

class QSvgFillStyleProperty;

/**
    The fill of a node: a brush or a paint (solid colour, gradient), a fill
    rule and a fill opacity. Only the values that were set change anything.
*/
class QSvgFillStyle : public QSvgStyleProperty
{
public:
    QSvgFillStyle();

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    void setFillRule(Qt::FillRule fillRule);
    void setFillOpacity(double opacity);
    /** Fills with the paint (not owned); marks the fill as set. */
    void setFillStyle(QSvgFillStyleProperty* style);
    /** Fills with the brush, dropping any paint; marks the fill as set. */
    void setBrush(const QBrush& brush);

    const QBrush& qbrush() const { return m_fill; }
    double fillOpacity() const { return m_fillOpacity; }
    Qt::FillRule fillRule() const { return m_fillRule; }
    QSvgFillStyleProperty* style() const { return m_style; }

    /** The id of a paint named before it was defined, bound after the parse. */
    void setGradientId(const QString& id) { m_gradientId = id; }
    QString gradientId() const { return m_gradientId; }
    void setGradientResolved(bool resolved) { m_gradientResolved = resolved; }
    bool isGradientResolved() const { return m_gradientResolved; }

    bool isFillSet() const { return m_fillSet; }
    bool isFillRuleSet() const { return m_fillRuleSet; }
    bool isFillOpacitySet() const { return m_fillOpacitySet; }

private:
    QBrush m_fill;
    QBrush m_oldFill;
    QSvgFillStyleProperty* m_style = nullptr;

    Qt::FillRule m_fillRule = Qt::WindingFill;
    Qt::FillRule m_oldFillRule = Qt::WindingFill;
    double m_fillOpacity = 1.0;
    double m_oldFillOpacity = 1.0;

    QString m_gradientId;
    bool m_gradientResolved = true;
    bool m_fillRuleSet = false;
    bool m_fillOpacitySet = false;
    bool m_fillSet = false;
};

} // namespace Pellor

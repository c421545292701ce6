#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QPen>
#include <QString>
#include <QVector>

namespace Pellor {

class QSvgFillStyleProperty;

/**
    The stroke of a node: paint, width, dashes, caps, joins, miter limit,
    opacity and the non-scaling flag. Only the values that were set change
    anything; an inherited dash pattern is rescaled to a new width.
*/
class QSvgStrokeStyle : public QSvgStyleProperty
{
public:
    QSvgStrokeStyle();
    /** A copy of another stroke's values and flags (the per-node overrides start from it). */
    explicit QSvgStrokeStyle(const QSvgStrokeStyle* other);

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    /** Strokes with the brush, dropping any paint; marks the stroke as set. */
    void setStroke(const QBrush& brush);
    /** Strokes with the paint (not owned); marks the stroke as set. */
    void setStyleProperty(QSvgFillStyleProperty* style);
    void setWidth(double width);
    /** Dashes in user units; divided by the width when a width other than 0 or 1 was set before. */
    void setDashArray(const QVector<double>& dashes);
    /** A solid line, overriding an inherited dash pattern. */
    void setDashArrayNone();
    void setDashOffset(double offset);
    void setLineCap(Qt::PenCapStyle cap);
    void setLineJoin(Qt::PenJoinStyle join);
    void setMiterLimit(double limit);
    void setOpacity(double opacity);
    void setVectorEffect(bool nonScalingStroke);

    /** The id of a paint named before it was defined, bound after the parse. */
    void setGradientId(const QString& id) { m_gradientId = id; }
    QString gradientId() const { return m_gradientId; }
    void setGradientResolved(bool resolved) { m_gradientResolved = resolved; }
    bool isGradientResolved() const { return m_gradientResolved; }

    const QPen& qpen() const { return m_stroke; }
    double opacity() const { return m_strokeOpacity; }
    double dashOffset() const { return m_strokeDashOffset; }
    bool vectorEffect() const { return m_vectorEffect; }
    QSvgFillStyleProperty* style() const { return m_style; }

    bool isStrokeSet() const { return m_strokeSet; }
    bool isDashArraySet() const { return m_strokeDashArraySet; }
    bool isDashOffsetSet() const { return m_strokeDashOffsetSet; }
    bool isLineCapSet() const { return m_strokeLineCapSet; }
    bool isLineJoinSet() const { return m_strokeLineJoinSet; }
    bool isMiterLimitSet() const { return m_strokeMiterLimitSet; }
    bool isOpacitySet() const { return m_strokeOpacitySet; }
    bool isWidthSet() const { return m_strokeWidthSet; }
    bool isVectorEffectSet() const { return m_vectorEffectSet; }

private:
    QPen m_stroke;
    QPen m_oldStroke;
    double m_strokeOpacity = 1.0;
    double m_oldStrokeOpacity = 1.0;
    double m_strokeDashOffset = 0.0;
    double m_oldStrokeDashOffset = 0.0;
    QSvgFillStyleProperty* m_style = nullptr;
    QString m_gradientId;

    bool m_gradientResolved = true;
    bool m_vectorEffect = false;
    bool m_oldVectorEffect = false;
    bool m_strokeSet = false;
    bool m_strokeDashArraySet = false;
    bool m_strokeDashOffsetSet = false;
    bool m_strokeLineCapSet = false;
    bool m_strokeLineJoinSet = false;
    bool m_strokeMiterLimitSet = false;
    bool m_strokeOpacitySet = false;
    bool m_strokeWidthSet = false;
    bool m_vectorEffectSet = false;
};

} // namespace Pellor

#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QTransform>
#include <QVector>

namespace Pellor {

/**
    A timed transform animation ("animateTransform"), driven by the clock of
    the node's document: it interpolates between key values (three numbers
    each) and combines the result into the painter's world transform.
*/
class QSvgAnimateTransform : public QSvgStyleProperty
{
public:
    enum TransformType
    {
        Empty = 0,
        Translate,
        Scale,
        Rotate,
        SkewX,
        SkewY
    };
    enum Additive
    {
        Sum = 0,
        Replace
    };

    QSvgAnimateTransform(int beginMs, int endMs, int by);
    /** An inert animation (no type, adding to the node's transform). */
    QSvgAnimateTransform();

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    /** Type, additive mode and the key values, three numbers per key. */
    void setArgs(TransformType type, Additive additive, const QVector<double>& args);
    void setFreeze(bool freeze) { m_freeze = freeze; }
    /** A negative count repeats without end. */
    void setRepeatCount(double repeatCount) { m_repeatCount = repeatCount; }

    /** Whether the animation is running at the given time of its document's clock. */
    bool isActive(double timeMs) const;
    Additive additiveType() const { return m_additive; }
    bool transformApplied() const { return m_transformApplied; }
    void clearTransformApplied() { m_transformApplied = false; }
    bool animFinished() const { return m_finished; }
    /** The transform of the last apply. */
    const QTransform& currentTransform() const { return m_transform; }

private:
    void resolveMatrix(const QSvgNode* node);

    double m_from;
    // Read by nothing: kept as the element gave them.
    [[maybe_unused]] double m_to;
    [[maybe_unused]] double m_by;
    double m_totalRunningTime;
    TransformType m_type = Empty;
    Additive m_additive = Replace;
    QVector<double> m_args;
    int m_count = 0;
    QTransform m_transform;
    QTransform m_oldWorldTransform;
    bool m_finished = false;
    bool m_freeze = false;
    double m_repeatCount = -1.0;
    bool m_transformApplied = false;
};

} // namespace Pellor

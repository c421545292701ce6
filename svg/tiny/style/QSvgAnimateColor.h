#pragma once
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPen>

namespace Pellor {

/**
    A timed fill or stroke colour animation ("animateColor"), driven by the
    clock of the node's document: it interpolates between its colours and
    sets the result as the painter's brush or pen colour.
*/
class QSvgAnimateColor : public QSvgStyleProperty
{
public:
    QSvgAnimateColor(int beginMs, int endMs, int by);
    /** An animation without colours, which changes nothing when applied. */
    QSvgAnimateColor();

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    /** Whether the fill (true) or the stroke is animated, and the colours it runs through. */
    void setArgs(bool fill, const QList<QColor>& colors);
    void setFreeze(bool freeze) { m_freeze = freeze; }
    /** A negative count repeats without end. */
    void setRepeatCount(double repeatCount) { m_repeatCount = repeatCount; }

    bool animFinished() const { return m_finished; }

private:
    double m_from;
    // Read by nothing: kept as the element gave them.
    [[maybe_unused]] double m_to;
    [[maybe_unused]] double m_by;
    double m_totalRunningTime;
    QList<QColor> m_colors;
    QBrush m_oldBrush {Qt::NoBrush};
    QPen m_oldPen;
    bool m_fill = true;
    bool m_finished = false;
    bool m_freeze = false;
    double m_repeatCount = -1.0;
};

} // namespace Pellor

/*
 * Colours the painter's brush or pen according to the document's clock, blending between
 * neighbours in a list of colours. setArgs() supplies the list and chooses brush or pen; apply()
 * remembers the one it changes, and revert() puts it back.
 */
#include "svg/tiny/style/QSvgAnimateColor.h"

#include "svg/tiny/nodes/QSvgNode.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"

#include <QPainter>

#include <cmath>

namespace Pellor {

QSvgAnimateColor::QSvgAnimateColor(int beginMs, int endMs, int by)
    : m_from(beginMs)
    , m_to(endMs)
    , m_by(by)
    , m_totalRunningTime(static_cast<double>(endMs) - beginMs)
{
}

QSvgAnimateColor::QSvgAnimateColor()
    : m_from(0)
    , m_to(0)
    , m_by(0)
    , m_totalRunningTime(0)
{
}

void QSvgAnimateColor::setArgs(bool fill, const QList<QColor>& colors)
{
    m_fill = fill;
    m_colors = colors;
}

void QSvgAnimateColor::apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates&)
{
    QSvgTinyDocument* document = node != nullptr ? node->document() : nullptr;
    const double time = document != nullptr ? document->currentElapsed() : 0.0;
    if (time < m_from || m_finished)
        return;

    double fraction = 0.0;
    // Counts runs: from 1000 to 3000 ms, a time of 4000 gives 1.5. A zero length skips the
    // division and stays at 0.
    if (m_totalRunningTime != 0)
        fraction = (time - m_from) / m_totalRunningTime;
    // A negative count repeats without end. A count of 1 ends at fraction 1, which the strict test
    // below keeps, so the last colour is used.
    if (m_repeatCount >= 0 && m_repeatCount < fraction) {
        m_finished = true;
        fraction = m_repeatCount;
    }
    if (fraction > 1)
        fraction -= static_cast<int>(fraction);

    if (m_colors.isEmpty())
        return;
    // With three colours a fraction of 0.75 gives position 1.5, halfway between indexes 1 and 2.
    // On a whole position both indexes are equal, so the blend factor makes no difference.
    const double position = fraction * (m_colors.size() - 1);
    const int startIndex = static_cast<int>(std::floor(position));
    const int endIndex = static_cast<int>(std::ceil(position));
    if (startIndex < 0 || endIndex >= m_colors.size())
        return;
    const QColor& start = m_colors.at(startIndex);
    const QColor& end = m_colors.at(endIndex);

    double morph = position;
    if (morph > 1)
        morph -= static_cast<int>(morph);

    auto mix = [morph](int from, int to) { return static_cast<int>(from + (to - from) * morph); };
    const QColor color(mix(start.red(), end.red()), mix(start.green(), end.green()), mix(start.blue(), end.blue()),
                       mix(start.alpha(), end.alpha()));

    if (m_fill) {
        QBrush brush = painter->brush();
        m_oldBrush = brush;
        brush.setColor(color);
        painter->setBrush(brush);
    } else {
        QPen pen = painter->pen();
        m_oldPen = pen;
        pen.setColor(color);
        painter->setPen(pen);
    }
}

void QSvgAnimateColor::revert(QPainter* painter, QSvgExtraStates&)
{
    if (m_fill)
        painter->setBrush(m_oldBrush);
    else
        painter->setPen(m_oldPen);
}

QSvgStyleProperty::Type QSvgAnimateColor::type() const
{
    return AnimateColor;
}

} // namespace Pellor

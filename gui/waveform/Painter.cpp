/*
 * Holds the state and helpers that the waveform layers share. The offsets exist twice: the layers
 * draw with the scaled values, while the unscaled ones stay as the base for the next scaling. The
 * verify methods take one column at a time and write its pixel into the store's own markers, so
 * the result outlives the call and is visible to other readers of the store.
 */
#include "gui/waveform/Painter.h"

#include "controls/waveform/WaveformSampler.h"

#include <QPainter>

#include <algorithm>

namespace {

/**
    False only where the store's isMarker is false too: its column snapped to a multiple of
    the column's width never reaches further than one width beyond the column. Spares a
    frame two fmod calls a marker and column, nearly all of them far from any marker.
*/
bool nearColumn(const WaveformSampler& sampler, double from, double to, int position)
{
    const double width = to - from;
    // For a column from 0.50 to 0.51 the accepted range is 0.49 to 0.52: position 4950 of 10000
    // passes, 4800 does not.
    const double fraction = double(position) / double(sampler.trackLength());
    return fraction >= from - width && fraction <= to + width;
}

} // namespace

Painter::Painter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset)
    : m_sampler(sampler)
    , m_topOffset(topOffset)
    , m_scaledTopOffset(topOffset)
    , m_bottomOffset(bottomOffset)
    , m_scaledBottomOffset(bottomOffset)
    , m_canvas(QPoint(0, 0), QPoint(canvasSize.width() - 1, canvasSize.height() - 1))
    , m_pen(Qt::magenta, 0)
{
}

void Painter::setCanvasSize(QSize size)
{
    // QRect's right edge is inclusive: a width of 800 from left 0 gives right 799.
    m_canvas.setRight(m_canvas.left() + size.width() - 1);
    m_canvas.setBottom(m_canvas.top() + size.height() - 1);
}

void Painter::setTopOffset(float offset)
{
    // With offset 10 scaled by 2, setting 20 changes nothing and the unscaled value stays 10;
    // setting 10 puts both at 10.
    if (offset == m_scaledTopOffset)
        return;
    m_topOffset = offset;
    m_scaledTopOffset = offset;
}

void Painter::setBottomOffset(float offset)
{
    if (offset == m_scaledBottomOffset)
        return;
    m_bottomOffset = offset;
    m_scaledBottomOffset = offset;
}

void Painter::scaleOffset(float factor)
{
    // Starts from the unscaled values, so scaling 10 by 2 twice gives 20, not 40.
    m_scaledTopOffset = m_topOffset * factor;
    m_scaledBottomOffset = m_bottomOffset * factor;
}

void Painter::setPen(QPainter* painter, const QPen& pen)
{
    if (painter->pen() != pen)
        painter->setPen(pen);
}

void Painter::drawLine(QPainter* painter, float x1, float y1, float x2, float y2)
{
    painter->drawLine(int(x1), int(y1), int(x2), int(y2));
}

void Painter::fillRect(QPainter* painter, const QBrush& brush, const QRect& rect)
{
    painter->fillRect(rect, brush);
}

float Painter::normalize(float a, float v, bool byPeak) const
{
    // With a 80, v 0.4 and a peak of 0.8 the result is 40. The test for a peak above 0 also avoids
    // dividing by 0.
    if (byPeak && m_sampler != nullptr && m_sampler->getPeak() > 0.0f)
        v = v / m_sampler->getPeak();
    return a * v;
}

bool Painter::isMarkerOnCanvas(int position) const
{
    if (m_sampler == nullptr)
        return false;
    // The drawn range is cut to the track: a most left sample of -500 counts as 0, so a negative
    // position is never on the canvas.
    return std::max(m_sampler->getMostLeftSample(), 0) <= position
        && position <= std::min(m_sampler->getMostRightSample(), m_sampler->trackLength());
}

void Painter::verifyLoopMarkers(double from, double to, float x)
{
    // Needs a store, unlike isMarkerOnCanvas. A marker outside the column keeps its earlier
    // pixelPosition.
    for (WaveformSampler::LoopMarker* marker : {m_sampler->getLoopInMarker(), m_sampler->getLoopOutMarker()}) {
        if (marker != nullptr && nearColumn(*m_sampler, from, to, marker->position)
            && m_sampler->isMarker(from, to, marker->position))
            marker->pixelPosition = x;
    }
}

void Painter::verifyCueMarkers(double from, double to, float x)
{
    WaveformSampler::CueMarker* cue = m_sampler->getCueMarker();
    if (cue != nullptr && nearColumn(*m_sampler, from, to, cue->position)
        && m_sampler->isMarker(from, to, cue->position))
        cue->pixelPosition = x;
    for (WaveformSampler::CueMarker* marker : m_sampler->getQuickCueMarkers()) {
        if (marker != nullptr && nearColumn(*m_sampler, from, to, marker->position)
            && m_sampler->isMarker(from, to, marker->position))
            marker->pixelPosition = x;
    }
}

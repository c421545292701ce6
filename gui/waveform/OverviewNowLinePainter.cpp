/*
 * Shows where playback stands on the overview and, when switched on, how much of the track the
 * scrolling view covers around it. The caller passes the play position as a pixel and as samples:
 * the line needs the pixel, the bar needs both. The two must describe the same moment, or the bar
 * is drawn off its place.
 */
#include "gui/waveform/OverviewNowLinePainter.h"

#include "controls/waveform/WaveformSampler.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

OverviewNowLinePainter::OverviewNowLinePainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                               float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void OverviewNowLinePainter::draw(QPainter* painter, int nowX, int trackPosition)
{
    if (m_sampler == nullptr || !m_sampler->isReady())
        return;
    const int width = canvasWidth();
    const int penWidth = m_pen.width();
    int x = nowX;
    // Keeps a wide pen off the edges: with a 4 pixel pen on 800 pixels, 0 becomes 3 and 800
    // becomes 797.
    if (x < penWidth)
        x = penWidth - 1;
    else if (x > width - penWidth)
        x = width - penWidth + 1;
    setPen(painter, m_pen);
    painter->drawLine(x, int(m_scaledTopOffset), x,
                      int(float(canvasHeight()) - m_scaledBottomOffset - float(m_bordersWidth)));
    drawDisplayedSpan(painter, nowX, trackPosition);
}

void OverviewNowLinePainter::drawDisplayedSpan(QPainter* painter, int nowX, int trackPosition)
{
    if (!m_drawDisplayedSpan || m_sampler == nullptr || m_sampler->trackLength() <= 0)
        return;
    // A copy: the now line keeps its own width.
    QPen pen = m_pen;
    pen.setWidth(m_bordersWidth);
    setPen(painter, pen);
    const double length = double(m_sampler->trackLength());
    const int last = canvasWidth() - 1;
    const int y = int(float(canvasHeight()) - m_scaledBottomOffset - float(m_bordersWidth));
    // With last 799, a track of 8000, position 2000 and drawn samples 1500 to 3000, right is 99
    // and left 49; around nowX 200 the bar runs from 151 to 299.
    const int right = int(std::floor((m_sampler->getMostRightSample() - double(trackPosition)) / length * last));
    const int left = int(std::floor((double(trackPosition) - m_sampler->getMostLeftSample()) / length * last));
    const int x1 = std::min(std::max(nowX - left, 1), last);
    const int x2 = std::max(1, std::min(last, nowX + right));
    painter->drawLine(x1, y, x2, y);
}

/*
 * Colours stretches of the overview by the parts the store lists. They are drawn in the store's
 * order, so a later part paints over an earlier one where they share pixels.
 */
#include "gui/waveform/OverviewPartPainter.h"

#include "controls/waveform/WaveformSampler.h"
#include "gui/waveform/OverviewPosition.h"

#include <QPainter>

OverviewPartPainter::OverviewPartPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                         float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void OverviewPartPainter::draw(QPainter* painter)
{
    if (m_sampler == nullptr || m_sampler->trackLength() <= 0)
        return;
    const int length = m_sampler->trackLength();
    const int width = canvasWidth();
    const int top = int(m_scaledTopOffset);
    for (const WaveformSampler::Part* part : m_sampler->getParts()) {
        if (part == nullptr)
            continue;
        // Overwrites the base pen's colour but keeps its width, so penColor() returns the last
        // part's colour after a draw.
        m_pen.setColor(part->color);
        setPen(painter, m_pen);
        // On 800 pixels a part from 2000 to 4000 of 8000 samples runs from 200 to 400.
        painter->drawLine(int(overview::pixelOf(part->start, length, width)), top,
                          int(overview::pixelOf(part->end, length, width)), top);
    }
}

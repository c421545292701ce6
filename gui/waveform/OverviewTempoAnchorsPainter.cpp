/*
 * Puts ticks for the store's tempo anchors at the upper edge of the overview. Anchors outside the
 * track are drawn at the nearest edge rather than left out.
 */
#include "gui/waveform/OverviewTempoAnchorsPainter.h"

#include "controls/waveform/WaveformSampler.h"
#include "gui/waveform/OverviewPosition.h"

#include <QPainter>

#include <algorithm>

OverviewTempoAnchorsPainter::OverviewTempoAnchorsPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                                         float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void OverviewTempoAnchorsPainter::draw(QPainter* painter)
{
    if (m_sampler == nullptr || m_sampler->trackLength() <= 0)
        return;
    const int length = m_sampler->trackLength();
    const int last = canvasWidth() - 1;
    const int top = int(m_scaledTopOffset);
    setPen(painter, m_pen);
    for (const WaveformSampler::PhaseGridMarker* anchor : m_sampler->getTempoAnchors()) {
        if (anchor == nullptr)
            continue;
        // Both edges are held: on 800 pixels an anchor at the track's end lands on 799, and a
        // negative position ends on 0.
        int x = std::min(int(overview::pixelOf(anchor->position, length, last)), last);
        if (x < 1)
            x = 0;
        painter->drawLine(x, 0, x, top);
    }
}

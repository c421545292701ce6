/*
 * Marks the ends of the loop on the overview. Loop-in and loop-out are handled alike and
 * independently, so one can show while the other is missing.
 */
#include "gui/waveform/OverviewLoopMarkerPainter.h"

#include "controls/waveform/WaveformSampler.h"
#include "gui/waveform/OverviewPosition.h"

#include <QPainter>

#include <algorithm>

OverviewLoopMarkerPainter::OverviewLoopMarkerPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                                     float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void OverviewLoopMarkerPainter::draw(QPainter* painter)
{
    if (m_sampler == nullptr || m_sampler->trackLength() <= 0)
        return;
    const int length = m_sampler->trackLength();
    // Scaling by the last column keeps a marker at the track's end visible: on 800 pixels it lands
    // on 799, not 800.
    const int last = canvasWidth() - 1;
    const int bottom = int(float(canvasHeight()) - m_scaledBottomOffset - float(m_bordersWidth));
    setPen(painter, m_pen);
    for (const WaveformSampler::LoopMarker* marker : {m_sampler->getLoopInMarker(), m_sampler->getLoopOutMarker()}) {
        if (marker == nullptr || marker->position < 0 || marker->position > length)
            continue;
        const int x = std::max(std::min(int(overview::pixelOf(marker->position, length, last)), last), 0);
        painter->drawLine(x, 0, x, bottom);
    }
}

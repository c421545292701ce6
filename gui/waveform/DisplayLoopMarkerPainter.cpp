/*
 * Pairs each loop picture with its marker from the sampler and draws the pairs at the recorded
 * pixels, so the waveform layer must have run before.
 */
#include "gui/waveform/DisplayLoopMarkerPainter.h"

#include "controls/waveform/WaveformSampler.h"
#include "gui/marker/SVGMarker.h"

DisplayLoopMarkerPainter::DisplayLoopMarkerPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                                   float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void DisplayLoopMarkerPainter::draw(QPainter* painter)
{
    if (m_sampler == nullptr)
        return;
    const std::pair<SVGMarker*, const WaveformSampler::LoopMarker*> layers[] = {
        {m_loopInMarker, m_sampler->getLoopInMarker()}, {m_loopOutMarker, m_sampler->getLoopOutMarker()}};
    for (const auto& layer : layers) {
        // Each end is judged alone: a loop with only its start in view still shows the loop-in
        // picture.
        if (layer.first != nullptr && layer.second != nullptr && isMarkerOnCanvas(layer.second->position))
            layer.first->draw(painter, layer.second->pixelPosition, float(canvasHeight()));
    }
}

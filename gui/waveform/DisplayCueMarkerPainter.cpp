/*
 * Paints the cue marker first and the quick cues after it, so the latter lie on top where they
 * meet. Both go through drawMarker(), which tests the position, draws the picture and adds the
 * number on request.
 */
#include "gui/waveform/DisplayCueMarkerPainter.h"

#include "gui/marker/SVGMarker.h"

#include <QPainter>

DisplayCueMarkerPainter::DisplayCueMarkerPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                                 float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void DisplayCueMarkerPainter::draw(QPainter* painter)
{
    if (m_sampler == nullptr)
        return;
    if (m_cueMarker != nullptr)
        drawMarker(painter, m_cueMarker, m_sampler->getCueMarker(), false);
    if (m_quickCueMarker != nullptr) {
        painter->setPen(m_fontColor);
        painter->setFont(m_font);
        for (const WaveformSampler::CueMarker* marker : m_sampler->getQuickCueMarkers())
            drawMarker(painter, m_quickCueMarker, marker, true);
    }
}

void DisplayCueMarkerPainter::drawMarker(QPainter* painter, SVGMarker* picture,
                                         const WaveformSampler::CueMarker* marker, bool label)
{
    // Tested by track position: the pixel is recorded only for a marker in a drawn column and may
    // be left from an earlier frame.
    if (marker == nullptr || !isMarkerOnCanvas(marker->position))
        return;
    const float x = float(marker->pixelPosition);
    picture->draw(painter, x, float(canvasHeight()));
    if (!label)
        return;
    QRectF rect = picture->getTopRect();
    // With a top part 20 wide starting at 0, the text box spans x - 10 to x.
    rect.setWidth(rect.width() / 2);
    const QTransform saved = painter->worldTransform();
    if (m_inverse) {
        painter->translate(x - rect.width(), 0);
    } else {
        // The item draws markers with y growing upwards; the text must still stand upright.
        painter->translate(x - rect.width(), rect.height());
        painter->scale(1, -1);
    }
    painter->drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, marker->label);
    // Without this the next marker would be drawn shifted and perhaps flipped.
    painter->setWorldTransform(saved);
}

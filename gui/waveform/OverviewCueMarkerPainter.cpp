/*
 * Lays the track's cue positions over the overview. They become pixels through overview::pixelOf
 * across the full canvas width, so both kinds of marker share one scale. The cue line goes down
 * first and the quick cues after it, so their pictures and labels lie on top where they meet. The
 * label pen and font are set once, before the loop over the quick cues.
 */
#include "gui/waveform/OverviewCueMarkerPainter.h"

#include "gui/svg/DeclarativeSvgItem.h"
#include "gui/waveform/OverviewPosition.h"

// After the SVG item, which the marker's inline reader needs whole.
#include "gui/marker/SVGMarker.h"

#include <QPainter>

OverviewCueMarkerPainter::OverviewCueMarkerPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                                   float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void OverviewCueMarkerPainter::draw(QPainter* painter)
{
    if (m_sampler == nullptr || m_sampler->trackLength() <= 0)
        return;
    const WaveformSampler::CueMarker* cue = m_sampler->getCueMarker();
    if (cue != nullptr && cue->position >= 0) {
        setPen(painter, m_cuePen);
        const int x = int(overview::pixelOf(cue->position, m_sampler->trackLength(), canvasWidth()));
        drawLine(painter, float(x), m_scaledTopOffset, float(x), float(canvasHeight()) - m_scaledBottomOffset);
    }
    if (m_quickCueMarker == nullptr)
        return;
    painter->setPen(m_labelColor);
    painter->setFont(m_labelFont);
    for (const WaveformSampler::CueMarker* marker : m_sampler->getQuickCueMarkers())
        drawQuickCueMarker(painter, marker);
}

void OverviewCueMarkerPainter::drawQuickCueMarker(QPainter* painter, const WaveformSampler::CueMarker* marker)
{
    // Repeats the checks of draw because this method can also be called directly; such a caller
    // sets the label pen and font itself.
    if (marker == nullptr || m_quickCueMarker == nullptr || m_sampler == nullptr)
        return;
    const int length = m_sampler->trackLength();
    if (length <= 0 || marker->position < 0 || marker->position > length)
        return;
    const int x = int(overview::pixelOf(marker->position, length, canvasWidth()));
    m_quickCueMarker->draw(painter, x, float(canvasHeight()));
    const double pictureWidth = m_quickCueMarker->picture().width();
    if (m_labelPosition == 1) {
        QRectF rect = m_quickCueMarker->getBottomRect();
        rect.setWidth(rect.width() / 2);
        // Centres the halved rect on the marker when the bottom part is as wide as the picture: at
        // 40 pixels it becomes 20 wide and starts at x - 10.
        rect.moveLeft(x - pictureWidth / 4);
        painter->drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, marker->label);
        return;
    }
    QRectF rect = m_quickCueMarker->getTopRect();
    rect.setWidth(rect.width() / 2);
    // The shift moves the label left by the halved width; restoring the transform keeps the shifts
    // from adding up over the quick cues.
    const QTransform saved = painter->worldTransform();
    painter->translate(x - rect.width(), 0);
    painter->drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, marker->label);
    painter->setWorldTransform(saved);
}

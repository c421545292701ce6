/*
 * Splits the work into a slow and a quick half: redrawPixmaps reads levels from the store and
 * draws them into cached pixmaps, while draw copies strips of these to the canvas. m_drawnFraction
 * records how far the cache reaches, so a track still loading costs just its new columns. After a
 * change of canvas size, initializePixmaps and then redrawPixmaps have to be called, since
 * setCanvasSize leaves the pixmaps at their old size. The same two calls bring the picture back
 * after clear.
 */
#include "gui/waveform/OverviewWaveformPainter.h"

#include "controls/waveform/WaveformSampler.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

OverviewWaveformPainter::OverviewWaveformPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                                 float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
    initializePixmaps();
}

void OverviewWaveformPainter::initializePixmaps()
{
    // Goes back to 0 together with the new pixmaps; otherwise the next redraw could skip columns
    // that are blank now.
    m_drawnFraction = 0.0;
    for (QPixmap* pixmap : {&m_remaining, &m_elapsed, &m_elapsedLoop}) {
        *pixmap = QPixmap(m_canvas.size());
        // A new pixmap has undefined content, and one made for an empty canvas is null and cannot
        // be painted on.
        if (!pixmap->isNull())
            pixmap->fill(Qt::transparent);
    }
}

void OverviewWaveformPainter::clear()
{
    m_drawnFraction = 0.0;
    m_remaining = QPixmap();
    m_elapsed = QPixmap();
    m_elapsedLoop = QPixmap();
}

void OverviewWaveformPainter::redrawPixmaps()
{
    if (m_sampler == nullptr || !m_sampler->isReady() || m_canvas.isEmpty())
        return;
    const double loaded = m_sampler->getProcessedSamples();
    drawWaveformInPixmap(m_remainingPen, &m_remaining, loaded);
    drawWaveformInPixmap(m_elapsedPen, &m_elapsed, loaded);
    drawWaveformInPixmap(m_elapsedLoopPen, &m_elapsedLoop, loaded);
    // Set after all three calls, because each of them starts at the old fraction.
    m_drawnFraction = loaded;
}

void OverviewWaveformPainter::drawWaveformInPixmap(const QPen& pen, QPixmap* pixmap, double loadedFraction)
{
    // A pixmap dropped by clear() waits for initializePixmaps.
    if (m_sampler == nullptr || pixmap->isNull())
        return;
    const int width = canvasWidth();
    const float height = float(canvasHeight());
    // With 800 columns, 0.25 drawn and 0.5 loaded, columns 200 to 399 are drawn.
    const int first = m_drawnFraction >= 1.0 ? 0 : int(width * m_drawnFraction);
    const int end = int(loadedFraction * width);
    if (width <= 0 || first >= end)
        return;
    const float top = m_scaledTopOffset;
    const float band = height - top - m_scaledBottomOffset;
    const float middle = top + band * 0.5f;
    // For a height of 100, offsets of 10 and borders of 2, the band is 80 and the middle 50: level
    // 0.5 gives a line from 30 to 70, level 1 one from 10 to 88, cut at the lower border line.
    const float lowest = height - m_scaledBottomOffset - float(m_bordersWidth);

    QPainter painter(pixmap);
    setPen(&painter, pen);
    for (int i = first; i < end; ++i) {
        const double from = double(i) / width;
        const double to = double(i + 1) / width;
        const float length = band * m_sampler->getSampleValue(from, to);
        drawLine(&painter, float(i), std::max(top, middle - length * 0.5f), float(i),
                 std::min(middle + length * 0.5f, lowest));
    }
}

void OverviewWaveformPainter::drawPart(QPainter* painter, const QPixmap& pixmap, int x, int width) const
{
    if (width <= 0 || pixmap.isNull())
        return;
    // Source and target are the same place; Qt cuts a source reaching past the pixmap.
    const QRect part(x, 0, width, canvasHeight());
    painter->drawPixmap(part, pixmap, part);
}

void OverviewWaveformPainter::draw(QPainter* painter)
{
    if (m_sampler != nullptr && m_sampler->isReady()) {
        const double length = double(m_sampler->trackLength());
        const int width = canvasWidth();
        const double loaded = m_sampler->getProcessedSamples();
        // Rounds to the nearest column: position 2006 of 8000 samples on 800 pixels is 200.6 and
        // becomes 201.
        const int now = int(std::floor(double(width) * m_trackPosition / length + 0.5));
        const int loadedWidth = int(width * loaded);
        const WaveformSampler::LoopMarker* loopIn = m_sampler->getLoopInMarker();
        const WaveformSampler::LoopMarker* loopOut = m_sampler->getLoopOutMarker();
        // Each part may reach past where the next one starts: the later part covers it.
        if (!m_sampler->getLoop() || loopIn == nullptr || loopOut == nullptr) {
            if (now > 0)
                drawPart(painter, m_elapsed, 0, now);
            drawPart(painter, m_remaining, now, loadedWidth);
        } else {
            // Scaled by the loaded width: the loop lies where the drawn columns show it.
            const int in = int(loopIn->position / length * loadedWidth);
            const int out = int(loopOut->position / length * loadedWidth);
            if (now > 0)
                drawPart(painter, m_elapsed, 0, in);
            // The last argument is a width, not an end. With in 100, now 200 and out 300 on a
            // fully loaded 800 pixels, this strip covers 100 to 299, the next 200 to 499 and the
            // last 300 to 799, so the loop colour is left on top from 100 to 199 and the remaining
            // colour from 200 to 299.
            drawPart(painter, m_elapsedLoop, in, now);
            drawPart(painter, m_remaining, now, out);
            drawPart(painter, m_elapsed, out, loadedWidth);
        }
    }
    // Drawn last so the lines lie over the waveform, and also without a ready store.
    drawWaveformBorders(painter);
}

void OverviewWaveformPainter::drawWaveformBorders(QPainter* painter)
{
    if (m_scaledTopOffset == 0.0f && m_scaledBottomOffset == 0.0f)
        return;
    setPen(painter, m_bordersPen);
    const int right = canvasWidth() - 1;
    const int top = int(m_scaledTopOffset);
    painter->drawLine(1, top, right, top);
    const int bottom = int(float(canvasHeight()) - m_scaledBottomOffset - float(m_bordersWidth));
    painter->drawLine(1, bottom, right, bottom);
}

void OverviewWaveformPainter::setWaveformRemainingPenColor(const QColor& color)
{
    m_remainingPen.setColor(color);
    redrawPixmaps();
}

void OverviewWaveformPainter::setWaveformElapsedPenColor(const QColor& color)
{
    m_elapsedPen.setColor(color);
    redrawPixmaps();
}

void OverviewWaveformPainter::setWaveformElapsedLoopPenColor(const QColor& color)
{
    m_elapsedLoopPen.setColor(color);
    redrawPixmaps();
}

/*
 * Builds one line per canvas column and paints the list. verifyLines() makes a layout of markers
 * that each tie a sample position to a pixel, followScroll() compares it with the last frame's,
 * and the columns between neighbouring markers become lines in storeLineOfWaveform().
 * drawWaveform() then paints them, through the column cache when it is on. The same walk records
 * the pixels of loop and cue markers, so the layers showing those must draw afterwards, while the
 * beat-grid layer must have placed its beats before.
 */
#include "gui/waveform/DisplayWaveformPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

DisplayWaveformPainter::DisplayWaveformPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                               float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void DisplayWaveformPainter::draw(QPainter* painter, double secondsToDisplay, double speed, bool anchorMode,
                                  bool playing, int* mostLeft, int* mostRight, bool movingAnchor)
{
    if (m_sampler == nullptr || !m_sampler->isReady())
        return;
    m_lines.clear();
    // A negative width would turn into a huge size_t, hence the max.
    m_lines.reserve(size_t(std::max(canvasWidth(), 0)));
    verifyLines(secondsToDisplay, speed, anchorMode, playing, mostLeft, mostRight, movingAnchor);
    drawWaveform(painter);
}

void DisplayWaveformPainter::verifyLines(double secondsToDisplay, double speed, bool anchorMode, bool playing,
                                         int* mostLeft, int* mostRight, bool movingAnchor)
{
    const int width = canvasWidth();
    if (width <= 0)
        return;
    // Columns are reckoned as fractions of this length, and the loaded part is compared on the
    // same scale.
    const double length = double(m_sampler->trackLength());
    const double loaded = m_sampler->getProcessedSamples();

    m_layout.clear();
    const bool linear = (anchorMode && !playing) || movingAnchor || !m_sampler->hasDisplayedPhaseGridMarkers();
    if (linear) {
        const double span = secondsToDisplay * m_sampler->getSampleRate() * speed;
        const int samples = span > 1000.0 ? int(span) : 1000;
        // Whole samples per pixel: 176400 samples over 800 pixels give 220, so half is 88000 and
        // the track position sits in the middle.
        const int perPixel = samples / width;
        const int half = int(width * 0.5 * perPixel);
        m_leftEdge.position = m_trackPosition - half;
        m_leftEdge.pixelPosition = 0.0;
        m_rightEdge.position = m_trackPosition + half;
        m_rightEdge.pixelPosition = width;
        m_layout.push_back(&m_leftEdge);
        m_layout.push_back(&m_rightEdge);
    } else {
        const WaveformSampler::PhaseGridMarkerList& shown = m_sampler->getDisplayedPhaseGridMarkers();
        m_layout.assign(shown.begin(), shown.end());
        // The displayed list holds the beats right of the play position before those left of it;
        // the walk below needs them from left to right.
        std::stable_sort(m_layout.begin(), m_layout.end(),
                         [](const WaveformSampler::PhaseGridMarker* a, const WaveformSampler::PhaseGridMarker* b) {
                             return a->pixelPosition < b->pixelPosition;
                         });
    }

    followScroll(linear, length, width);

    bool first = true;
    for (size_t j = 0; j < m_layout.size(); ++j) {
        const WaveformSampler::PhaseGridMarker* marker = m_layout[j];
        // The last marker is paired with itself and so yields no columns; it only ends the beat
        // before it.
        const WaveformSampler::PhaseGridMarker* next = j + 1 < m_layout.size() ? m_layout[j + 1] : marker;
        const double pixels = next->pixelPosition - marker->pixelPosition;
        // At least one column, as the step is divided by it.
        const int columns = pixels > 1.0 ? int(pixels) : 1;
        const int samples = next->position - marker->position > 1 ? next->position - marker->position : 1;
        const double step = double(samples) / length / columns;

        const int start = int(marker->pixelPosition);
        const int end = std::min(int(next->pixelPosition), width);
        const double base = double(marker->position) / length;
        // Columns left of the canvas are passed over, not walked one by one: a beat may be
        // tens of thousands of pixels wide at the shortest spans. Each column's start is
        // reckoned from its beat's, not summed up column by column, so a column reads the
        // same wherever the beat starts on the canvas.
        for (int column = std::max(start, std::min(0, end)); column < end; ++column) {
            // A beat starting at pixel -5000 reads canvas column 0 at its base plus 5000 steps.
            const double from = base + step * double(column - start);
            // Columns before the track's start or past the loaded part get no line, so the list
            // may be shorter than the canvas is wide.
            if (from < 0.0 || from > loaded)
                continue;
            // The left bound lies one column before the first one drawn, so it can fall below 0 at
            // the track's start; the right bound is the end of the last column.
            if (first) {
                *mostLeft = int(std::floor((from - step) * length));
                first = false;
            }
            *mostRight = int(std::floor((from + step) * length));
            const float x = float(column + 0.5);
            verifyLoopMarkers(from, from + step, x);
            verifyCueMarkers(from, from + step, x);
            storeLineOfWaveform(from, from + step, x);
        }
    }
}

void DisplayWaveformPainter::followScroll(bool linear, double length, int width)
{
    // Stays 0 when there is nothing to compare with: on the first frame, after a change of layout
    // kind, or when the followed beat is gone.
    int scroll = 0;
    if (linear) {
        // The linear layout's columns read the track in steps of one column from the left
        // edge on: the edge's column number tells how far the picture moved.
        const WaveformSampler::PhaseGridMarker& left = *m_layout.front();
        const WaveformSampler::PhaseGridMarker& right = *m_layout.back();
        const int samples = right.position - left.position > 1 ? right.position - left.position : 1;
        const int columns =
            right.pixelPosition - left.pixelPosition > 1.0 ? int(right.pixelPosition - left.pixelPosition) : 1;
        const double step = double(samples) / length / columns;
        const long long column = static_cast<long long>(std::floor(double(left.position) / length / step));
        // Column numbers compare only while the step is the same. An edge moving from column 1000
        // to 1003 gives -3: the picture went left. Beyond one canvas width nothing of the old
        // picture is left, hence the clamp.
        if (m_linearBefore && step == m_linearStep)
            scroll = int(std::clamp<long long>(m_linearColumn - column, -width, width));
        m_linearStep = step;
        m_linearColumn = column;
        m_followingMarker = false;
    } else {
        // Beat by beat: the beat followed from the last frame moved as the picture did.
        if (m_followingMarker) {
            for (const WaveformSampler::PhaseGridMarker* marker : m_layout) {
                // Matched by sample position, because the layout is refilled each frame and an
                // index would not stay with its beat.
                if (marker->position == m_followedPosition) {
                    scroll =
                        int(std::clamp<double>(std::lround(marker->pixelPosition - m_followedPixel), -width, width));
                    break;
                }
            }
        }
        // A beat in the middle is likely to be in the next frame's layout too, whichever way the
        // view moves.
        const WaveformSampler::PhaseGridMarker* middle = m_layout[m_layout.size() / 2];
        m_followingMarker = true;
        m_followedPosition = middle->position;
        m_followedPixel = middle->pixelPosition;
    }
    m_linearBefore = linear;
    m_scroll = scroll;
}

void DisplayWaveformPainter::storeLineOfWaveform(double from, double to, float x)
{
    const float height = float(canvasHeight());
    const float top = m_scaledTopOffset;
    const float bottom = m_scaledBottomOffset;
    const float value = m_sampler->getSampleValue(from, to);
    const float length = normalize(height - (bottom - top), value, true);
    float y1;
    float y2;
    if (m_drawMirrored) {
        // Centred on half the height: a length of 40 on a height of 100 runs from 30 to 70.
        y1 = height * 0.5f - length * 0.5f;
        y2 = height * 0.5f + length * 0.5f;
    } else {
        y1 = top;
        // Held between the offsets: with height 100 and both offsets 5, a length of 120 ends at 94
        // and one of 2 at 5, never above the start.
        y2 = std::max(top, std::min(length, height - 1.0f - bottom));
    }
    const WaveformSampler::LoopMarker* in = m_sampler->getLoopInMarker();
    const WaveformSampler::LoopMarker* out = m_sampler->getLoopOutMarker();
    // Without a shown loop or with one end missing, no column counts as outside.
    const bool outside =
        m_loop && in != nullptr && out != nullptr && !m_sampler->isSampleInRange(from, to, in->position, out->position);
    m_lines.push_back({QLineF(x, y1, x, y2), outside ? 1 : 0});
}

void DisplayWaveformPainter::setColumnCacheEnabled(bool on)
{
    m_cacheEnabled = on;
    // Columns kept from before would not match the view when the cache is turned on again.
    if (!on)
        m_cache.clear();
}

void DisplayWaveformPainter::drawWaveform(QPainter* painter)
{
    // When the cache reports false, the loop below draws every line itself.
    if (m_cacheEnabled && m_cache.draw(painter, m_canvas.size(), m_scroll, m_waveformPen, m_loopPen, m_lines)) {
        m_columnsDrawn = m_cache.columnsDrawn();
        return;
    }
    m_columnsDrawn = int(m_lines.size());
    for (const WaveformLine& line : m_lines) {
        // The loop pen colours the columns outside the loop, the waveform pen those inside it.
        setPen(painter, line.outsideLoop == 1 ? m_loopPen : m_waveformPen);
        painter->drawLine(line.line);
    }
}

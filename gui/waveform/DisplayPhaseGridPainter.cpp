/*
 * Places beats in pixels by walking right and then left from the beat the sampler finds for the
 * track position. detectBeats() writes the pixels into the sampler's own markers and refills its
 * displayed list, which draw() and the waveform layer read later in the frame.
 */
#include "gui/waveform/DisplayPhaseGridPainter.h"

#include "controls/waveform/WaveformSampler.h"
#include "gui/marker/SVGMarker.h"

#include <algorithm>

DisplayPhaseGridPainter::DisplayPhaseGridPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset,
                                                 float bottomOffset)
    : Painter(sampler, canvasSize, topOffset, bottomOffset)
{
}

void DisplayPhaseGridPainter::detectBeats(int trackPosition, float secondsToDisplay, double speed, bool anchorMode,
                                          bool playing, bool movingAnchor)
{
    if (m_sampler == nullptr || !m_sampler->isReady())
        return;
    // Emptied before the returns below, so a frame without a usable grid leaves no old beats and
    // the waveform layer falls back to its linear layout.
    m_sampler->clearDisplayedPhaseGridMarkers();
    const WaveformSampler::PhaseGridMarkerList& grid = m_sampler->getPhaseGridMarkers();
    const int width = canvasWidth();
    if (grid.empty() || width <= 0)
        return;
    const auto current = m_sampler->getBeatMarkerAtSample(trackPosition, false);
    if (current == grid.end())
        return;
    const size_t k = size_t(current - grid.begin());

    // Samples per pixel: 4 seconds at 44100 Hz and speed 1 over 800 pixels give 220.5.
    const double perPixel = std::max(double(secondsToDisplay) * m_sampler->getSampleRate() * speed, 1000.0) / width;
    const bool exact = (anchorMode && !playing) || movingAnchor;
    const int regular = m_sampler->getRegularBeatLength();
    // Pixels from the beat at index i to the next one.
    const auto beatPixels = [&](size_t i) {
        // Anchor mode decides whose length counts, exact whether the fraction stays: at 220.5
        // samples per pixel a beat of 22000 is 99.77 pixels, or 99 when cut. The last beat has no
        // successor and takes the regular length.
        const int samples = anchorMode && i + 1 < grid.size() ? grid[i + 1]->position - grid[i]->position : regular;
        const double pixels = samples / perPixel;
        return exact ? pixels : double(int(pixels));
    };

    const int centre = int(width * 0.5);
    double elapsed = double(trackPosition) - grid[k]->position;
    double start;
    if (anchorMode) {
        start = centre - elapsed / perPixel;
    } else {
        // Keeps the share of the beat already played: 5000 of 20000 samples becomes 5500 of a
        // regular 22000.
        if (k + 1 < grid.size())
            elapsed = int(elapsed / double(grid[k + 1]->position - grid[k]->position) * regular);
        start = int(centre - elapsed / perPixel);
    }

    double x = start;
    for (size_t i = k; i < grid.size(); ++i) {
        grid[i]->pixelPosition = x;
        m_sampler->addDisplayedPhaseGridMarker(grid[i]);
        x += beatPixels(i);
        if (x >= width) {
            // The waveform is laid out from one marker to the next, so the last visible beat needs
            // its end beyond the edge.
            if (i + 1 < grid.size()) {
                grid[i + 1]->pixelPosition = x;
                m_sampler->addDisplayedPhaseGridMarker(grid[i + 1]);
            }
            break;
        }
    }

    x = start;
    // Starts at k - 1, and not at all when k is 0, so the unsigned index never wraps. These
    // markers are appended after the right-hand ones, so the list is not in track order.
    for (size_t i = k; i-- > 0;) {
        x -= beatPixels(i);
        grid[i]->pixelPosition = x;
        m_sampler->addDisplayedPhaseGridMarker(grid[i]);
        if (x < 0.0) {
            if (i > 0) {
                grid[i - 1]->pixelPosition = x - beatPixels(i - 1);
                m_sampler->addDisplayedPhaseGridMarker(grid[i - 1]);
            }
            break;
        }
    }
}

void DisplayPhaseGridPainter::draw(QPainter* painter)
{
    if (m_sampler == nullptr || m_beatMarker == nullptr || m_downbeatMarker == nullptr)
        return;
    const WaveformSampler::PhaseGridMarkerList& grid = m_sampler->getPhaseGridMarkers();
    if (grid.empty())
        return;
    const float width = float(canvasWidth());
    const float height = float(canvasHeight());
    for (const WaveformSampler::PhaseGridMarker* marker : m_sampler->getDisplayedPhaseGridMarkers()) {
        const float x = float(marker->pixelPosition);
        if (x < 0.0f || x > width || marker == grid.front() || marker == grid.back())
            continue;
        SVGMarker* picture;
        // An anchor without a picture of its own falls back to the plain one of its kind.
        if (marker->isDownBeat)
            picture =
                marker->isAnchor && m_anchoredDownbeatMarker != nullptr ? m_anchoredDownbeatMarker : m_downbeatMarker;
        else
            picture = marker->isAnchor && m_anchoredBeatMarker != nullptr ? m_anchoredBeatMarker : m_beatMarker;
        picture->draw(painter, x, height);
    }
}

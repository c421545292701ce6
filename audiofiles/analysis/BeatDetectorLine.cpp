/*
 * Turns consecutive chunks of one frequency band into onset reports. Each call stores the chunk's
 * energy in a ring of three windows and compares the middle window with the oldest, so a report
 * comes at least one window late. Ring, maximum and sample counter carry over between calls, so
 * chunks must arrive in order.
 */
#include "audiofiles/analysis/BeatDetectorLine.h"

#include <algorithm>

BeatDetectorLine::BeatDetectorLine(double sampleRate, double upper, double lower, int order, double levelRatio,
                                   double riseRatio, int chunkSize, int window, double decay, double floor)
    : m_levelRatio(levelRatio)
    , m_riseRatio(riseRatio)
    , m_chunkSize(chunkSize)
    , m_window(std::max(1, window))
    , m_decay(decay)
    , m_floor(floor)
    , m_history(size_t(3 * std::max(1, window)), 0.0)
{
    // Exactly one of the two detectors is created, so energy() can choose by testing m_bandPass
    // alone.
    if (upper != 0.0 && lower != 0.0)
        m_bandPass = std::make_unique<BandPassRMS>(sampleRate, lower, upper, order);
    else if (upper != 0.0)
        m_filter = std::make_unique<FilterRMS>(sampleRate, upper, FilterRMS::LowPass, order);
    else
        m_filter = std::make_unique<FilterRMS>(sampleRate, lower, FilterRMS::HighPass, order);
}

BeatDetectorLine::~BeatDetectorLine() = default;

double BeatDetectorLine::energy(float* left, float* right, int, int count)
{
    return m_bandPass ? m_bandPass->processBuffer(left, right, count) : m_filter->processBuffer(left, right, count);
}

bool BeatDetectorLine::nextBeat(float* left, float* right, int* position, double* energyOut)
{
    const int n = m_window;
    const int ringSize = 3 * n;
    const double e = energy(left, right, 0, m_chunkSize);
    m_lastEnergy = e;
    m_history[size_t(m_ringPosition)] = e;
    m_ringPosition = (m_ringPosition + 1) % ringSize;

    // The ring now runs from its oldest entry, at the ring position, to e.
    const auto entry = [&](int fromOldest) { return m_history[size_t((m_ringPosition + fromOldest) % ringSize)]; };
    double older = 0.0;
    double recent = 0.0;
    for (int i = 0; i < n; ++i) {
        older += entry(i);
        recent += entry(n + i);
    }

    // Ring and maximum start at zero, so at first only the floor asks for more than a positive
    // energy.
    bool onset =
        recent > m_levelRatio * m_maximum && recent > m_riseRatio * older && recent > m_chunkSize * m_floor * n;
    if (onset) {
        const double half = (recent + older) / 2.0;
        int first = -1;
        for (int i = 0; i < n && first < 0; ++i)
            if (entry(n + i) * n > half)
                first = i;
        if (first < 0) {
            onset = false;
        } else {
            // The counter still marks the newest chunk's start: with n = 4 and first = 0, the
            // onset lies 7 chunks before it.
            if (position)
                *position = (first + 1 - 2 * n) * m_chunkSize + m_sampleCounter;
            if (energyOut)
                *energyOut = entry(n + first);
        }
    }

    // Updated after the test, so a window is never measured against itself.
    m_maximum = std::max(recent, m_maximum * m_decay);
    m_sampleCounter += m_chunkSize;
    return onset;
}

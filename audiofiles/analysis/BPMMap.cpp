/*
 * Collects weighted tempo votes in a table whose index 0 stands for the lower limit, and reads the
 * tempo off its highest bin. Votes go through vote, which drops those out of range and splits the
 * rest between two neighbouring bins. New limits clear the table, so they have to be set before
 * voting starts.
 */
#include "audiofiles/analysis/BPMMap.h"

#include "audiofiles/AudioFilesLog.h"

#include <QDebug>

#include <cmath>
#include <cstdint>

namespace {
// A range wider than this is no tempo range but damaged input.
constexpr std::int64_t maximumTableSize = 100000;
// The fallback limits must pass isValidRange themselves, as the constructor does not check them
// again.
constexpr int defaultMinBpm = 60;
constexpr int defaultMaxBpm = 250;
} // namespace

bool BPMMap::isValidRange(int minBpm, int maxBpm)
{
    // Computed in 64 bits because the difference of two extreme ints would overflow. 0 to 99999
    // gives 100000 bins and passes; 0 to 100000 does not.
    return minBpm <= maxBpm && std::int64_t(maxBpm) - std::int64_t(minBpm) + 1 <= maximumTableSize;
}

BPMMap::BPMMap(int minBpm, int maxBpm)
    : m_min(minBpm)
    , m_max(maxBpm)
{
    if (!isValidRange(minBpm, maxBpm)) {
        qCWarning(lcAudioFiles) << Q_FUNC_INFO << "unusable tempo range, using the default:" << minBpm << maxBpm;
        m_min = defaultMinBpm;
        m_max = defaultMaxBpm;
    }
    resetBpmTable();
}

BPMMap::~BPMMap() = default;

void BPMMap::resetBpmTable()
{
    m_table.assign(size_t(m_max - m_min + 1), 0.0);
}

bool BPMMap::isInRange(double bpm) const
{
    // The upper limit is excluded so that the bin above a tempo still exists for vote. A NaN fails
    // the comparison too.
    return m_min <= bpm && bpm < m_max;
}

void BPMMap::vote(double bpm, double weight)
{
    if (!isInRange(bpm))
        return;
    // The weight is split by closeness: with a minimum of 60, a vote of weight 2 at 120.25 adds
    // 1.5 to bin 60 and 0.5 to bin 61.
    const double whole = std::trunc(bpm);
    const double fraction = bpm - whole;
    const long long i = (long long)whole - m_min;
    // Both bins lie inside the table for any in-range tempo of a sane range;
    // the test guards odd (negative) limits.
    if (i >= 0 && i + 1 < (long long)m_table.size()) {
        m_table[size_t(i)] += (1.0 - fraction) * weight;
        m_table[size_t(i + 1)] += fraction * weight;
    }
}

void BPMMap::addBpm(double bpm, double weight)
{
    // With limits 60 and 250, a tempo of 120 raises 240 and 120 and lowers 160 and 80, while 480
    // and 320 fall outside and are dropped.
    vote(4.0 * bpm, weight);
    vote(2.0 * bpm, weight);
    vote(bpm, weight);
    vote(8.0 * bpm / 3.0, -weight);
    vote(4.0 * bpm / 3.0, -weight);
    vote(2.0 * bpm / 3.0, -weight);
}

void BPMMap::writeSingleBpm(double bpm, double weight)
{
    vote(bpm, weight);
}

double BPMMap::getEstimate(double x0, double y0, double x1, double y1, double x2, double y2)
{
    // For the points (119, 2), (120, 4) and (121, 3) the denominator is 3 and the vertex lies at
    // about 120.17.
    const double d0 = x1 - x0;
    const double d2 = x1 - x2;
    const double denominator = d0 * (y1 - y2) - d2 * (y1 - y0);
    if (denominator == 0.0)
        return x1;
    return x1 - 0.5 * (d0 * d0 * (y1 - y2) - d2 * d2 * (y1 - y0)) / denominator;
}

double BPMMap::getEstimatedBPM()
{
    int peak = m_min;
    // Only a bin above 0 can become the peak, and a tie keeps the lower tempo. With no positive
    // bin the peak stays at the minimum.
    double best = 0.0;
    for (int bpm = m_min; bpm <= m_max; ++bpm) {
        const double value = m_table[size_t(bpm - m_min)];
        if (value > best) {
            best = value;
            peak = bpm;
        }
    }
    // The top bin has no upper neighbour to fit a parabola through, so it is returned unrefined.
    if (peak >= m_max)
        return peak;

    // Nothing lies below the lowest tempo: that neighbour is empty, not an error
    // (an empty histogram, such as a track without bass beats, peaks there).
    const double y0 = peak > m_min ? getBpmTableValue(peak - 1 - m_min) : 0.0;
    const double y1 = getBpmTableValue(peak - m_min);
    const double y2 = getBpmTableValue(peak + 1 - m_min);
    const double refined = getEstimate(peak - 1, y0, peak, y1, peak + 1, y2);
    // Bins can be negative after votes were taken away, and such an upper neighbour pulls the
    // vertex below the lowest tempo.
    if (refined < m_min)
        return m_min;

    // An octave above the peak that holds more than half its weight wins.
    const long long octaves[] = {2LL * peak, 2LL * peak + 1, 2LL * peak - 1};
    for (long long d : octaves) {
        if (d > m_max)
            continue;
        // With 10 at peak 80, more than 5 at 160, 161 or 159 doubles the refined value, so 80.2
        // becomes 160.4.
        if (2.0 * getBpmTableValue(int(d - m_min)) > y1)
            return 2.0 * refined;
    }
    return refined;
}

bool BPMMap::setMinMaxBPM(int minBpm, int maxBpm)
{
    // Equal limits return before the reset, so votes already cast are kept.
    if (minBpm == m_min && maxBpm == m_max)
        return false;
    if (m_min >= m_max)
        return false;
    if (!isValidRange(minBpm, maxBpm)) {
        qCWarning(lcAudioFiles) << Q_FUNC_INFO << "refused unusable tempo range:" << minBpm << maxBpm;
        return false;
    }
    m_min = minBpm;
    m_max = maxBpm;
    resetBpmTable();
    return true;
}

bool BPMMap::getStrength(int bpm, double& strength) const
{
    // On false, strength is left as the caller set it.
    if (bpm < m_min || bpm >= m_max)
        return false;
    strength = m_table[size_t(bpm - m_min)];
    return true;
}

void BPMMap::setBpmTableValue(int index, double value)
{
    if (index < 0 || index >= int(m_table.size())) {
        qCDebug(lcAudioFiles) << Q_FUNC_INFO << "XXXX INDEX OUT OF BOUNDS!!!" << index
                              << "VECTOR SIZE:" << int(m_table.size());
        return;
    }
    m_table[size_t(index)] = value;
}

double BPMMap::getBpmTableValue(int index)
{
    if (index < 0 || index >= int(m_table.size())) {
        qCDebug(lcAudioFiles) << Q_FUNC_INFO << "XXXX INDEX OUT OF BOUNDS!!!" << index
                              << "VECTOR SIZE:" << int(m_table.size());
        return 0.0;
    }
    return m_table[size_t(index)];
}

#pragma once
// How the markers the deck draws and snaps to (fillBeatTable) lie on a generated
// groove's true beats: the beat-grid tests grade the analysis with it.
#include "audiofiles/analysis/BeatDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace grid_placement {

/** How the analysis' markers lie on a groove's beats. */
struct Placement
{
    double bpm = 0.0;
    int markers = 0;       // markers among the groove's beats
    int missed = 0;        // beats no marker lies nearest to
    double medianMs = 0.0; // of the distance to the nearest beat
    double worstMs = 0.0;
    double lastMs = 0.0;   // the last marker's distance
    double beatsOut = 0.0; // the median signed offset in beats
    int barsAmiss = 0;     // markers numbered as a bar start that is none, or the reverse
    int firstBeatOut = 0;  // the first beat position's distance to the first bar start, in samples

    std::string describe() const
    {
        std::ostringstream out;
        out << "read " << bpm << " BPM; " << markers << " markers, " << missed << " beats missed, median " << medianMs
            << " ms, worst " << worstMs << " ms, last " << lastMs << " ms, " << beatsOut << " beats out; " << barsAmiss
            << " misnumbered; first beat " << firstBeatOut << " samples from the first bar";
        return out.str();
    }
};

/** The markers of an analysed track against its true beats (sample positions in
    order, at least two, every fourth from the first one a bar start). A marker
    counts when its nearest beat is one of them, not one the groove would play
    before its first or after its last. A groove that repeats itself every period
    beats (2 or 1: nothing tells its bar's one from beat 3, or from any beat) has
    its bars numbered right where they start on a beat of the period's. */
inline Placement place(BeatDetector& detector, const std::vector<double>& beats, int rate, int period = 4)
{
    Placement placement;
    placement.bpm = detector.getEstimatedBPM();
    const size_t count = beats.size();
    if (count < 2)
        return placement;
    std::vector<int> table(3 * (4 * count + 64));
    int written = 0;
    detector.fillBeatTable(table.data(), int(table.size()), &written);
    std::vector<double> distances;
    std::vector<double> offsets;
    std::vector<bool> hit(count, false);
    for (int i = 0; i < written; ++i) {
        const double position = table[size_t(3 * i)];
        const int index = table[size_t(3 * i + 1)];
        // The beats one beat before the first and after the last are the groove's
        // own too, where a marker lies nearest to them it lies off the groove.
        const double before = beats[0] - (beats[1] - beats[0]);
        const double after = beats[count - 1] + (beats[count - 1] - beats[count - 2]);
        if (position <= (before + beats[0]) / 2.0 || position >= (beats[count - 1] + after) / 2.0)
            continue;
        size_t nearest = size_t(std::lower_bound(beats.begin(), beats.end(), position) - beats.begin());
        if (nearest == count || (nearest > 0 && position - beats[nearest - 1] < beats[nearest] - position))
            nearest = nearest == 0 ? 0 : nearest - 1;
        const double offset = position - beats[nearest];
        const double beatLength =
            nearest + 1 < count ? beats[nearest + 1] - beats[nearest] : beats[nearest] - beats[nearest - 1];
        distances.push_back(std::abs(offset) * 1000.0 / rate);
        offsets.push_back(offset / beatLength);
        placement.lastMs = distances.back();
        hit[nearest] = true;
        const bool numberedStart = index % 4 == 0;
        if ((numberedStart && nearest % size_t(period) != 0) || (!numberedStart && period == 4 && nearest % 4 == 0))
            ++placement.barsAmiss;
    }
    placement.markers = int(distances.size());
    placement.missed = int(std::count(hit.begin(), hit.end(), false));
    if (!distances.empty()) {
        placement.worstMs = *std::max_element(distances.begin(), distances.end());
        std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
        placement.medianMs = distances[distances.size() / 2];
        std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
        placement.beatsOut = offsets[offsets.size() / 2];
    }
    // The first bar may start on any beat of the first bar the period allows.
    const double first = detector.getEstimatedFirstBeatPosition();
    placement.firstBeatOut = int(std::lround(first - beats[0]));
    for (size_t k = size_t(period); k < 4 && k < count; k += size_t(period))
        if (std::abs(first - beats[k]) < std::abs(double(placement.firstBeatOut)))
            placement.firstBeatOut = int(std::lround(first - beats[k]));
    return placement;
}

} // namespace grid_placement

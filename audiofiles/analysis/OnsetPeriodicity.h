#pragma once
#include "audiofiles/analysis/BeatMap.h"

#include <utility>
#include <vector>

/** How regularly onsets repeat at one tempo, and whether they sound alike. */
class OnsetPeriodicity
{
public:
    /** beats must outlive this object. */
    OnsetPeriodicity(const std::vector<BeatMap::Beat>& beats, double sampleRate, double bpm);

    /** The share of onsets followed by another one a beat later (0 with too few onsets). */
    double regular() const { return followers(1).first; }

private:
    /** The share of onsets with a follower lag beats later, and the share of those
        followers with the same bands. */
    std::pair<double, double> followers(int lag) const;

    const std::vector<BeatMap::Beat>& m_beats;
    double m_length;
    double m_tolerance;
};

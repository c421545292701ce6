#pragma once
#include "audiofiles/analysis/BeatMap.h"

#include <vector>

/** How regularly onsets repeat at one tempo. */
class OnsetPeriodicity
{
public:
    /** beats must outlive this object. */
    OnsetPeriodicity(const std::vector<BeatMap::Beat>& beats, double sampleRate, double bpm);

    /** The share of onsets followed by another one a beat later (0 with too few onsets). */
    double regular() const;

private:
    const std::vector<BeatMap::Beat>& m_beats;
    double m_length;
    double m_tolerance;
};

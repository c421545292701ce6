/*
 * Measures how many onsets have another one a beat later, give or take a tenth of a beat, with a
 * binary search per onset, so the beats must be in ascending order of position.
 */
#include "audiofiles/analysis/OnsetPeriodicity.h"

#include <algorithm>

OnsetPeriodicity::OnsetPeriodicity(const std::vector<BeatMap::Beat>& beats, double sampleRate, double bpm)
    : m_beats(beats)
    , m_length(sampleRate * 60.0 / bpm)
    // Onsets sit on 5 ms chunks, and a note's onset in one band may come a few
    // chunks after another band's.
    , m_tolerance(0.1 * m_length)
{
}

double OnsetPeriodicity::regular() const
{
    if (m_beats.size() < 2)
        return 0.0;
    const double last = m_beats.back().position;
    int considered = 0;
    int followed = 0;
    for (const BeatMap::Beat& beat : m_beats) {
        const double expected = beat.position + m_length;
        // Onsets whose window passes the last onset are left out, not counted as misses.
        if (expected + m_tolerance > last)
            break;
        ++considered;
        // At 44100 Hz and 120 bpm, a follower 19845 to 24255 samples later counts.
        const auto follower =
            std::lower_bound(m_beats.begin(), m_beats.end(), expected - m_tolerance,
                             [](const BeatMap::Beat& b, double position) { return b.position < position; });
        if (follower != m_beats.end() && follower->position <= expected + m_tolerance)
            ++followed;
    }
    if (considered < 8)
        return 0.0;
    return double(followed) / considered;
}

#pragma once
// Bar phases: fractions of a bar of four beats, 0 <= phase < 1.
#include <cmath>

/** The phase wrapped into [0, 1), also for negative values. */
inline double wrapPhase(double phase)
{
    const double wrapped = phase - std::floor(phase);
    // A tiny negative phase rounds up to exactly 1.
    return wrapped < 1.0 ? wrapped : 0.0;
}

/** Bars that pass in ms milliseconds at tempo. */
inline double barsIn(double ms, double tempo)
{
    return ms * 0.25 / 1000.0 * tempo / 60.0;
}

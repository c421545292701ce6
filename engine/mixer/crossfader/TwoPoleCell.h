#pragma once
// The resonant two-pole filter state the crossfader's band algorithms are built from.
#include <cmath>

/**
    A second-order state-variable cell (resonance 1). lowPass() returns the low-pass
    output; x minus it is the complementary high-pass. highPass() returns the cell's
    error term, the high band proper, whose complement x − e is the low band. The
    corner lies near c × sampleRate / 2π for small coefficients c.
*/
struct TwoPoleCell
{
    double v = 0.0;
    double y = 0.0;

    /** Keeps the states away from denormal numbers (the single-precision 1e-8). */
    static constexpr double kDenormalGuard = double(1e-8f);

    /** Runs one sample through the cell and returns its low-pass output. */
    double lowPass(double x, double c)
    {
        const double e = x - v - y + kDenormalGuard;
        v += c * e;
        y += c * v;
        return y;
    }

    /** Runs one sample through the cell and returns its error term (the high band). */
    double highPass(double x, double c)
    {
        const double e = x - v - y + kDenormalGuard;
        v += c * e;
        y += c * v;
        return e;
    }

    void clear() { v = y = 0.0; }

    /** Clears a state that a bad input sample (not a number, infinite) has ruined, so that
        the filter plays again from the next block instead of staying silent. */
    void recover()
    {
        if (!std::isfinite(v + y))
            clear();
    }
};

#pragma once
// A target and the running value that follows it one step per sample, so that changes never click.
#include <cmath>

/**
    A value that moves toward its target by a fixed share of the remaining distance on
    every step (a one-pole glide) and snaps to it once close enough.
*/
struct GlidingValue
{
    double target = 0.0;
    double value = 0.0;

    /** Sets the target; with immediate set the running value jumps to it as well. */
    void set(double newTarget, bool immediate)
    {
        target = newTarget;
        if (immediate)
            value = newTarget;
    }

    /** Both the target and the running value. */
    void reset(double newValue) { target = value = newValue; }

    /** One step of the glide with smoothing step k (share of the distance per step). */
    void step(double k) { value += (target - value) * k; }

    /** Snaps the running value to its target when within tolerance (after a block). */
    void settle(double tolerance)
    {
        if (std::fabs(target - value) < tolerance)
            value = target;
    }
};

/** Snap tolerances: most algorithms compare in single precision, a few in double. */
constexpr double kGlideSnapSingle = double(0.0001f);
constexpr double kGlideSnapDouble = 0.0001;

#pragma once
// Gain changes spread over a block, so that a new level never clicks.

/** Multiplies by a linear ramp from `from` that ends one step short of `to`, or by a
    constant when they are equal. */
inline void applyGainRamp(double* samples, int frames, double from, double to)
{
    if (from == to) {
        for (int i = 0; i < frames; ++i)
            samples[i] *= from;
        return;
    }
    const double step = (to - from) / double(frames);
    for (int i = 0; i < frames; ++i)
        samples[i] *= from + double(i) * step;
}

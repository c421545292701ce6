#pragma once
// Levels and gains shared by the mixer's parts: gain changes spread over a block, so
// that a new level never clicks, and the check that keeps unusable levels out.
#include "engine/core/EngineLog.h"

#include <QtGlobal>

#include <cmath>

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

/** A linear level or fader position the mix can use: a finite number. A value that is
    no number would stay in the faders', filters' and limiters' state for good. */
inline bool usableLevel(double level, const char* signature)
{
    if (std::isfinite(level))
        return true;
    qCWarning(lcEngine, "%s: %g is no level; ignored", signature, level);
    return false;
}

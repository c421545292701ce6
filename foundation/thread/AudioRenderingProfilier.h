#pragma once
#include "foundation/thread/HighPerformanceTimer.h"

#include <cstdint>

namespace zemUtils {

/**
    The figures from which the audio callback's load is computed: how long the
    engine took to render the previous buffer, as a fraction of that buffer's
    duration.

    Written by the audio thread (callbackStarted() before rendering,
    renderFinished() after); load is read by the idle thread with plain loads,
    since a torn reading only affects a display. Neither call allocates or locks.
*/
struct AudioRenderingProfilier
{
    /** All times, durations and the load start at 0. */
    AudioRenderingProfilier();

    /** First thing in a callback: computes the previous buffer's load and starts timing this render. */
    void callbackStarted(uint32_t deviceBufferSize, uint32_t deviceSampleRate);
    /** Right after the engine rendered frameCount frames. */
    void renderFinished(int frameCount);

    uint32_t bufferSize = 0;
    uint32_t sampleRate = 0;
    int frames = 0;
    double renderStart = 0.0;
    double renderEnd = 0.0;
    double callbackEnd = 0.0;
    double callbackEntry = 0.0;
    double bufferDuration = 0.0;
    double budget = 0.0;
    double load = 0.0;
    HighPerformanceTimer timer;
};

} // namespace zemUtils

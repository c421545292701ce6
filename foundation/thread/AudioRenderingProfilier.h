#pragma once
#include "foundation/thread/HighPerformanceTimer.h"

#include <atomic>
#include <cstdint>

namespace zemUtils {

/**
    The figures from which the audio callback's load is computed: how long the
    engine took to render the previous buffer, as a fraction of that buffer's
    duration.

    Written by the audio thread only (callbackStarted() before rendering,
    renderFinished() after); any other thread, the idle thread among them, may
    read every figure at any time. Each figure is an atomic of its own, so a
    reading is never torn, but figures read one after another may come from
    different callbacks: good enough for a display. Neither call allocates or
    locks.
*/
struct AudioRenderingProfilier
{
    /** All times, durations and the load start at 0. */
    AudioRenderingProfilier();

    /** First thing in a callback: computes the previous buffer's load and starts timing this render. */
    void callbackStarted(uint32_t deviceBufferSize, uint32_t deviceSampleRate);
    /** Right after the engine rendered frameCount frames. */
    void renderFinished(int frameCount);

    std::atomic<uint32_t> bufferSize {0};
    std::atomic<uint32_t> sampleRate {0};
    std::atomic<int> frames {0};
    std::atomic<double> renderStart {0.0};
    std::atomic<double> renderEnd {0.0};
    std::atomic<double> callbackEnd {0.0};
    std::atomic<double> callbackEntry {0.0};
    std::atomic<double> bufferDuration {0.0};
    std::atomic<double> budget {0.0};
    std::atomic<double> load {0.0};
    HighPerformanceTimer timer;

    // A lock inside an atomic would put a lock on the audio thread.
    static_assert(std::atomic<double>::is_always_lock_free, "the audio thread must not lock");
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "the audio thread must not lock");
};

} // namespace zemUtils

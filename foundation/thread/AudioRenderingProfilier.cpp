/*
 * Measures each audio callback in two calls around the render. The load is worked out one callback
 * late, from the times and budget the previous callback left behind.
 */
#include "foundation/thread/AudioRenderingProfilier.h"

namespace zemUtils {

namespace {
// Each figure stands alone; readers need no ordering between them.
constexpr std::memory_order relaxed = std::memory_order_relaxed;
} // namespace

AudioRenderingProfilier::AudioRenderingProfilier() = default;

void AudioRenderingProfilier::callbackStarted(uint32_t deviceBufferSize, uint32_t deviceSampleRate)
{
    callbackEntry.store(timer.getAbsoluteTime(), relaxed);
    // Before the first callback there is no budget; a meter gets 0, not NaN.
    const double previousBudget = budget.load(relaxed);
    const double rendered = renderEnd.load(relaxed) - renderStart.load(relaxed);
    // Must precede the budget update below. A 480-frame buffer at 48000 Hz has a budget of 0.01 s,
    // so a render of 0.0025 s gives 0.25.
    load.store(previousBudget > 0.0 ? rendered / previousBudget : 0.0, relaxed);
    bufferSize.store(deviceBufferSize, relaxed);
    sampleRate.store(deviceSampleRate, relaxed);
    if (deviceSampleRate != 0) {
        bufferDuration.store(double(deviceBufferSize) / double(deviceSampleRate), relaxed);
        budget.store((1.0 / double(deviceSampleRate)) * double(deviceBufferSize), relaxed);
    } else {
        bufferDuration.store(0.0, relaxed);
        budget.store(0.0, relaxed);
    }
    // Read last, to keep the bookkeeping above out of the render time.
    renderStart.store(timer.getAbsoluteTime(), relaxed);
}

void AudioRenderingProfilier::renderFinished(int frameCount)
{
    const double now = timer.getAbsoluteTime();
    renderEnd.store(now, relaxed);
    callbackEnd.store(now, relaxed);
    frames.store(frameCount, relaxed);
}

} // namespace zemUtils

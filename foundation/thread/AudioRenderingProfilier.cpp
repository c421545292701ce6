#include "foundation/thread/AudioRenderingProfilier.h"

namespace zemUtils {

AudioRenderingProfilier::AudioRenderingProfilier() = default;

void AudioRenderingProfilier::callbackStarted(uint32_t deviceBufferSize, uint32_t deviceSampleRate)
{
    callbackEntry = timer.getAbsoluteTime();
    // Before the first callback there is no budget; a meter gets 0, not NaN.
    load = budget > 0.0 ? (renderEnd - renderStart) / budget : 0.0;
    bufferSize = deviceBufferSize;
    sampleRate = deviceSampleRate;
    if (sampleRate != 0) {
        bufferDuration = double(bufferSize) / double(sampleRate);
        budget = (1.0 / double(sampleRate)) * double(bufferSize);
    } else {
        bufferDuration = 0.0;
        budget = 0.0;
    }
    renderStart = timer.getAbsoluteTime();
}

void AudioRenderingProfilier::renderFinished(int frameCount)
{
    renderEnd = timer.getAbsoluteTime();
    callbackEnd = renderEnd;
    frames = frameCount;
}

} // namespace zemUtils

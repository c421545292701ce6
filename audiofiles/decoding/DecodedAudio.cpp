#include "audiofiles/decoding/DecodedAudio.h"

bool DecodedAudio::isPlayableFormat(long long channels, double sampleRate)
{
    return channels >= 1 && channels <= MostChannels && sampleRate >= LowestSampleRate
        && sampleRate <= HighestSampleRate;
}

void DecodedAudio::repair(float* samples, int count)
{
    if (samples == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        const float v = samples[i];
        // v - v is 0 only for finite values (NaN and infinities give NaN); selects the
        // compiler turns into vector code.
        const float clamped = v > MostLevel ? MostLevel : (v < -MostLevel ? -MostLevel : v);
        samples[i] = v - v == 0.0f ? clamped : 0.0f;
    }
}

#pragma once
// The audio format the client hands to the engine root.
#include <cstdint>

/** The current sample rate (Hz) and buffer size (frames) of the audio device. */
struct PellorAudioInfo
{
    std::uint32_t sampleRate = 0;
    std::uint32_t bufferSize = 0;
};

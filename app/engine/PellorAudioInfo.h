#pragma once
// The audio format the client reports to the engine root.
#include <cstdint>

/** One audio format: a leading word the engine does not read, then the sample rate
    (Hz) and the block size (frames). */
struct PellorAudioInfo
{
    std::int32_t reserved = 0;
    std::int32_t sampleRate = 0;
    std::int32_t blockSize = 0;
};

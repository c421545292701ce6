#pragma once
// The engine's own pseudo-random numbers, safe on the audio thread.
#include <atomic>
#include <cstdint>

/**
    One sequence of pseudo-random numbers for the whole engine, drawn on the audio
    thread (the time stretcher's splice search, the re-order effect): the C library's
    rand() takes a lock, this never does. A "minimal standard" multiplicative generator
    (16807 modulo 2^31 - 1) with the fixed seed 1, so every run draws the same sequence;
    unlike a power-of-two modulus its low bits are as good as its high ones, which
    matters to callers that take the value modulo a small number or mask it.
*/
class EngineRandom
{
public:
    EngineRandom() = delete;

    /** The largest value next() returns. */
    static constexpr std::int32_t maxValue = 2147483646;

    /** The next value of the sequence, 1 to maxValue; any thread, lock-free. */
    static std::int32_t next() noexcept;
    /** Restarts the sequence from seed (0 counts as 1); for tests. */
    static void seed(std::int32_t seed) noexcept;

private:
    static std::atomic<std::int32_t> s_state;
};

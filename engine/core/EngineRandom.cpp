/*
 * Advances one shared state by a compare-and-swap loop, which seed() can overwrite at any time.
 */
#include "engine/core/EngineRandom.h"

namespace {

constexpr std::int64_t kModulus = 2147483647; // 2^31 - 1
constexpr std::int64_t kMultiplier = 16807;

std::int32_t step(std::int32_t state) noexcept
{
    return std::int32_t((std::int64_t(state) * kMultiplier) % kModulus);
}

std::int32_t normalisedSeed(std::int32_t seed) noexcept
{
    // The added modulus lifts a negative remainder, so -1 becomes 2147483646. Zero would stay zero
    // under step() for good, hence the 1 below.
    const std::int64_t s = ((std::int64_t(seed) % kModulus) + kModulus) % kModulus;
    return s == 0 ? 1 : std::int32_t(s);
}

} // namespace

std::atomic<std::int32_t> EngineRandom::s_state {1};

std::int32_t EngineRandom::next() noexcept
{
    std::int32_t current = s_state.load(std::memory_order_relaxed);
    std::int32_t following = step(current);
    // Two drawers never get the same value: each claims one step of the sequence.
    while (!s_state.compare_exchange_weak(current, following, std::memory_order_relaxed))
        following = step(current);
    return following;
}

void EngineRandom::seed(std::int32_t seed) noexcept
{
    s_state.store(normalisedSeed(seed), std::memory_order_relaxed);
}

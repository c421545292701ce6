#pragma once
// The monotonic clock as absolute ticks with a time base, the shape the timing code
// expects: ticks are nanoseconds, so the time base is 1/1.
#include <cstdint>

namespace zem {
namespace platform {

struct TimebaseInfo
{
    uint32_t numer;
    uint32_t denom;
};

/** Ticks of the monotonic clock (nanoseconds since an arbitrary start). */
uint64_t absoluteTime();

/** The tick-to-nanosecond ratio; always 1/1 here. */
void timebaseInfo(TimebaseInfo* info);

/** Milliseconds of the monotonic clock. */
uint64_t monotonicMilliseconds();

} // namespace platform
} // namespace zem

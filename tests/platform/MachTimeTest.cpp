/*
 * Checks that absoluteTime() counts nanoseconds of CLOCK_MONOTONIC: the timebase must be 1/1, so
 * ticks need no scaling, and each reading must lie between two direct ones.
 */
#include "platform/mach/MachTime.h"
#include <gtest/gtest.h>
#include <time.h>

namespace MachTimeTest_cpp {

uint64_t monotonicNanoseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

TEST(MachTime, MonotonicNanosecondsWithUnitTimebase)
{
    // Zeros, so a call that fills in nothing fails.
    zem::platform::TimebaseInfo tb {0, 0};
    zem::platform::timebaseInfo(&tb);
    EXPECT_EQ(tb.numer, 1u);
    EXPECT_EQ(tb.denom, 1u);
    // Bracketed by readings of the monotonic clock itself: no sleeping needed.
    for (int i = 0; i < 1000; ++i) {
        const uint64_t before = monotonicNanoseconds();
        const uint64_t t = zem::platform::absoluteTime();
        const uint64_t after = monotonicNanoseconds();
        ASSERT_LE(before, t);
        ASSERT_LE(t, after);
    }
}

} // namespace MachTimeTest_cpp

#include "platform/mach/MachTime.h"
#include <gtest/gtest.h>
#include <thread>

TEST(MachTime, MonotonicAndUnitTimebase)
{
    zem::platform::TimebaseInfo tb{0, 0};
    zem::platform::timebaseInfo(&tb);
    EXPECT_EQ(tb.numer, 1u);
    EXPECT_EQ(tb.denom, 1u);
    const uint64_t a = zem::platform::absoluteTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t b = zem::platform::absoluteTime();
    EXPECT_GE(b - a, 4000000u);
}

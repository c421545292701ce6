// The allocation counter is the proof behind every real-time test: it must see
// what it claims to see, and nothing from other threads.
#include "tests/common/AllocationCounter.h"

#include <QString>

#include <memory>
#include <thread>
#include <vector>

namespace AllocationCounterTest_cpp {

TEST(AllocationCounter, SeesNewAndDeleteOnTheArmedThread)
{
    AllocationCounter::Scope scope;
    int* volatile p = new int(3); // volatile: the pair may not be elided
    delete p;
    const auto counts = scope.finish();
    EXPECT_EQ(counts.allocations, 1u);
    EXPECT_EQ(counts.frees, 1u);
    EXPECT_FALSE(allocatesNothing([] { std::make_unique<std::vector<int>>(8); }));
}

TEST(AllocationCounter, SeesMallocWhereItCanBeCounted)
{
    if (!AllocationCounter::countsMalloc())
        GTEST_SKIP() << "the sanitizer runtime owns malloc in this build";
    // Qt's containers allocate through malloc, not operator new.
    EXPECT_FALSE(allocatesNothing([] { QString text(64, QLatin1Char('x')); }));
}

TEST(AllocationCounter, IgnoresOtherThreadsAndPlainWork)
{
    EXPECT_NO_ALLOCATION({
        std::thread other([] {
            std::vector<int> v(1000, 1);
            (void)v;
        });
        // Creating the thread itself allocates; only what follows is counted.
        AllocationCounter::arm();
        other.join();
    });
    int sum = 0;
    EXPECT_NO_ALLOCATION(for (int i = 0; i < 100; ++i) sum += i);
    EXPECT_EQ(sum, 4950);
}

} // namespace AllocationCounterTest_cpp

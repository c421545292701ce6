// The engine's own random numbers: one fixed sequence, drawn without lock or allocation.
#include "engine/core/EngineRandom.h"
#include "tests/common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace EngineRandomTest_cpp {

TEST(EngineRandomTest, TheSameSequenceEveryRun)
{
    EngineRandom::seed(1);
    const std::vector<std::int32_t> expected = {16807, 282475249, 1622650073, 984943658, 1144108930};
    std::vector<std::int32_t> drawn;
    for (size_t i = 0; i < expected.size(); ++i)
        drawn.push_back(EngineRandom::next());
    EXPECT_EQ(drawn, expected);

    // The generator's published check value: the 10000th draw from seed 1.
    EngineRandom::seed(1);
    std::int32_t value = 0;
    for (int i = 0; i < 10000; ++i)
        value = EngineRandom::next();
    EXPECT_EQ(value, 1043618065);
}

TEST(EngineRandomTest, SmallModuliAreEvenlyUsed)
{
    // Callers take the value modulo 10 or mask its low bits.
    EngineRandom::seed(1);
    int counts[10] = {};
    int lowBit = 0;
    for (int i = 0; i < 100000; ++i) {
        const std::int32_t r = EngineRandom::next();
        ++counts[r % 10];
        lowBit += r & 1;
    }
    for (int c : counts)
        EXPECT_NEAR(c, 10000, 500);
    EXPECT_NEAR(lowBit, 50000, 1000);
}

// Two audio-thread users share the sequence: every value is handed out once.
TEST(EngineRandomTest, ConcurrentDrawersShareOneSequenceWithoutAllocating)
{
    EngineRandom::seed(1);
    std::vector<std::int32_t> reference;
    for (int i = 0; i < 20000; ++i)
        reference.push_back(EngineRandom::next());

    EngineRandom::seed(1);
    std::vector<std::int32_t> a(10000);
    std::vector<std::int32_t> b(10000);
    bool quietA = false;
    bool quietB = false;
    std::thread ta([&] {
        quietA = allocatesNothing([&] {
            for (auto& v : a)
                v = EngineRandom::next();
        });
    });
    std::thread tb([&] {
        quietB = allocatesNothing([&] {
            for (auto& v : b)
                v = EngineRandom::next();
        });
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(quietA);
    EXPECT_TRUE(quietB);

    std::vector<std::int32_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    std::sort(reference.begin(), reference.end());
    EXPECT_EQ(all, reference);
}

} // namespace EngineRandomTest_cpp

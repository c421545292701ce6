/*
 * Checks the lookups between effect types and effect names in both directions. One table of
 * fifteen pairs drives the plain two-way test and a race in which several threads make the first
 * lookups. The remaining tests cover what lies outside the table: an unknown name gives type 0,
 * and an unknown type gives an empty string.
 */
#include "foundation/utils/EffectNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace EffectNamesTest_cpp {

struct EffectName
{
    EffectType type;
    const char* name;
};

const std::vector<EffectName> predefined = {
    {1, "Reverb"},  {2, "Flanger"},   {3, "Delay"},      {4, "Dual-Filter"}, {5, "Distortion"},
    {6, "Phaser"},  {7, "Strobe"},    {8, "Brake"},      {9, "Reverse"},     {10, "Beat-Reverse"},
    {11, "Repeat"}, {12, "Re-Order"}, {13, "Resonator"}, {14, "Compressor"}, {15, "Feedback"},
};

// Several threads race for the first lookup, which fills the table. The table is filled
// once per process, so the race runs in a fresh process of its own, whatever ran before.
TEST(EffectNames, FirstLookupsFromSeveralThreadsFillTheTableOnce)
{
    // The threadsafe style runs the test binary anew for the child. The fast style only forks, so
    // the child would inherit a table that an earlier test had filled and there would be no race.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> wrong {0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t) {
                // Here t is captured by value because the loop goes on changing it. Even threads
                // look up by name and odd ones by type, so both functions compete to be first.
                threads.emplace_back([&wrong, t] {
                    for (const EffectName& e : predefined) {
                        const bool byName = t % 2 == 0;
                        if (byName ? pellorEffectTypeForName(QString::fromLatin1(e.name)) != e.type
                                   : pellorNameForEffectType(e.type) != QLatin1String(e.name))
                            ++wrong;
                    }
                });
            }
            for (auto& t : threads)
                t.join();
            std::fprintf(stderr, "wrong lookups: %d\n", wrong.load());
            std::_Exit(wrong.load() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "wrong lookups: 0");
}

TEST(EffectNames, NamesAndTypesBothWays)
{
    for (const EffectName& e : predefined) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(pellorNameForEffectType(e.type), QLatin1String(e.name));
        EXPECT_EQ(pellorEffectTypeForName(QString::fromLatin1(e.name)), e.type);
    }
}

// Type 0 gives a null string, while other unknown types give an empty one that is not null.
// Callers can tell the two apart only with isNull.
TEST(EffectNames, TypesOutsideTheTable)
{
    EXPECT_TRUE(pellorNameForEffectType(0).isNull());
    for (EffectType type : {16, 17, 1000, -1}) {
        SCOPED_TRACE(type);
        const QString name = pellorNameForEffectType(type);
        EXPECT_TRUE(name.isEmpty());
        EXPECT_FALSE(name.isNull());
    }
}

// Names match exactly: case, hyphens, trailing spaces and extra characters all count.
TEST(EffectNames, UnknownNamesGiveNoEffect)
{
    for (const char* name : {"", "reverb", "REVERB", "Dual Filter", "DualFilter", "Reverb ", "Phaser2"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pellorEffectTypeForName(QString::fromLatin1(name)), 0);
    }
    EXPECT_EQ(pellorEffectTypeForName(QString()), 0);
}

} // namespace EffectNamesTest_cpp

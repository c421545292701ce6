// The sequencer's clock record: changes from many threads at once are neither lost nor
// torn, a declined change leaves the record alone, and readers always see a whole
// reading (run under ThreadSanitizer as well).
#include "engine/clock/SequencerClock.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LockCounter.h"
#include "tests/common/LockCounterHooks.h" // this program counts its lock calls

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Reading = SequencerClock::Reading;

TEST(SequencerClock, AChangeAppliesToTheReadingItWasMadeFromOrNotAtAll)
{
    SequencerClock clock(Reading {120.0, 0.25, 1000.0});
    const Reading kept = clock.update([](Reading&) { return false; });
    EXPECT_EQ(kept.tempo, 120.0);
    EXPECT_EQ(kept.barPhase, 0.25);
    EXPECT_EQ(kept.barPhaseTime, 1000.0);

    const Reading changed = clock.update([](Reading& r) {
        r.barPhase += 0.5;
        r.barPhaseTime = 1500.0;
        return true;
    });
    EXPECT_EQ(changed.barPhase, 0.75);
    const Reading read = clock.read();
    EXPECT_EQ(read.tempo, 120.0);
    EXPECT_EQ(read.barPhase, 0.75);
    EXPECT_EQ(read.barPhaseTime, 1500.0);
}

TEST(SequencerClock, ReadingAndChangingNeitherLockNorAllocate)
{
    SequencerClock clock(Reading {120.0, 0.0, 0.0});
    auto path = [&] {
        for (int i = 0; i < 100; ++i) {
            clock.update([](Reading& r) {
                r.barPhaseTime += 1.0;
                return true;
            });
            clock.read();
        }
    };
    EXPECT_TRUE(allocatesNothing(path));
    if (LockCounter::available()) {
        EXPECT_TRUE(locksNothing(path));
    }
}

TEST(SequencerClock, ChangesFromManyThreadsAreNeitherLostNorTorn)
{
    // Every change keeps the three values in step (time = 2 x tempo, phase = tempo / 1e6)
    // and adds one: a lost change shows in the count, a torn reading breaks the step.
    constexpr int writers = 6;
    constexpr int changes = 20000;
    SequencerClock clock(Reading {0.0, 0.0, 0.0});
    std::atomic<bool> writing {true};
    std::atomic<int> torn {0};
    std::atomic<long> reads {0};

    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            while (writing.load()) {
                const Reading r = clock.read();
                if (r.barPhaseTime != 2.0 * r.tempo || r.barPhase != r.tempo / 1e6)
                    torn.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < changes; ++i) {
                const Reading after = clock.update([](Reading& r) {
                    r.tempo += 1.0;
                    r.barPhaseTime = 2.0 * r.tempo;
                    r.barPhase = r.tempo / 1e6;
                    return true;
                });
                if (after.barPhaseTime != 2.0 * after.tempo)
                    torn.fetch_add(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    writing = false;
    for (std::thread& t : readers)
        t.join();

    EXPECT_EQ(clock.read().tempo, double(writers * changes)) << "changes lost";
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " readings";
}

} // namespace

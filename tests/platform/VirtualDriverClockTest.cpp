// The virtual output keeps time against its clock: cycle n is due n periods after the
// start whatever the cycles took, late wake-ups are caught up, and a long stall is not
// raced through (and counted as one dropout). The clock is the test's own, moved only by the device's sleeps and by
// the work its cycles pretend to do, so real time plays no part.
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LockCounter.h"
#include "tests/common/LockCounterHooks.h" // this program counts its lock calls

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace VirtualDriverClockTest_cpp {

using zem::coreaudio::HalStreamFormat;
using zem::coreaudio::VirtualDriver;
using Nanoseconds = std::chrono::nanoseconds;

/** Time that passes only when the device sleeps (plus the lateness of that wake-up) or works.
    What the device's thread allocates or frees from its look at the clock to its sleep (where it
    keeps time and counts what it dropped) is counted. */
class ScriptedClock : public VirtualDriver::Clock
{
public:
    TimePoint now() override
    {
        AllocationCounter::arm();
        LockCounter::arm();
        return m_now;
    }
    void sleepUntil(TimePoint when) override
    {
        locks += LockCounter::disarm();
        const AllocationCounter::Counts counts = AllocationCounter::disarm();
        allocations += int(counts.allocations + counts.frees);
        m_now = std::max(m_now, when) + lateness(m_wakeUps++);
    }
    void work(Nanoseconds spent) { m_now += spent; }
    /** How late the nth wake-up comes. */
    std::function<Nanoseconds(int)> lateness = [](int) { return Nanoseconds(0); };
    /** Allocations and frees, and lock calls, between a look and the sleep after it (the device's
        thread's). */
    std::atomic<int> allocations {0};
    std::atomic<int> locks {0};

private:
    TimePoint m_now {std::chrono::hours(1)};
    int m_wakeUps = 0;
};

struct ClockCase
{
    const char* what;
    std::function<Nanoseconds(int)> lateness;
    double workPerCycle;    // in periods
    long dropped;           // cycles the device gives up
    double firstWork = 0.0; // the first cycle's, in periods, where it differs
    double timeTaken = 0.0; // periods the clock is behind by the end without dropping them
};

TEST(VirtualDriverClockTest, CyclesStayOnTheClockThroughLateWakeUpsAndBoundedCatchUp)
{
    const HalStreamFormat format {44100.0, 512, 0, 2};
    const Nanoseconds period(long(1e9 * 512 / 44100.0));
    const long stall = 100;
    const std::vector<ClockCase> cases = {
        {"on time", nullptr, 0.0, 0},
        {"a loaded machine: each cycle takes most of its period, every wake-up is late",
         [=](int) { return period / 3; }, 0.8, 0},
        {"every fifth wake-up two and a half periods late",
         [=](int n) { return n % 5 == 4 ? period * 5 / 2 : Nanoseconds(0); }, 0.1, 0},
        {"one stall of a hundred periods", [=](int n) { return n == 500 ? period * stall : Nanoseconds(0); }, 0.1,
         stall - VirtualDriver::kMaxCatchUp},
        // The device was just switched to: what its first cycles wait for is the switch, and the
        // clock starts anew after it, with nothing dropped.
        {"a first cycle of twenty periods", nullptr, 0.1, 0, 20.0, 19.0},
        {"a stall of a hundred periods right after the start",
         [=](int n) { return n == 20 ? period * stall : Nanoseconds(0); }, 0.1, 0, 0.0, double(stall)},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto owned = std::make_unique<ScriptedClock>();
        ScriptedClock* clock = owned.get();
        if (c.lateness)
            clock->lateness = c.lateness;
        VirtualDriver driver("Virtual Output", 0, 2, "zem.virtual.output", std::move(owned));

        const int wanted = 2000;
        std::vector<ScriptedClock::TimePoint> starts;
        starts.reserve(wanted + 16);
        std::mutex mutex;
        std::condition_variable enough;
        bool reached = false;
        const Nanoseconds work(long(double(period.count()) * c.workPerCycle));
        const Nanoseconds firstWork(long(double(period.count()) * (c.firstWork > 0 ? c.firstWork : c.workPerCycle)));
        ASSERT_TRUE(driver.start(format, [&](const float*, float*, zem::coreaudio::UInt32) {
            if (starts.size() < starts.capacity())
                starts.push_back(clock->now());
            clock->work(starts.size() == 1 ? firstWork : work);
            if (starts.size() == size_t(wanted)) {
                std::lock_guard<std::mutex> lock(mutex);
                reached = true;
                enough.notify_all();
            }
        }));
        {
            std::unique_lock<std::mutex> lock(mutex);
            enough.wait(lock, [&] { return reached; });
        }
        driver.stop();

        // No cycle starts before it is due; cycles run back to back (no sleep between them) only
        // to catch up, and never more than the bound allows.
        int longestBurst = 1;
        int burst = 1;
        for (size_t n = 1; n < size_t(wanted); ++n) {
            ASSERT_GE(starts[n] - starts.front(), period * long(n) - Nanoseconds(long(n))) << "cycle " << n;
            burst = starts[n] - starts[n - 1] == work ? burst + 1 : 1;
            longestBurst = std::max(longestBurst, burst);
        }
        // Over the whole run the cycles kept up with the clock, less what a stall dropped.
        const double elapsed = double((starts[size_t(wanted) - 1] - starts.front()).count()) / double(period.count());
        EXPECT_NEAR(elapsed, double(wanted - 1 + c.dropped) + c.timeTaken, 3.0);
        EXPECT_EQ(driver.droppedCycles(), c.dropped);
        // Each stall that dropped cycles is one dropout, the program's own lateness.
        EXPECT_EQ(driver.dropouts().of(zem::coreaudio::DropoutCause::Late), c.dropped > 0 ? 1 : 0);
        EXPECT_EQ(driver.dropoutCount(), c.dropped > 0 ? 1 : 0);
        EXPECT_EQ(clock->allocations.load(), 0) << "keeping time allocates or frees";
        if (LockCounter::available()) {
            EXPECT_EQ(clock->locks.load(), 0) << "keeping time takes a lock";
        }
        EXPECT_LE(longestBurst, VirtualDriver::kMaxCatchUp + 1) << "a stall was raced through";
    }
}

TEST(VirtualDriverClockTest, TheOutputsThreadHasTheAudioThreadsPriorityWhereTheSystemGrantsIt)
{
    const int audioPriority = sched_get_priority_min(SCHED_FIFO) + 10;
    // Whether this process may give a thread real-time priority at all (a user without the rights,
    // a container, may not).
    bool granted = false;
    std::thread probe([&granted, audioPriority] {
        sched_param param {};
        param.sched_priority = audioPriority;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();

    VirtualDriver driver;
    std::atomic<int> policy {-1};
    std::atomic<int> priority {-1};
    std::atomic<int> cycles {0};
    ASSERT_TRUE(driver.start(HalStreamFormat {44100.0, 512, 0, 2}, [&](const float*, float*, zem::coreaudio::UInt32) {
        if (cycles.fetch_add(1) == 0) {
            int p = 0;
            sched_param param {};
            pthread_getschedparam(pthread_self(), &p, &param);
            priority.store(param.sched_priority);
            policy.store(p);
        }
    }));
    const auto patience = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (cycles.load() < 3 && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    driver.stop();
    ASSERT_GE(cycles.load(), 3) << "a refused priority stopped the output";
    EXPECT_EQ(driver.realTimePriority(), granted);
    if (granted) {
        EXPECT_EQ(policy.load(), SCHED_FIFO) << "from its first cycle on";
        EXPECT_EQ(priority.load(), audioPriority);
    } else {
        EXPECT_EQ(policy.load(), SCHED_OTHER);
    }
}

} // namespace VirtualDriverClockTest_cpp

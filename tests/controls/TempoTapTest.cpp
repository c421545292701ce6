// The tap tempo on the real engine clock, with the clock's absolute time held still: each
// tap then reads exactly the engine time the test has advanced to, and the idle ticks
// come where the test puts them.
#include "controls/base/TempoTap.h"
#include "engine/core/PellorTimer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TranslatorFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace TempoTapTest_cpp {

double stillClock()
{
    return 0.0;
}

/** One closing report. */
struct Report
{
    double tempo;
    int beatPosition;
    bool isFinal;
};

class Reports : public TempoTap::TempoTapListener
{
public:
    void tapping(double tempo, int beatPosition, bool isFinal) override
    {
        received.push_back({tempo, beatPosition, isFinal});
    }
    std::vector<Report> received;
};

class TempoTapTest : public ::testing::Test
{
protected:
    TempoTapTest()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
        , timer(new PellorTimer(m_map.get(), &stillClock))
    {
        timer->setEngine(nullptr);
        timer->captureOwnerThreadId();
    }

    /** The engine time now, in seconds. */
    double now() const { return timer->getExactTime(); }

    /** Advances the engine time to exactly `to` in blocks of at most 40 ms, with an idle
        tick after each, as the engine root's idle timer follows the audio callbacks. */
    void advanceTo(double to)
    {
        while (now() < to) {
            // The last step lands on `to` exactly: near it the subtraction is exact.
            timer->updateTime(std::min(0.04, to - now()));
            timer->process();
        }
    }

    /** Taps at each instant in turn; returns the estimates. */
    std::vector<double> tapAt(TempoTap& tap, const std::vector<double>& instants)
    {
        std::vector<double> estimates;
        for (double instant : instants) {
            advanceTo(instant);
            estimates.push_back(tap.tap(nullptr));
        }
        return estimates;
    }

    zem::refptr<StateMap> m_map;
    zem::refptr<PellorTimer> timer;
    Reports reports;
};

TEST_F(TempoTapTest, EachTapReturnsTheMeanTempoOfTheNewestWindows)
{
    struct Case
    {
        const char* name;
        std::vector<double> instants;
        std::vector<double> estimates;
    };
    const Case cases[] = {
        {"steady half seconds", {0.0, 0.5, 1.0, 1.5}, {-1.0, 120.0, 120.0, 120.0}},
        // The fourth tap spans two windows of two intervals: 60 / 1.1 + 60 / 1.0.
        {"a late fourth tap", {0.0, 0.5, 1.0, 1.6}, {-1.0, 120.0, 120.0, 60.0 / 1.1 + 60.0 / 1.0}},
        {"three taps measure the newest interval", {0.0, 0.5, 0.75}, {-1.0, 120.0, 240.0}},
        {"just faster than 10 per minute", {0.0, 5.9}, {-1.0, 60.0 / 5.9}},
        {"slower than 10 per minute is none", {0.0, 6.5}, {-1.0, -1.0}},
        {"two taps at one instant are none, not infinitely fast", {0.0, 0.5, 0.5}, {-1.0, 120.0, -1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempoTap tap(timer.get(), &reports);
        const double start = now();
        for (size_t i = 0; i < c.instants.size(); ++i) {
            advanceTo(start + c.instants[i]);
            bool started = false;
            const double estimate = tap.tap(&started);
            EXPECT_NEAR(estimate, c.estimates[i], 1e-9) << "tap " << i;
            EXPECT_EQ(started, i == 0) << "tap " << i;
            EXPECT_EQ(tap.calcTempo(), estimate) << "tap " << i;
            EXPECT_EQ(tap.lastEstimate(), estimate) << "tap " << i;
        }
        advanceTo(now() + 2.0);
    }
}

TEST_F(TempoTapTest, OnlyTheNewest256TapsCount)
{
    // 44 taps a second apart, then 256 taps of which the first interval is 0.6 s and the
    // others 0.5 s: the 256 counted taps are exactly the last ones, so only the oldest of
    // the 128 windows holds the longer interval.
    std::vector<double> instants;
    for (int i = 0; i <= 44; ++i)
        instants.push_back(double(i));
    instants.push_back(44.6);
    while (instants.size() < 300)
        instants.push_back(44.6 + 0.5 * double(instants.size() - 45));
    TempoTap tap(timer.get(), &reports);
    const std::vector<double> estimates = tapAt(tap, instants);
    EXPECT_NEAR(estimates.back(), 127 * 60.0 / 64.0 + 60.0 / 64.1, 1e-9);
    EXPECT_TRUE(reports.received.empty());
}

TEST_F(TempoTapTest, ASequenceClosesAtTheFirstTickMoreThan1Point8SecondsAfterItsLastTap)
{
    TempoTap tap(timer.get(), &reports);
    tapAt(tap, {0.0, 0.2});
    advanceTo(2.0); // exactly 1.8 s after the last tap
    EXPECT_TRUE(reports.received.empty());
    advanceTo(2.04);
    ASSERT_EQ(reports.received.size(), 1u);
    EXPECT_DOUBLE_EQ(reports.received[0].tempo, 300.0);
    EXPECT_EQ(reports.received[0].beatPosition, 0);
    EXPECT_TRUE(reports.received[0].isFinal);

    advanceTo(10.0);
    EXPECT_EQ(reports.received.size(), 1u) << "closed once";
    bool started = false;
    EXPECT_EQ(tap.tap(&started), -1.0) << "the next tap opens a new sequence";
    EXPECT_TRUE(started);
}

TEST_F(TempoTapTest, ASingleTapWaitsForItsSuccessorWhichMayBeNoTempo)
{
    TempoTap tap(timer.get(), &reports);
    tapAt(tap, {0.0});
    advanceTo(10.0);
    EXPECT_TRUE(reports.received.empty());
    EXPECT_EQ(tap.tap(nullptr), -1.0) << "6 per minute";
    advanceTo(11.84);
    ASSERT_EQ(reports.received.size(), 1u);
    EXPECT_EQ(reports.received[0].tempo, -1.0);
    EXPECT_TRUE(reports.received[0].isFinal);
}

TEST_F(TempoTapTest, ResetEndsTheSequenceWithoutAReportAndTheNextTapStartsAfresh)
{
    TempoTap tap(timer.get(), &reports);
    tapAt(tap, {0.0, 0.5, 1.0});
    tap.reset();
    EXPECT_EQ(tap.calcTempo(), -1.0);
    EXPECT_EQ(tap.lastEstimate(), 120.0) << "kept";
    advanceTo(5.0);
    EXPECT_TRUE(reports.received.empty());

    bool started = false;
    EXPECT_EQ(tap.tap(&started), -1.0);
    EXPECT_TRUE(started);
    advanceTo(5.25);
    started = false;
    EXPECT_DOUBLE_EQ(tap.tap(&started), 240.0) << "the taps before the reset do not count";
    EXPECT_FALSE(started) << "only the first tap starts a sequence";
    advanceTo(7.1);
    ASSERT_EQ(reports.received.size(), 1u);
    EXPECT_DOUBLE_EQ(reports.received[0].tempo, 240.0);
}

TEST_F(TempoTapTest, WithoutClockThereIsNoTempo)
{
    TempoTap tap(nullptr, &reports);
    bool started = false;
    EXPECT_EQ(tap.tap(&started), -1.0);
    EXPECT_EQ(tap.tap(&started), -1.0);
    EXPECT_FALSE(started);
    EXPECT_EQ(tap.calcTempo(), -1.0);
    EXPECT_EQ(tap.lastEstimate(), 120.0) << "nothing was recorded";
}

TEST_F(TempoTapTest, ATapRightAfterTheClosingTickIsTickedInItsTurn)
{
    // The closing tick leaves the timer; the tap that follows on the idle thread before
    // the next tick rejoins it, and that must hold, or the new sequence never closes.
    TempoTap tap(timer.get(), &reports);
    tapAt(tap, {0.0, 0.5});
    while (reports.received.empty()) {
        timer->updateTime(0.04);
        timer->process();
    }
    bool started = false;
    EXPECT_EQ(tap.tap(&started), -1.0);
    EXPECT_TRUE(started);
    advanceTo(now() + 0.5);
    EXPECT_DOUBLE_EQ(tap.tap(nullptr), 120.0);
    advanceTo(now() + 2.0);
    ASSERT_EQ(reports.received.size(), 2u);
    EXPECT_DOUBLE_EQ(reports.received[1].tempo, 120.0);
}

TEST_F(TempoTapTest, TapsOnAnotherThreadMeetingTheTicksCloseEverySequenceOnce)
{
    TempoTap tap(timer.get(), &reports);
    std::atomic<bool> tapping {true};
    std::atomic<int> sequences {0};
    std::thread controller([&] {
        // A controller's worker thread, tapping in bursts while the idle thread ticks.
        for (int i = 0; i < 3000; ++i) {
            bool started = false;
            tap.tap(&started);
            if (started)
                sequences.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(i % 7 == 0 ? 500 : 20));
        }
        tapping = false;
    });
    while (tapping.load()) {
        timer->updateTime(0.04);
        timer->process();
    }
    controller.join();
    // Two more taps make sure the last sequence has at least two, then silence.
    for (int i = 0; i < 2; ++i) {
        bool started = false;
        tap.tap(&started);
        if (started)
            sequences.fetch_add(1);
        advanceTo(now() + 0.5);
    }
    advanceTo(now() + 2.0);
    EXPECT_GT(sequences.load(), 1) << "the ticks closed sequences while the taps went on";
    EXPECT_EQ(int(reports.received.size()), sequences.load()) << "a sequence lost its close, or closed twice";
    for (const Report& report : reports.received)
        EXPECT_TRUE(report.isFinal);
}

} // namespace TempoTapTest_cpp

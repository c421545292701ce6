/*
 * Four timing helpers are tested here: a timer that logs its readings, a speed counter and a rate
 * counter over a limited window, and a profiler for the load of audio rendering. Real clock
 * readings are boxed in by monotonic readings taken just before and just after a call, so a
 * preempted thread widens the bounds instead of failing the test. The counters are mostly fed
 * fixed durations, which makes their results exact. Printed lines are collected through a
 * LogCapture, and the last test runs the profiler from two threads at once.
 */
#include "foundation/thread/AudioRenderingProfilier.h"
#include "foundation/thread/FpsCounter.h"
#include "foundation/thread/HighPerformanceTimer.h"
#include "foundation/thread/SpeedCounter.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace TimersTest_cpp {

// Timings are checked against readings of the system's monotonic clock taken
// around each call, never against how long a sleep lasted.

/** Rounding of the double seconds. */
constexpr double tolerance = 1e-6;

// Setting the wall clock does not step CLOCK_MONOTONIC, so a later reading is not smaller than an
// earlier one and the differences used as bounds stay valid.
double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

/** Busy-waits until the monotonic clock passed from + seconds. */
void spinPast(double from, double seconds)
{
    // The loop leaves only once the target is reached, so a caller may count on at least the given
    // time, never on an upper limit. If the target already lies in the past it returns at once.
    while (monotonicSeconds() < from + seconds) {}
}

/** The seconds printed as the last item of a timer line. */
double printedSeconds(const QString& line)
{
    return line.split(QLatin1Char(' ')).last().toDouble();
}

/** Lower bound for a value printed with the debug stream's six significant digits. */
double printedLowerBound(double seconds)
{
    // Rounding to six digits shifts a value by at most 5 parts in a million, half the margin used
    // here. For example 1.000004 prints as 1, still above the bound of about 0.999994.
    return seconds * (1.0 - 1e-5);
}

TEST(HighPerformanceTimer, ReadsTheMonotonicClockInSeconds)
{
    const double beforeStart = monotonicSeconds();
    HighPerformanceTimer timer;
    const double afterStart = monotonicSeconds();
    const double now = timer.getAbsoluteTime();
    const double afterNow = monotonicSeconds();
    // Comparing with the clock readings themselves, not with differences, shows that the absolute
    // time is the system clock's value and does not count from the timer's construction.
    EXPECT_GE(now, afterStart - tolerance);
    EXPECT_LE(now, afterNow + tolerance);

    spinPast(afterNow, 0.002);
    const double beforeElapsed = monotonicSeconds();
    const double elapsed = timer.getElaspedTime();
    const double afterElapsed = monotonicSeconds();
    // The timer started somewhere between beforeStart and afterStart. The shortest possible
    // elapsed time therefore counts from afterStart to beforeElapsed, the longest from beforeStart
    // to afterElapsed.
    EXPECT_GE(elapsed, beforeElapsed - afterStart - tolerance);
    EXPECT_LE(elapsed, afterElapsed - beforeStart + tolerance);
}

TEST(HighPerformanceTimer, PrintsOnDestructionOnlyWithALabel)
{
    // The capture has to exist before the inner blocks, because a timer prints when its block
    // closes.
    LogCapture log;
    {
        HighPerformanceTimer silent;
    }
    EXPECT_TRUE(log.messages().isEmpty());
    {
        HighPerformanceTimer labelled(QStringLiteral("Startup"));
    }
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("HighPerformanceTimerDebug() \"Startup\" ")));
}

TEST(HighPerformanceTimer, LapsPrintLabelAndLapNameAsOneItem)
{
    HighPerformanceTimer timer(QStringLiteral("Engine"));
    LogCapture log;
    timer.endLap(QStringLiteral("Decks"));
    ASSERT_EQ(log.messages().size(), 1);
    // Label and lap name have to be joined before they are streamed: QDebug puts quotes around
    // each QString, so two separate strings would print as two quoted items and miss this prefix.
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("HighPerformanceTimerDebug() \"Engine::Decks\" ")));
}

TEST(HighPerformanceTimer, ResetRestartsElapsedTimeButNotTheLap)
{
    HighPerformanceTimer timer(QStringLiteral("T"));
    // Taken after the constructor, so the first lap began no later than this. That makes beforeLap
    // - started a lower bound for the lap.
    const double started = monotonicSeconds();
    // A gap between start and reset that a lap measured from the reset would miss.
    spinPast(started, 0.02);
    const double beforeReset = monotonicSeconds();
    timer.reset();
    const double elapsed = timer.getElaspedTime();
    const double afterElapsed = monotonicSeconds();
    EXPECT_GE(elapsed, 0.0);
    // Had reset() left the start time alone, elapsed would include the 20 ms spin, while this
    // bound covers only the few calls since beforeReset.
    EXPECT_LE(elapsed, afterElapsed - beforeReset + tolerance);

    LogCapture log;
    const double beforeLap = monotonicSeconds();
    timer.endLap(QStringLiteral("lap"));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_GE(printedSeconds(log.messages().first()), printedLowerBound(beforeLap - started));
}

TEST(SpeedCounter, KeepsTheNewestChunkHoweverLong)
{
    Pellor::SpeedCounter<long long> counter(1000);
    counter.addChunk(1, 16);
    counter.addChunk(1, 5000);
    EXPECT_EQ(counter.chunkCount(), 1);
    // 16 + 5000 exceeds the window of 1000, so the older chunk goes. The newest stays although it
    // is longer than the window by itself, which leaves 1 unit in 5000.
    EXPECT_DOUBLE_EQ(counter.speed(), 1.0 / 5000.0);
}

TEST(SpeedCounter, ZeroDurationGivesZeroSpeed)
{
    Pellor::SpeedCounter<long long> counter(1000);
    counter.addChunk(3, 0);
    // Dividing 3 by a duration of 0 would give infinity; the counter has to answer an exact 0
    // instead.
    EXPECT_EQ(counter.speed(), 0.0);
}

TEST(FpsCounter, RatesOverTheWindow)
{
    struct Case
    {
        const char* name;
        std::vector<int> hits;
        float expected;
    };
    // The expected rate is 1000 times the number of held hits divided by their total milliseconds.
    // In the mixed case the sixth 100 ms hit brings the total to 1100 and pushes out the last 500;
    // the tenth brings it back to exactly 1000, which is still allowed, so 10 hits in 1000 ms give
    // 10.
    const std::vector<Case> cases = {
        {"steady 16 ms", std::vector<int>(200, 16), 62.5f},
        {"one long hit", {5000}, 0.2f},
        // 100 ms hits fall out once more than 1000 ms are held: 10 remain.
        {"window drops oldest", {500, 500, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 10.0f},
        {"negative hit ignored", {10, -5}, 100.0f},
        {"zero-length hit", {0}, 0.0f},
        // The sum of the two must not overflow before the window drops the first.
        {"longest hit, then a normal one", {std::numeric_limits<int>::max(), 1000}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter for each case, since held hits would otherwise carry over into the next
        // expectation.
        Pellor::FpsCounter counter;
        for (int ms : c.hits)
            counter.hit(ms);
        EXPECT_FLOAT_EQ(counter.value(), c.expected);
    }
}

TEST(FpsCounter, ReportsChangesOnceTheRateIsNotZero)
{
    Pellor::FpsCounter counter;
    QList<float> reported;
    QObject::connect(&counter, &Pellor::FpsCounter::valueChanged, [&](float v) { reported.append(v); });

    EXPECT_FLOAT_EQ(counter.hit(16), 62.5f);
    // A negative duration returns the current rate, is not stored and emits nothing, so the list
    // below still has one entry.
    EXPECT_FLOAT_EQ(counter.hit(-5), 62.5f);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_FLOAT_EQ(reported.first(), 62.5f);

    counter.reset(); // from below one hit per millisecond to 0: nothing to report
    EXPECT_EQ(counter.value(), 0.0f);
    EXPECT_EQ(reported.size(), 1);
}

TEST(FpsCounter, ShorterTimeoutDropsOldHits)
{
    Pellor::FpsCounter counter;
    for (int i = 0; i < 5; ++i)
        counter.hit(100);
    for (int i = 0; i < 5; ++i)
        counter.hit(10);
    // Ten hits in 5 * 100 + 5 * 10 = 550 ms, about 18.18 per second.
    EXPECT_NEAR(counter.value(), 10.0f / 550.0f * 1000.0f, 1e-3);
    // A shorter window takes effect at once, without waiting for the next hit. The five 10 ms hits
    // fill exactly 50 ms and stay, giving 5 / 50 * 1000 = 100.
    counter.setTimeout(50);
    EXPECT_EQ(counter.timeout(), 50);
    EXPECT_FLOAT_EQ(counter.value(), 100.0f);
    EXPECT_EQ(counter.property("timeout").toInt(), 50);
    EXPECT_FLOAT_EQ(counter.property("value").toFloat(), 100.0f);
}

TEST(FpsCounter, SameTimeoutKeepsTheRateAndStillReports)
{
    Pellor::FpsCounter counter;
    counter.hit(16);
    QList<float> reported;
    // Connected after the hit, so the single report expected below can come only from
    // setTimeout().
    QObject::connect(&counter, &Pellor::FpsCounter::valueChanged, [&](float v) { reported.append(v); });
    counter.setTimeout(counter.timeout());
    EXPECT_EQ(counter.timeout(), 1000);
    EXPECT_FLOAT_EQ(counter.value(), 62.5f);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_FLOAT_EQ(reported.first(), 62.5f);
}

TEST(FpsCounter, HitWithoutDurationUsesTheHitClock)
{
    const double beforeStart = monotonicSeconds();
    Pellor::FpsCounter counter;
    const double afterStart = monotonicSeconds();
    spinPast(afterStart, 0.005);
    const double beforeHit = monotonicSeconds();
    const float value = counter.hit();
    const double afterHit = monotonicSeconds();

    // One hit of m whole milliseconds gives 1000 / m per second; the clock
    // counts whole milliseconds, hence the one-millisecond margins.
    ASSERT_GT(value, 0.0f);
    const double milliseconds = 1000.0 / double(value);
    // If 5.4 ms really passed and the clock counted 5, the rate is 200 and converts back to 5,
    // above the lower limit of 5 - 1. The extra 1e-3 absorbs the rounding of the float rate.
    EXPECT_GE(milliseconds, std::floor((beforeHit - afterStart) * 1000.0) - 1.0 - 1e-3);
    EXPECT_LE(milliseconds, std::ceil((afterHit - beforeStart) * 1000.0) + 1.0 + 1e-3);
}

TEST(AudioRenderingProfilier, LoadIsThePreviousRenderOverTheBudget)
{
    zemUtils::AudioRenderingProfilier profiler;
    profiler.callbackStarted(512, 44100);
    EXPECT_EQ(profiler.load.load(), 0.0); // nothing rendered before the first callback
    EXPECT_DOUBLE_EQ(profiler.budget.load(), 512.0 / 44100.0);
    EXPECT_DOUBLE_EQ(profiler.bufferDuration.load(), 512.0 / 44100.0);
    profiler.renderFinished(512);
    EXPECT_EQ(profiler.frames.load(), 512);
    EXPECT_GE(profiler.renderEnd.load(), profiler.renderStart.load());
    // Exact equality holds only if both fields carry the same clock reading; two separate readings
    // could differ.
    EXPECT_EQ(profiler.callbackEnd.load(), profiler.renderEnd.load());

    // A render of half the buffer's duration.
    profiler.renderStart = 0.0;
    // Overwriting both times makes the load exact: half the old budget over the old budget is 0.5.
    // This also fixes the order inside callbackStarted(), because dividing by the new budget of
    // 1024 / 48000 would give about 0.27.
    profiler.renderEnd = profiler.budget / 2;
    profiler.callbackStarted(1024, 48000);
    EXPECT_DOUBLE_EQ(profiler.load.load(), 0.5);
    EXPECT_DOUBLE_EQ(profiler.budget.load(), 1024.0 / 48000.0);
    EXPECT_EQ(profiler.bufferSize.load(), 1024u);
    EXPECT_EQ(profiler.sampleRate.load(), 48000u);

    // A device without a rate gives no budget, and the next load is 0, not NaN.
    profiler.callbackStarted(256, 0);
    EXPECT_EQ(profiler.budget.load(), 0.0);
    profiler.callbackStarted(256, 48000);
    EXPECT_EQ(profiler.load.load(), 0.0);
}

TEST(AudioRenderingProfilier, IdleThreadReadsWhileTheAudioThreadWrites)
{
    // Run under ThreadSanitizer this shows that no figure is shared unsynchronized.
    zemUtils::AudioRenderingProfilier profiler;
    std::atomic<bool> done {false};
    // A plain struct shared by both threads: the audio thread writes it before it ends, and the
    // main thread reads it only after join(), so it needs no lock.
    AllocationCounter::Counts audioCounts;
    std::thread audio([&] {
        AllocationCounter::Scope scope;
        for (int i = 0; i < 20000; ++i) {
            const uint32_t size = i % 2 ? 512 : 1024;
            profiler.callbackStarted(size, 48000);
            profiler.renderFinished(int(size));
        }
        audioCounts = scope.finish();
        done = true;
    });
    bool plausible = true;
    // The four loads are independent and may mix figures from different callbacks, such as a size
    // of 1024 with 512 frames. Each value is therefore judged alone, never against another.
    while (!done.load()) {
        const double load = profiler.load.load();
        const uint32_t size = profiler.bufferSize.load();
        const int frames = profiler.frames.load();
        const double budget = profiler.budget.load();
        // Zeros are the values before the first callback. Comparing the budget with == is
        // dependable because 512 and 1024 are powers of two, so multiplying the rounded 1 / 48000
        // by them adds no further rounding.
        plausible = plausible && std::isfinite(load) && load >= 0.0 && (size == 0 || size == 512 || size == 1024)
            && (frames == 0 || frames == 512 || frames == 1024)
            && (budget == 0.0 || budget == (1.0 / 48000.0) * 512.0 || budget == (1.0 / 48000.0) * 1024.0);
    }
    audio.join();
    EXPECT_TRUE(plausible);
    EXPECT_TRUE(audioCounts.none()) << audioCounts.allocations << " allocations, " << audioCounts.frees << " frees";
}

} // namespace TimersTest_cpp

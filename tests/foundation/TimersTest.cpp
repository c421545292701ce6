#include "foundation/thread/AudioRenderingProfilier.h"
#include "foundation/thread/FpsCounter.h"
#include "foundation/thread/HighPerformanceTimer.h"
#include "foundation/thread/SpeedCounter.h"

#include "tests/common/LogCapture.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace {

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/** The seconds printed as the last item of a timer line. */
double printedSeconds(const QString& line)
{
    return line.split(QLatin1Char(' ')).last().toDouble();
}

} // namespace

TEST(HighPerformanceTimer, ReadsTheMonotonicClockInSeconds)
{
    HighPerformanceTimer timer;
    const double a = timer.getAbsoluteTime();
    sleepMs(5);
    const double b = timer.getAbsoluteTime();
    EXPECT_GE(b - a, 0.004);
    EXPECT_GE(timer.getElaspedTime(), 0.004);
}

TEST(HighPerformanceTimer, PrintsOnDestructionOnlyWithALabel)
{
    LogCapture log;
    { HighPerformanceTimer silent; }
    EXPECT_TRUE(log.messages().isEmpty());
    { HighPerformanceTimer labelled(QStringLiteral("Startup")); }
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("HighPerformanceTimerDebug() \"Startup\" ")));
}

TEST(HighPerformanceTimer, LapsPrintLabelAndLapNameAsOneItem)
{
    HighPerformanceTimer timer(QStringLiteral("Engine"));
    LogCapture log;
    timer.endLap(QStringLiteral("Decks"));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("HighPerformanceTimerDebug() \"Engine::Decks\" ")));
}

TEST(HighPerformanceTimer, ResetRestartsElapsedTimeButNotTheLap)
{
    HighPerformanceTimer timer(QStringLiteral("T"));
    sleepMs(20);
    timer.reset();
    EXPECT_LT(timer.getElaspedTime(), 0.02);
    LogCapture log;
    timer.endLap(QStringLiteral("lap"));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_GE(printedSeconds(log.messages().first()), 0.019);
}

TEST(SpeedCounter, KeepsTheNewestChunkHoweverLong)
{
    Pellor::SpeedCounter<long long> counter(1000);
    counter.addChunk(1, 16);
    counter.addChunk(1, 5000);
    EXPECT_EQ(counter.chunkCount(), 1);
    EXPECT_DOUBLE_EQ(counter.speed(), 1.0 / 5000.0);
}

TEST(SpeedCounter, ZeroDurationGivesZeroSpeed)
{
    Pellor::SpeedCounter<long long> counter(1000);
    counter.addChunk(3, 0);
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
    EXPECT_NEAR(counter.value(), 10.0f / 550.0f * 1000.0f, 1e-3);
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
    QObject::connect(&counter, &Pellor::FpsCounter::valueChanged, [&](float v) { reported.append(v); });
    counter.setTimeout(counter.timeout());
    EXPECT_EQ(counter.timeout(), 1000);
    EXPECT_FLOAT_EQ(counter.value(), 62.5f);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_FLOAT_EQ(reported.first(), 62.5f);
}

TEST(FpsCounter, HitWithoutDurationUsesTheHitClock)
{
    Pellor::FpsCounter counter;
    sleepMs(2);
    const float value = counter.hit();
    EXPECT_GT(value, 0.0f);
    EXPECT_LE(value, 500.0f);
}

TEST(AudioRenderingProfilier, LoadIsThePreviousRenderOverTheBudget)
{
    zemUtils::AudioRenderingProfilier profiler;
    profiler.callbackStarted(512, 44100);
    EXPECT_EQ(profiler.load, 0.0); // nothing rendered before the first callback
    EXPECT_DOUBLE_EQ(profiler.budget, 512.0 / 44100.0);
    EXPECT_DOUBLE_EQ(profiler.bufferDuration, 512.0 / 44100.0);
    profiler.renderFinished(512);
    EXPECT_EQ(profiler.frames, 512);
    EXPECT_GE(profiler.renderEnd, profiler.renderStart);
    EXPECT_EQ(profiler.callbackEnd, profiler.renderEnd);

    // A render of half the buffer's duration.
    profiler.renderStart = 0.0;
    profiler.renderEnd = profiler.budget / 2;
    profiler.callbackStarted(1024, 48000);
    EXPECT_DOUBLE_EQ(profiler.load, 0.5);
    EXPECT_DOUBLE_EQ(profiler.budget, 1024.0 / 48000.0);
    EXPECT_EQ(profiler.bufferSize, 1024u);
    EXPECT_EQ(profiler.sampleRate, 48000u);
}

// The scratch deck under external time-code control, driven directly with reports as a
// decoder would give them: start and stop (the output, the pitch handed back), absolute
// positions (jumps at once or after the deviation lasted), speed following, relative
// control (anchors, the phase within a revolution) and key lock turning speed into tempo.
#include "tests/common/AllocationCounter.h"
#include "tests/engine/support/ScratchDeckHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ScratchDeckTimeCodeTest_cpp {

using namespace enginetest;

constexpr double kRate = ScratchDeckHarness::rate;
constexpr double kStart = 100000.0;

class ScratchDeckTimeCodeTest : public ::testing::Test
{
protected:
    ScratchDeck& deck() { return *h.deck; }
    double position() const { return h.deck->engine().getActualPlaybackPosition(); }
    double speed() const { return h.deck->engine().getActualSpeed(); }

    /** A long constant track, loaded; playback from frame 100000 (key lock on). */
    void loadLong(int start = int(kStart))
    {
        h.load(constantTrack(1323000, 0.5f));
        h.seek(start);
    }

    /** One report in absolute mode. */
    void report(double at, double speed, double elapsed = 1000.0, double ratio = 1.0)
    {
        deck().timeCodeControl(at, speed, 1.0, ratio, elapsed, false, false, false);
    }

    ScratchDeckHarness h;
};

TEST_F(ScratchDeckTimeCodeTest, StartOpensTheOutputOfAStoppedDeckAndStopClosesIt)
{
    loadLong();
    ASSERT_FALSE(deck().isPlaying());
    deck().startTimeCodeControl();
    EXPECT_TRUE(deck().engine().timeCodeControlIsStarted());
    // No report yet: the stopped deck plays at normal speed from where it was, audibly.
    h.render(4410);
    EXPECT_NEAR(position(), kStart + 4410, 2);
    EXPECT_DOUBLE_EQ(speed(), 1.0);
    for (double v : h.block())
        ASSERT_NEAR(v, 0.5, 1e-6);
    EXPECT_FALSE(deck().isPlaying()); // the transport itself was never started

    deck().stopTimeCodeControl();
    EXPECT_FALSE(deck().engine().timeCodeControlIsStarted());
    const double stoppedAt = position();
    h.render(4410);
    EXPECT_NEAR(position(), stoppedAt, 1.0); // stopped transport: the position rests
    for (double v : h.block())
        ASSERT_EQ(v, 0.0);
}

TEST_F(ScratchDeckTimeCodeTest, StopKeepsAPlayingDeckPlayingAtItsOwnPitch)
{
    loadLong();
    deck().setPitch(1.1, false);
    deck().start();
    deck().startTimeCodeControl();
    // Key lock on: a report turns the pitch temporary; the stop hands back the saved one.
    report(kStart, 1.0);
    report(kStart, 1.05);
    EXPECT_NEAR(deck().getTargetPitch(), 1.0 / 1.05 + 1.1 - 1.0, 1e-9);
    deck().stopTimeCodeControl();
    EXPECT_DOUBLE_EQ(deck().getTargetPitch(), 1.1);
    EXPECT_FALSE(deck().isSpeedZero());
    h.render(44100);
    const double before = position();
    h.render(4410);
    EXPECT_NEAR(position() - before, 1.1 * 4410, 5);
}

TEST_F(ScratchDeckTimeCodeTest, StopAfterAPitchOfZeroLeavesTheDeckStill)
{
    loadLong();
    deck().setPitchAndSpeedLocked(true);
    deck().start();
    deck().setPitch(0.0, false);
    ASSERT_TRUE(deck().isSpeedZero());
    deck().startTimeCodeControl();
    report(kStart, 1.0);
    deck().stopTimeCodeControl();
    EXPECT_TRUE(deck().isSpeedZero());
    h.render(4410);
    const double before = position();
    h.render(4410);
    EXPECT_EQ(position(), before);
}

struct DeviationCase
{
    const char* name;
    int start;         // the deck's frame
    double offset;     // the reported position minus the deck's
    bool scratching;   // the reports read as a scratch
    int jumpsAtReport; // 0: never within eight reports of 1000 frames each
};

TEST_F(ScratchDeckTimeCodeTest, AbsolutePositionsJumpAtOnceOrWhenTheDeviationLasts)
{
    // The tolerances: 0.04 s at once, above 0.006 s after 2500 frames (900 scratching).
    const DeviationCase cases[] = {
        {"0.05 s ahead", 100000, 2205.0, false, 1},
        {"0.05 s behind", 100000, -2205.0, false, 1},
        {"far away while scratching", 100000, 500000.0, true, 1},
        {"10 ms ahead", 100000, 441.0, false, 4},
        {"10 ms behind while scratching", 100000, -441.0, true, 2},
        {"within the smoothed tolerance", 100000, 200.0, false, 0},
        {"slightly before the track", 100, -150.0, false, 1},
    };
    for (const DeviationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDeckHarness fresh;
        fresh.load(constantTrack(1323000, 0.5f));
        ScratchDeck& d = *fresh.deck;
        d.setPitchAndSpeedLocked(true);
        d.setNextReadPosition(c.start, false);
        d.startTimeCodeControl();
        const double start = c.start;
        // The first report is always a scratch (no speed before it); a small change ends it.
        d.timeCodeControl(start, 1.0, 1.0, 1.0, 0.0, false, false, false);
        if (!c.scratching)
            d.timeCodeControl(start, 1.01, 1.0, 1.0, 0.0, false, false, false);
        ASSERT_EQ(d.isScratching(), c.scratching);
        int jumpedAt = 0;
        for (int n = 1; n <= 8 && jumpedAt == 0; ++n) {
            const double target = start + c.offset;
            d.timeCodeControl(target, d.isScratching() ? 1.0 : 1.01, 1.0, 1.0, 1000.0, false, false, false);
            fresh.block(1);
            const double at = d.engine().getActualPlaybackPosition();
            if (std::abs(at - target) < 3.0)
                jumpedAt = n;
            else
                ASSERT_NEAR(at, start + n, 3.0) << "report " << n;
        }
        EXPECT_EQ(jumpedAt, c.jumpsAtReport);
    }
}

struct SpeedCase
{
    double speed;
    double multiplier;
};

TEST_F(ScratchDeckTimeCodeTest, TheDeckFollowsTheReportedSpeedTimesTheMultiplier)
{
    loadLong(400000);
    deck().setPitchAndSpeedLocked(true);
    deck().startTimeCodeControl();
    const SpeedCase cases[] = {{0.5, 1.0}, {1.0, 1.0}, {1.5, 1.0}, {-1.0, 1.0}, {1.0, 1.1}, {0.0005, 1.0}, {0.0, 1.0}};
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " x " << c.multiplier);
        // Reports at the deck's own position, one per block, until the speed settled.
        for (int n = 0; n < 80; ++n) {
            deck().timeCodeControl(position(), c.speed, c.multiplier, 1.0, 256.0, false, false, false);
            h.block(256);
        }
        double expected = c.speed * c.multiplier;
        if (std::abs(expected) < 0.001)
            expected = 0.0;
        EXPECT_NEAR(speed(), expected, 1e-3);
        const double before = position();
        deck().timeCodeControl(before, c.speed, c.multiplier, 1.0, 256.0, false, false, false);
        h.block(4096);
        EXPECT_NEAR(position() - before, expected * 4096, 5.0);
    }
}

TEST_F(ScratchDeckTimeCodeTest, KeyLockTurnsTheReportedSpeedIntoTempoAtTheSamePitch)
{
    loadLong();
    deck().startTimeCodeControl();
    report(kStart, 1.0);
    report(kStart, 1.05); // a small change: no scratch
    ASSERT_FALSE(deck().isScratching());
    EXPECT_NEAR(deck().getTargetSpeed(), 1.05, 1e-9);
    EXPECT_NEAR(deck().getTargetPitch(), 1.0 / 1.05, 1e-9);
    h.render(44100);
    // The track runs 5 % faster; the engine (and with it the pitch) at normal speed.
    const int before = deck().getNextReadPosition();
    for (int n = 0; n < 20; ++n) {
        report(deck().getNextReadPosition(), 1.05, 441.0);
        h.block(441);
    }
    EXPECT_NEAR(deck().getNextReadPosition() - before, 1.05 * 8820, 20);
    EXPECT_NEAR(speed(), 1.0, 1e-3);
    for (double v : h.block())
        ASSERT_NEAR(v, 0.5, 1e-6);

    // A scratch hands the saved pitch back while it lasts.
    report(deck().getNextReadPosition(), 0.4, 441.0, 0.4);
    EXPECT_TRUE(deck().isScratching());
    EXPECT_DOUBLE_EQ(deck().getTargetPitch(), 1.0);
    EXPECT_DOUBLE_EQ(deck().getTargetSpeed(), 1.0);
}

TEST_F(ScratchDeckTimeCodeTest, RelativeControlFollowsMovementNotTheReportedPosition)
{
    loadLong();
    deck().setPitchAndSpeedLocked(true);
    deck().startTimeCodeControl();
    // The needle lands far away: the deck takes it as the anchor and stays where it is.
    const double needle = 800000.0;
    deck().timeCodeControl(needle, 1.0, 1.0, 1.0, 256.0, true, false, false);
    double moved = 0.0;
    for (int n = 0; n < 40; ++n) {
        h.block(256);
        moved += 256.0;
        deck().timeCodeControl(needle + moved, 1.0, 1.0, 1.0, 256.0, true, false, false);
    }
    h.block(256);
    EXPECT_NEAR(position(), kStart + moved + 256.0, 3.0);
    // A skip of the needle renews the anchors instead of moving the deck.
    const double at = position();
    deck().timeCodeControl(needle - 300000.0, 1.0, 1.0, 1.0, 256.0, true, false, false);
    h.block(256);
    EXPECT_NEAR(position(), at + 256.0, 3.0);
}

TEST_F(ScratchDeckTimeCodeTest, RelativeBehaviourKeepsThePhaseWithinARevolution)
{
    setSwitch(h.map.get(), "/Engine/Preferences/RelativeModeBehviour", true);
    loadLong(400000);
    deck().setPitchAndSpeedLocked(true);
    deck().startTimeCodeControl();
    const double period = kRate * 1.8;
    // The first hundred reports after the start give the speed alone.
    for (int n = 0; n < 100; ++n)
        deck().timeCodeControl(5000.0, 0.5, 1.0, 1.0, 0.0, true, false, false);
    h.block(1);
    EXPECT_NEAR(position(), 400000.0 + 0.5, 1e-6);
    // The next one stores the angle: the deck stays where it is.
    const double at = position();
    deck().timeCodeControl(5000.0, 0.5, 1.0, 1.0, 0.0, true, false, false);
    h.block(1);
    EXPECT_NEAR(position(), at + 0.5, 0.1);
    // Whole revolutions later the phase is the same: no jump.
    deck().timeCodeControl(5000.0 + 3.0 * period, 0.5, 1.0, 1.0, 0.0, true, false, false);
    h.block(1);
    EXPECT_NEAR(position(), at + 1.0, 0.2);
    // A tenth of a revolution on: the deck jumps by as much.
    deck().timeCodeControl(5000.0 + 0.1 * period, 0.5, 1.0, 1.0, 0.0, true, false, false);
    h.block(1);
    EXPECT_NEAR(position(), at + 0.1 * period + 1.5, 2.0);
    // Past half a revolution it counts as the other way round.
    const double now = position();
    deck().timeCodeControl(5000.0 + 0.1 * period + 0.7 * period, 0.5, 1.0, 1.0, 0.0, true, false, false);
    h.block(1);
    EXPECT_NEAR(position(), now - 0.3 * period + 0.5, 2.0);
}

TEST_F(ScratchDeckTimeCodeTest, ReportsAndBlocksUnderControlAllocateNothing)
{
    loadLong();
    deck().startTimeCodeControl();
    report(kStart, 1.0);
    std::vector<double> left(512);
    std::vector<double> right(512);
    EXPECT_TRUE(allocatesNothing([&] {
        for (int n = 0; n < 20; ++n) {
            deck().timeCodeControl(kStart + 512.0 * n, n % 2 == 0 ? 1.0 : 1.02, 1.0, 1.0, 512.0, false, false, false);
            deck().process(left.data(), right.data(), 512);
        }
    }));
    deck().stopTimeCodeControl();
}

} // namespace ScratchDeckTimeCodeTest_cpp

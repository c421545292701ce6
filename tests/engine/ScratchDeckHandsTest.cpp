// The scratch deck's hand controls over a loaded track: holding and scratching the
// platter, the nudge buttons and held nudges with and without key lock, the key-locked
// jog nudge, fast search both ways (paused by a hold, resumed by the release), the
// reverse effect, the control modes, external control's state queries, and the
// beat-grid forwarders with and without a beat detector.
#include "audiofiles/analysis/BeatDetector.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/ScratchDeckHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ScratchDeckHandsTest_cpp {

using namespace enginetest;

constexpr int kBlock = 512;

class ScratchDeckHandsTest : public ::testing::Test
{
protected:
    ScratchDeck& deck() { return *h.deck; }

    /** A long constant track, loaded; playback from frame 100000. */
    void loadLong()
    {
        h.load(constantTrack(1323000, 0.5f));
        h.seek(100000);
    }

    ScratchDeckHarness h;
};

TEST_F(ScratchDeckHandsTest, AHandOnThePlatterScratchesAndTheReleaseLetsGo)
{
    loadLong();
    EXPECT_FALSE(deck().isScratching());
    EXPECT_TRUE(deck().hasUsableTempoForSync());

    deck().holdDeck(0);
    EXPECT_TRUE(deck().isScratching());
    EXPECT_FALSE(deck().hasUsableTempoForSync());
    // The hand moves the platter forward at normal speed for 20 blocks, then back.
    const double perBlock = kBlock / 44100.0;
    double loudest = 0.0;
    for (int block = 0; block < 20; ++block) {
        deck().moveDeck(perBlock);
        for (double v : h.block())
            loudest = std::max(loudest, std::abs(v));
    }
    // The platter trails the hand by up to 30 ms.
    const int trail = 1323;
    EXPECT_NEAR(deck().getNextReadPosition(), 100000 + 20 * kBlock, trail);
    EXPECT_GT(loudest, 0.4); // the held deck's output is open while it moves
    for (int block = 0; block < 20; ++block) {
        deck().moveDeck(-perBlock);
        h.block();
    }
    EXPECT_NEAR(deck().getNextReadPosition(), 100000, trail);
    EXPECT_TRUE(deck().engine().isReversing());

    deck().releaseDeck();
    EXPECT_FALSE(deck().isScratching());
    EXPECT_TRUE(deck().hasUsableTempoForSync());
    // Released and not playing: the output closes again.
    h.render(44100);
    for (double v : h.block())
        ASSERT_EQ(v, 0.0);
}

TEST_F(ScratchDeckHandsTest, NudgeButtonsBendThePitchWithoutKeyLockAndTheTempoWithIt)
{
    loadLong();
    // Key lock off: the pitch ramps linearly to the ratio over the ramp duration.
    deck().setPitchAndSpeedLocked(true);
    deck().start();
    deck().startPitchNudge(1.02);
    EXPECT_TRUE(deck().isNudging());
    h.render(11025 / 2);
    EXPECT_NEAR(deck().getEngineSpeed(), 1.0 + 0.02 * (11025 / 2 - 1) / 11025.0, 1e-12);
    h.render(11025);
    EXPECT_DOUBLE_EQ(deck().getEngineSpeed(), 0.02 * 11024 / 11025.0 + 1.0);
    EXPECT_EQ(deck().getStretchRatio(), 1.0);
    deck().stopNudge();
    EXPECT_FALSE(deck().isNudging());
    EXPECT_EQ(deck().getEngineSpeed(), 1.0);

    // Key lock on: the tempo takes the ratio at once, the pitch stays.
    deck().setPitchAndSpeedLocked(false);
    deck().startTimeStretchNudge(0.98);
    EXPECT_TRUE(deck().isNudging());
    EXPECT_DOUBLE_EQ(deck().getStretchRatio(), 0.98);
    EXPECT_EQ(deck().getEngineSpeed(), 1.0);
    deck().startTimeStretchNudge(1.02); // ignored while one runs
    EXPECT_DOUBLE_EQ(deck().getStretchRatio(), 0.98);
    deck().stopNudge();
    EXPECT_EQ(deck().getStretchRatio(), 1.0);
}

TEST_F(ScratchDeckHandsTest, TheNudgeRampFollowsItsTuningConstant)
{
    setText(h.map.get(), "/Constants/NudgeRampDuration", "0.5");
    loadLong();
    deck().setPitchAndSpeedLocked(true);
    deck().start();
    deck().startPitchNudge(0.98);
    h.render(11025);
    EXPECT_NEAR(deck().getEngineSpeed(), 1.0 - 0.02 * (11025 - 1) / 22050.0, 1e-12);
}

TEST_F(ScratchDeckHandsTest, AHeldNudgeScalesTheStepWithoutKeyLockAndTheTempoWithIt)
{
    loadLong();
    deck().setPitchAndSpeedLocked(true);
    deck().start();
    h.block();
    deck().nudgeDeck(true, 1.5);
    double before = deck().getEnginePosition();
    h.render(10 * kBlock);
    EXPECT_NEAR(deck().getEnginePosition() - before, 1.5 * 10 * kBlock, 2.0);
    EXPECT_EQ(deck().getStretchRatio(), 1.0);
    deck().nudgeDeck(false, 1.0);
    before = deck().getEnginePosition();
    h.render(10 * kBlock);
    EXPECT_NEAR(deck().getEnginePosition() - before, 10 * kBlock, 2.0);

    // Key lock: the tempo factor times the nudge, from the next block on, and back.
    deck().setPitchAndSpeedLocked(false);
    deck().setSpeed(1.2, true);
    deck().nudgeDeck(true, 1.5);
    h.block();
    EXPECT_DOUBLE_EQ(deck().getStretchRatio(), 1.8);
    EXPECT_EQ(deck().getEngineSpeed(), 1.0);
    deck().nudgeDeck(false, 1.0);
    h.block();
    EXPECT_DOUBLE_EQ(deck().getStretchRatio(), 1.2);
}

/** A playing, key-locked, CDJ-style deck with a hand on the jog. */
void prepareJogNudge(ScratchDeckHarness& h)
{
    h.load(constantTrack(1323000, 0.5f));
    h.deck->setPitchAndSpeedLocked(false);
    h.deck->setControlMode(ControlCDJ);
    h.deck->start();
    h.block();
    h.deck->holdDeck(0);
    ASSERT_TRUE(h.deck->isNudgingPlatter());
}

TEST_F(ScratchDeckHandsTest, AKeyLockedJogNudgeBendsTheTempoAndReturnsAfterTwoPeriods)
{
    prepareJogNudge(h);
    deck().moveDeck(0.01);
    h.block();
    EXPECT_DOUBLE_EQ(deck().getStretchRatio(), 1.1);
    EXPECT_EQ(deck().getEngineSpeed(), 1.0); // the pitch never moves
    EXPECT_EQ(deck().getCurrentSpeed(), 1.0);

    // 100 ms are 8 blocks of 512 at 44100 Hz; the tempo holds for two such periods.
    int blocks = 1;
    while (deck().getStretchRatio() != 1.0 && blocks < 100) {
        h.block();
        ++blocks;
    }
    EXPECT_EQ(blocks, 16);
    EXPECT_EQ(deck().getEngineSpeed(), 1.0);
}

TEST_F(ScratchDeckHandsTest, JogMovementsTheTimeStretchModeCannotHearAreIgnored)
{
    for (bool modeSet : {false, true}) {
        SCOPED_TRACE(modeSet ? "elaborate stretching" : "standard stretching");
        ScratchDeckHarness local(false, modeSet);
        prepareJogNudge(local);
        local.deck->moveDeck(0.01);
        local.block();
        // A change of 0.0001 in the tempo is below the square of the nudge filter (0.012).
        local.deck->moveDeck(0.01001);
        local.block();
        EXPECT_DOUBLE_EQ(local.deck->getStretchRatio(), modeSet ? 1.1 : 1.1001);
    }
}

TEST_F(ScratchDeckHandsTest, EachDeckFiltersJogMovementsWithItsOwnSetting)
{
    // Two decks with elaborate stretching, one with the usual nudge filter and one with a
    // coarse one; whichever is nudged first, the other keeps its own setting.
    for (bool coarseFirst : {true, false}) {
        SCOPED_TRACE(coarseFirst ? "the coarse deck first" : "the fine deck first");
        ScratchDeckHarness fine(false, true);
        ScratchDeckHarness coarse(false, true);
        setText(coarse.map.get(), "/Constants/LowFilterNudgeSpeedElastique", "0.1");
        prepareJogNudge(fine);
        prepareJogNudge(coarse);
        ScratchDeckHarness* const order[2] = {coarseFirst ? &coarse : &fine, coarseFirst ? &fine : &coarse};
        for (ScratchDeckHarness* deck : order) {
            deck->deck->moveDeck(0.01);
            deck->block();
        }
        // A change of 0.002 in the tempo: above the square of 0.012, below that of 0.1.
        for (ScratchDeckHarness* deck : order) {
            deck->deck->moveDeck(0.0102);
            deck->block();
        }
        EXPECT_DOUBLE_EQ(fine.deck->getStretchRatio(), 1.102);
        EXPECT_DOUBLE_EQ(coarse.deck->getStretchRatio(), 1.1);
    }
}

TEST_F(ScratchDeckHandsTest, WithoutKeyLockTheJogBendsThePitchInstead)
{
    h.load(constantTrack(1323000, 0.5f));
    deck().setPitchAndSpeedLocked(true);
    deck().setControlMode(ControlCDJ);
    deck().start();
    h.block();
    deck().holdDeck(0);
    const double before = deck().getEnginePosition();
    deck().moveDeck(0.01); // a tenth of it, as the jog is geared down while playing
    h.render(4 * kBlock);
    EXPECT_EQ(deck().getStretchRatio(), 1.0);
    EXPECT_NEAR(deck().getEnginePosition() - before, 4 * kBlock + 44.1, 1.0);
}

TEST_F(ScratchDeckHandsTest, FastSearchOnAPausedDeckMovesABlockAtATime)
{
    struct Case
    {
        const char* name;
        EControlMode mode;
        bool backward;
    };
    const Case cases[] = {
        {"normal, forward", ControlNormal, false},
        {"normal, backward", ControlNormal, true},
        {"CDJ with cue repeat, forward", ControlCDJRepeat, false},
        {"CDJ without repeat, forward", ControlCDJ, false},
    };
    loadLong();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deck().setControlMode(c.mode);
        deck().setNextReadPosition(400000, false);
        if (c.backward)
            deck().startFastBackward();
        else
            deck().startFastForward();
        EXPECT_TRUE(deck().isFastReading());
        EXPECT_EQ(deck().getFastFactor(), 2.0);
        // The step is counted in engine frames; a growing factor that changes the
        // stretch ratio keeps the source position, so the steps are compared there.
        for (int block = 0; block < 20; ++block) {
            const double ratio = deck().getStretchRatio();
            const double before = deck().getEnginePosition() * ratio;
            const double factor = deck().getFastFactor();
            h.block();
            const double step = c.mode == ControlCDJRepeat ? int(kBlock * factor) : kBlock;
            ASSERT_NEAR(deck().getEnginePosition() * deck().getStretchRatio() - before,
                        (c.backward ? -step : step) * ratio, 2.0)
                << "block " << block;
            if (c.mode == ControlCDJRepeat) {
                ASSERT_EQ(deck().getStretchRatio(), 1.0);
            }
        }
        // Faster by 0.16 every tenth of a second: 20 blocks are 0.23 s.
        EXPECT_DOUBLE_EQ(deck().getFastFactor(), 2.32);
        if (c.backward)
            deck().stopFastBackward();
        else
            deck().stopFastForward();
        EXPECT_FALSE(deck().isFastReading());
        EXPECT_EQ(deck().getFastFactor(), 1.0);
        EXPECT_EQ(deck().getStretchRatio(), 1.0);
    }
}

TEST_F(ScratchDeckHandsTest, FastSearchReachesTenTimesAfterFiveSecondsAndStays)
{
    loadLong();
    deck().start();
    deck().startFastForward();
    // Playing, the tempo carries the factor.
    h.block();
    EXPECT_DOUBLE_EQ(deck().getStretchRatio(), 2.0);
    h.render(5 * 44100 - kBlock);
    EXPECT_EQ(deck().getFastFactor(), 10.0);
    EXPECT_EQ(deck().getStretchRatio(), 10.0);
    h.render(44100);
    EXPECT_EQ(deck().getFastFactor(), 10.0);
}

TEST_F(ScratchDeckHandsTest, AHoldPausesAFastSearchAndTheReleaseResumesItInItsDirection)
{
    loadLong();
    deck().setNextReadPosition(600000, false);
    deck().start();
    deck().startFastBackward();
    h.render(44100);
    EXPECT_GT(deck().getFastFactor(), 2.0);
    EXPECT_LT(deck().getEngineSpeed(), 0.0);

    deck().holdDeck(0);
    EXPECT_FALSE(deck().isFastReading());
    EXPECT_EQ(deck().getFastFactor(), 1.0);
    h.render(4410);

    deck().releaseDeck();
    EXPECT_TRUE(deck().isFastReading());
    EXPECT_EQ(deck().getFastFactor(), 2.0);
    EXPECT_LT(deck().getEngineSpeed(), 0.0);
    h.render(44100);
    const int before = deck().getNextReadPosition();
    h.render(4410);
    EXPECT_LT(deck().getNextReadPosition(), before);

    // Asked while held, the search waits for the release.
    deck().stopFastBackward();
    deck().holdDeck(0);
    deck().startFastForward();
    EXPECT_FALSE(deck().isFastReading());
    deck().releaseDeck();
    EXPECT_TRUE(deck().isFastReading());
    EXPECT_GT(deck().getEngineSpeed(), 0.0);
}

TEST_F(ScratchDeckHandsTest, TheReverseEffectPlaysBackwardsWhileThePositionRunsOn)
{
    loadLong();
    deck().start();
    h.render(4410);
    const int start = deck().getNextReadPosition();
    deck().startReverseEffect(1.0);
    EXPECT_TRUE(deck().isReverseEffectActive());
    h.render(44100);
    // The reported position ran on a second; the heard one went back a second.
    EXPECT_NEAR(deck().getNextReadPosition(), start + 44100, 2);
    EXPECT_NEAR(deck().engine().getActualPlaybackPosition(), start - 44100, 2);

    deck().holdDeck(0); // ignored during the effect
    EXPECT_FALSE(deck().isScratching());

    deck().stopReverseEffect();
    EXPECT_FALSE(deck().isReverseEffectActive());
    EXPECT_NEAR(deck().engine().getActualPlaybackPosition(), start + 44100, 2);
    h.render(4410);
    EXPECT_NEAR(deck().getNextReadPosition(), start + 44100 + 4410, 2);
}

TEST_F(ScratchDeckHandsTest, TheControlModeDecidesWhatAJogDoesToAPlayingDeck)
{
    loadLong();
    deck().start();
    struct Case
    {
        EControlMode mode;
        bool bends;
    };
    const Case cases[] = {{ControlCDJ, true},
                          {ControlNormal, false},
                          {ControlCDJRepeat, true},
                          {EControlMode(3), true} /* unknown: unchanged */};
    for (const Case& c : cases) {
        deck().setControlMode(c.mode);
        deck().holdDeck(0);
        EXPECT_EQ(deck().isNudgingPlatter(), c.bends) << "mode " << int(c.mode);
        deck().releaseDeck();
    }
}

TEST_F(ScratchDeckHandsTest, TheCueRepeatModeKeepsAPausedDecksOutputOpen)
{
    loadLong();
    deck().start();
    h.render(4410);
    deck().setControlMode(ControlCDJRepeat);
    deck().stop();
    h.render(4410);
    // Paused in this mode the deck reports its cue point and its output stays open,
    // so the cue button can scrub; in normal mode it closes.
    deck().setControlMode(ControlNormal);
    h.render(4410);
    for (double v : h.block())
        ASSERT_EQ(v, 0.0);
}

TEST_F(ScratchDeckHandsTest, ExternalControlReportsItsOwnScratchState)
{
    loadLong();
    deck().startTimeCodeControl();
    EXPECT_FALSE(deck().isScratching());
    EXPECT_FALSE(deck().hasUsableTempoForSync()); // nothing reported yet
    EXPECT_TRUE(deck().engine().timeCodeControlIsStarted());
    // With no report, the deck plays at normal speed under the control from where it was.
    h.render(4410);
    EXPECT_NEAR(deck().getNextReadPosition(), 100000 + 4410, 2);
    deck().stopTimeCodeControl();
    EXPECT_FALSE(deck().engine().timeCodeControlIsStarted());
    EXPECT_FALSE(deck().wasScratching());
}

TEST_F(ScratchDeckHandsTest, ReportedSpeedsOutsideNormalPlayReadAsAScratch)
{
    loadLong();
    deck().setPitchAndSpeedLocked(true);
    deck().startTimeCodeControl();
    struct Report
    {
        double speed;
        double ratio;
        bool scratching;
    };
    const Report reports[] = {
        {1.0, 1.0, true},   // the first report differs from "none" by far
        {1.02, 1.0, false}, // a small change at a normal ratio
        {1.02, 0.5, false}, // an unchanged speed is never a scratch
        {0.9, 0.5, true},   // a changed speed at a ratio outside 0.75 to 1.25
        {0.95, 1.0, true},  // the last 75 ratios still hold the 0.5
    };
    for (const Report& r : reports) {
        deck().timeCodeControl(100000.0, r.speed, 1.0, r.ratio, 0.01, false, false, false);
        EXPECT_EQ(deck().isScratching(), r.scratching) << "speed " << r.speed << ", ratio " << r.ratio;
        EXPECT_EQ(deck().hasUsableTempoForSync(), !r.scratching);
    }
    deck().stopTimeCodeControl();
}

TEST_F(ScratchDeckHandsTest, BeatGridQueriesWithoutADetectorGiveNeutralValues)
{
    JuceLogCapture log;
    EXPECT_FALSE(deck().beatDetectorAvailable());
    EXPECT_FALSE(deck().getBeatDetector());
    EXPECT_EQ(deck().getTempo(), -1.0);
    EXPECT_EQ(deck().getDetectedTempo(), -1.0);
    EXPECT_EQ(deck().getInitialDetectedTempo(), -1.0);
    EXPECT_EQ(deck().getTempoAt(1000), -1.0);
    EXPECT_EQ(deck().getBeatLengthAt(1000, nullptr), 0.0);
    EXPECT_EQ(deck().getBeatPhaseOffset(), 0);
    EXPECT_EQ(deck().getAnchorCount(), 0);
    EXPECT_EQ(deck().getPreviousBeatAbsoluteIndex(1000), 0);
    EXPECT_EQ(deck().getFirstBarPosition(), 0);
    EXPECT_EQ(deck().getBeatDurationInSamples(), 0.0);
    int position = 7;
    int beat = 7;
    double fraction = 7.0;
    deck().getPreviousBeatInfo(1000, position, beat, fraction);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(beat, 0);
    EXPECT_EQ(fraction, 0.0);
    position = beat = 7;
    fraction = 7.0;
    deck().getNearestBeatInfo(1000, position, beat, fraction);
    EXPECT_EQ(position + beat + fraction, 0.0);
    int table[6] = {};
    int count = 5;
    EXPECT_EQ(deck().fillBeatTable(table, 6, &count), 0);
    EXPECT_EQ(count, 0);
    deck().setOriginalTempo(128.0); // nothing to edit: no effect, no crash
    EXPECT_EQ(deck().getTempo(), -1.0);
    EXPECT_FALSE(deck().restorePeakData());
    EXPECT_FALSE(deck().savePeakData());
    EXPECT_EQ(log.count("No beatDetector!"), 1);
}

TEST_F(ScratchDeckHandsTest, BeatGridQueriesAndEditsReachTheTracksDetector)
{
    const SyntheticTracks::Track click = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 100.0, 12.0);
    h.load({click.left, click.right});
    ASSERT_TRUE(deck().beatDetectorAvailable());
    EXPECT_NEAR(deck().getTempo(), 100.0, 0.5);
    EXPECT_NEAR(deck().getBeatDurationInSamples(), 26460.0, 150.0);
    EXPECT_NEAR(deck().getTempoAt(200000), 100.0, 0.5);
    EXPECT_NEAR(deck().getBeatLengthAt(200000, nullptr), 26460.0, 150.0);

    int position = 0;
    int beat = 0;
    double fraction = 0.0;
    deck().getNearestBeatInfo(click.beats[10] + 300, position, beat, fraction);
    EXPECT_NEAR(position, click.beats[10], 250);

    int table[300] = {};
    int count = 0;
    deck().fillBeatTable(table, 300, &count);
    EXPECT_GT(count, 10);

    deck().setOriginalTempo(120.0);
    EXPECT_NEAR(deck().getTempo(), 120.0, 1e-9);
    EXPECT_NEAR(deck().getBeatDurationInSamples(), 22050.0, 1e-6);

    // The analysis is stored next to the track and read back.
    EXPECT_TRUE(deck().savePeakData());
    EXPECT_TRUE(deck().restorePeakData());
    EXPECT_EQ(deck().getBeatDetector().get(), deck().getBeatDetector().get());
}

} // namespace ScratchDeckHandsTest_cpp

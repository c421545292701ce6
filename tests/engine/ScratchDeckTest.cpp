// The scratch deck's playback loop over a loaded track, block by block: play and pause,
// the speed model (pitch, speed, tune, key lock) and its limits, positions in source and
// engine frames with the bounds and the loop, the output fades, the end of the track,
// the power cut with the master section's constants, and the slow-speed filter.
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/ScratchDeckHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ScratchDeckTest_cpp {

using namespace enginetest;

constexpr int kBlock = 512;

StereoTrack clickTrack(double seconds)
{
    SyntheticTracks::Track t = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, seconds);
    return {t.left, t.right};
}

class ScratchDeckTest : public ::testing::Test
{
protected:
    ScratchDeck& deck() { return *h.deck; }
    ScratchDeckHarness h;
};

TEST_F(ScratchDeckTest, WithoutATrackTheDeckRendersSilence)
{
    deck().start();
    for (double v : h.block())
        ASSERT_EQ(v, 0.0);
    for (double v : h.right)
        ASSERT_EQ(v, 0.0);
    EXPECT_EQ(deck().getNextReadPosition(), 0);
}

TEST_F(ScratchDeckTest, BoundsLieOneSecondBeforeAndAfterTheTrackInEngineFrames)
{
    const StereoTrack track = constantTrack(30000, 0.5f);
    h.load(track);
    EXPECT_EQ(deck().getMinPosition(), -44100.0);
    EXPECT_EQ(deck().getMaxPosition(), 30000.0 + 44100.0);

    // Key lock: the tempo doubled by stretching halves every engine frame count.
    deck().setSpeed(2.0, true);
    EXPECT_EQ(deck().getStretchRatio(), 2.0);
    EXPECT_EQ(deck().getMinPosition(), -22050.0);
    EXPECT_EQ(deck().getMaxPosition(), (30000.0 + 44100.0) / 2.0);
}

TEST_F(ScratchDeckTest, PlayingAtNormalSpeedReadsTheTrackSampleForSample)
{
    const StereoTrack track = clickTrack(2.0);
    h.load(track);
    h.waitUntilResident(track, 40000);
    deck().start();
    const std::vector<double> out = h.render(40000);
    // After the fade-in of one millisecond, the output is the track itself.
    for (int i = 44; i < 40000; ++i)
        ASSERT_NEAR(out[size_t(i)], double(track.left[size_t(i)]), 1e-6) << "frame " << i;
    EXPECT_EQ(deck().getNextReadPosition(), 40000);
    EXPECT_EQ(deck().getVirtualPlaybackPosition(), 40000);

    // Pause: the position stays where it is.
    deck().stop();
    h.render(4 * kBlock);
    EXPECT_FALSE(deck().isPlaying());
    EXPECT_EQ(deck().getNextReadPosition(), 40000);
}

TEST_F(ScratchDeckTest, APausedDeckReadsNothingAndPlaysOnWhereItStopped)
{
    const StereoTrack track = clickTrack(4.0);
    h.load(track);
    h.waitUntilResident(track, 4 * 44100 - 1);
    for (bool keyLock : {false, true}) {
        SCOPED_TRACE(keyLock ? "key lock" : "no key lock");
        deck().setPitchAndSpeedLocked(!keyLock);
        deck().start();
        h.render(4 * kBlock);
        deck().stop();
        h.render(kBlock); // the fade-out
        const long reads = h.counting->reads;
        h.render(8 * kBlock);
        EXPECT_EQ(h.counting->reads, reads);

        const int paused = deck().getNextReadPosition();
        deck().start();
        const std::vector<double> out = h.render(12000);
        // Once the power is back, the track itself from where it paused.
        for (int i = 10000; i < 12000; ++i)
            ASSERT_NEAR(out[size_t(i)], double(track.left[size_t(paused + i)]), 1e-6) << "frame " << i;
        deck().stop();
        h.render(kBlock);
    }
}

// A paused deck standing still renders its blocks at once after their first sample; a deck
// fed one sample a block renders every sample itself. Through a pause and a slow start, where
// the slow-speed filter's memories reach the output, both must come out bit for bit alike.
TEST_F(ScratchDeckTest, APausedDeckComesOutAlikeInBlocksOfAnyLength)
{
    const StereoTrack track = clickTrack(4.0);
    for (bool keyLock : {false, true}) {
        SCOPED_TRACE(keyLock ? "key lock" : "no key lock");
        ScratchDeckHarness whole(true), single(true);
        std::vector<double> out[2][2];
        for (ScratchDeckHarness* harness : {&whole, &single}) {
            harness->load(track);
            harness->waitUntilResident(track, 4 * 44100 - 1);
        }
        const auto renderBoth = [&](int frames) {
            int k = 0;
            for (ScratchDeckHarness* harness : {&whole, &single}) {
                const int count = harness == &whole ? kBlock : 1;
                for (int done = 0; done < frames; done += count) {
                    const int n = std::min(count, frames - done);
                    harness->block(n);
                    out[k][0].insert(out[k][0].end(), harness->left.begin(), harness->left.end());
                    out[k][1].insert(out[k][1].end(), harness->right.begin(), harness->right.end());
                }
                ++k;
            }
        };
        for (ScratchDeckHarness* harness : {&whole, &single}) {
            harness->deck->setPitchAndSpeedLocked(!keyLock);
            harness->deck->start();
        }
        renderBoth(20 * kBlock);
        for (ScratchDeckHarness* harness : {&whole, &single})
            harness->deck->stop();
        renderBoth(400 * kBlock); // the fade-out, the power cut's decay, then standing still
        for (ScratchDeckHarness* harness : {&whole, &single}) {
            harness->deck->setPitch(0.3, false);
            harness->deck->start();
        }
        renderBoth(20 * kBlock);
        for (int channel = 0; channel < 2; ++channel) {
            ASSERT_EQ(out[0][channel].size(), out[1][channel].size());
            for (size_t i = 0; i < out[0][channel].size(); ++i)
                ASSERT_EQ(out[0][channel][i], out[1][channel][i]) << "channel " << channel << ", frame " << i;
        }
        EXPECT_EQ(whole.deck->getNextReadPosition(), single.deck->getNextReadPosition());
    }
}

TEST_F(ScratchDeckTest, StartingFadesInOverAMillisecondAndStoppingFadesOutOverTwo)
{
    const StereoTrack track = constantTrack(44100, 0.5f);
    h.load(track);
    deck().start();
    const std::vector<double> in = h.block(100);
    for (int i = 0; i < 44; ++i)
        EXPECT_NEAR(in[size_t(i)], 0.5 * i / 44.0, 1e-9) << "sample " << i;
    for (int i = 44; i < 100; ++i)
        EXPECT_NEAR(in[size_t(i)], 0.5, 1e-9) << "sample " << i;

    // The stopped platter also starts the power cut (half-life 0.1 s) from the second
    // sample on.
    deck().stop();
    const std::vector<double> out = h.block(100);
    const double decay = std::exp(-std::log(2.0) / 4410.0);
    for (int i = 0; i < 87; ++i)
        EXPECT_NEAR(out[size_t(i)], 0.5 * (87 - i) / 88.0 * std::pow(decay, std::max(0, i - 1)), 1e-9)
            << "sample " << i;
    for (int i = 87; i < 100; ++i)
        EXPECT_EQ(out[size_t(i)], 0.0) << "sample " << i;
}

TEST_F(ScratchDeckTest, PitchSpeedAndTuneMoveThePositionAsTheSpeedModelSays)
{
    struct Case
    {
        const char* name;
        bool keyLock;
        double pitch;
        double speed;
        double tune;
        double sourceFramesPerBlock;
        double engineFramesPerBlock;
    };
    const double octave = std::pow(2.0, 12.0 / 12.0);
    const Case cases[] = {
        {"normal", false, 1.0, 1.0, 1.0, 512, 512},
        {"+12 semitones without key lock doubles the rate", false, octave, 1.0, 1.0, 1024, 1024},
        {"key lock: tempo 1.5 by stretching", true, 1.0, 1.5, 1.0, 768, 512},
        {"key lock: tune 2 keeps the tempo", true, 1.0, 1.0, 2.0, 512, 1024},
        {"key lock: tempo 0.5 and tune 2", true, 1.0, 0.5, 2.0, 256, 1024},
    };
    const StereoTrack track = constantTrack(441000, 0.5f);
    h.load(track);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deck().resetParameters();
        deck().setPitchAndSpeedLocked(!c.keyLock);
        deck().setNextReadPosition(44100, false);
        deck().setPitch(c.pitch, false);
        deck().setSpeed(c.speed, false);
        deck().setTune(c.tune);
        deck().start();
        h.block(); // the speed set without "now" applies from this block on
        const int source = deck().getNextReadPosition();
        const double engine = deck().getEnginePosition();
        h.render(10 * kBlock);
        EXPECT_NEAR(deck().getNextReadPosition() - source, 10 * c.sourceFramesPerBlock, 2.0);
        EXPECT_NEAR(deck().getEnginePosition() - engine, 10 * c.engineFramesPerBlock, 2.0);
        EXPECT_DOUBLE_EQ(deck().getStretchRatio(), c.speed / c.tune);
        EXPECT_DOUBLE_EQ(std::abs(deck().getEngineSpeed()), c.pitch * c.tune);
        deck().stop();
    }
}

TEST_F(ScratchDeckTest, TheOutputRateSetsHowFarEachOutputSampleReads)
{
    const StereoTrack track = constantTrack(441000, 0.5f);
    h.load(track);
    deck().setOutputSampleRate(88200.0);
    deck().start();
    h.block();
    const double before = deck().getEnginePosition();
    h.render(10 * kBlock);
    EXPECT_NEAR(deck().getEnginePosition() - before, 10 * kBlock / 2.0, 1.0);

    // The power cut's half-life stays 0.1 s at the new rate.
    deck().setPitchAndSpeedLocked(true);
    deck().setPitch(0.01, false);
    h.block(1);
    const std::vector<double> fade = h.render(8821, 441);
    EXPECT_NEAR(fade.back() / fade.front(), 0.5, 0.01);
    EXPECT_EQ(deck().getMaxPosition(), 441000.0 + 44100.0); // the bounds count track frames
}

TEST_F(ScratchDeckTest, ChangingTheTempoKeepsTheSourcePosition)
{
    const StereoTrack track = constantTrack(441000, 0.5f);
    h.load(track);
    deck().setNextReadPosition(100000, false);
    for (double speed : {2.0, 0.5, 1.25, 1.0}) {
        deck().setSpeed(speed, true);
        EXPECT_NEAR(deck().getNextReadPosition(), 100000, 1) << "speed " << speed;
        EXPECT_NEAR(deck().getVirtualPlaybackPosition(), 100000 / speed, 1) << "speed " << speed;
    }
    // setTune rescales too; setTuneNow leaves the stretch ratio for the next speed change.
    deck().setTune(2.0);
    EXPECT_NEAR(deck().getNextReadPosition(), 100000, 1);
    EXPECT_DOUBLE_EQ(deck().getStretchRatio(), 0.5);
    deck().setTuneNow(1.0);
    EXPECT_DOUBLE_EQ(deck().getStretchRatio(), 0.5);
    EXPECT_DOUBLE_EQ(deck().getEngineSpeed(), 1.0);
}

TEST_F(ScratchDeckTest, SpeedWithoutNowWaitsForTheNextBlock)
{
    const StereoTrack track = constantTrack(44100, 0.5f);
    h.load(track);
    deck().setSpeed(1.5, false);
    EXPECT_EQ(deck().getCurrentSpeed(), 1.0);
    EXPECT_EQ(deck().getStretchRatio(), 1.0);
    h.block();
    EXPECT_EQ(deck().getCurrentSpeed(), 1.5);
    EXPECT_EQ(deck().getStretchRatio(), 1.5);
}

TEST_F(ScratchDeckTest, SpeedPitchAndTuneLimits)
{
    deck().setSpeed(0.0, true);
    EXPECT_TRUE(deck().isSpeedZero());
    EXPECT_EQ(deck().getCurrentSpeed(), 0.01);
    EXPECT_EQ(deck().getTargetSpeed(), 0.01);
    deck().setSpeed(1.0, true);
    EXPECT_FALSE(deck().isSpeedZero());
    EXPECT_EQ(deck().getCurrentSpeed(), 1.0);

    deck().setSpeed(0.001, true); // below the smallest tempo factor, above the speed-zero limit
    EXPECT_EQ(deck().getTargetSpeed(), 0.01);
    deck().setSpeed(1.0, true);

    deck().setPitch(20.0, false);
    EXPECT_EQ(deck().getPitch(), 1.0);
    deck().setPitch(0.001, false);
    EXPECT_EQ(deck().getPitch(), double(0.01f));
    EXPECT_NEAR(deck().getPitch(), 0.0099999998, 1e-10);
    deck().setPitch(0.0, false);
    EXPECT_TRUE(deck().isSpeedZero());
    deck().setSpeedZero(false);
    EXPECT_FALSE(deck().isSpeedZero());
    deck().setPitch(1.0, false);

    deck().setTune(0.05);
    EXPECT_EQ(deck().getTune(), 1.0);
    deck().setTune(11.0);
    EXPECT_EQ(deck().getTune(), 1.0);
    deck().setTune(0.5);
    EXPECT_EQ(deck().getTune(), 0.5);
    deck().resetParameters();
    EXPECT_EQ(deck().getTune(), 1.0);
    EXPECT_EQ(deck().getTargetSpeed(), 1.0);
}

TEST_F(ScratchDeckTest, ATemporaryPitchIsNotTheDecksOwn)
{
    deck().setPitch(1.2, false);
    deck().setPitch(0.8, true);
    EXPECT_EQ(deck().getPitch(), 0.8);
    // Ending external control brings back the pitch the deck was given for good.
    deck().startTimeCodeControl();
    deck().stopTimeCodeControl();
    EXPECT_EQ(deck().getPitch(), 1.2);
}

TEST_F(ScratchDeckTest, JumpsAndSoftMovesCountInSourceFrames)
{
    const StereoTrack track = constantTrack(100000, 0.5f);
    h.load(track);
    deck().setSpeed(2.0, true);

    deck().setNextReadPosition(60000, false);
    EXPECT_EQ(deck().getNextReadPosition(), 60000);
    EXPECT_EQ(deck().getVirtualPlaybackPosition(), 30000);

    deck().jumpToPlaybackPosition(500000, false); // past the end: the last frame
    EXPECT_EQ(deck().getNextReadPosition(), 99998);
    EXPECT_EQ(deck().getVirtualPlaybackPosition(), 49999);

    deck().adjustPlaybackPosition(20000);
    EXPECT_EQ(deck().getNextReadPosition(), 20000);
    EXPECT_EQ(deck().getEnginePosition(), 10000.0);
}

TEST_F(ScratchDeckTest, TheLoopIsGivenInSourceFramesAndReportedInEngineFrames)
{
    const StereoTrack track = constantTrack(100000, 0.5f);
    h.load(track);
    deck().setLoopPosition(10000, 30000);
    deck().setLoopActive(true);
    int start = 0;
    int end = 0;
    deck().getLoopPosition(start, end);
    EXPECT_EQ(start, 10000);
    EXPECT_EQ(end, 30000);
    EXPECT_TRUE(deck().getLoopActive());

    deck().setSpeed(2.0, true);
    deck().getLoopPosition(start, end);
    EXPECT_EQ(start, 5000);
    EXPECT_EQ(end, 15000);

    // Playing through the loop's end wraps to its start.
    deck().setNextReadPosition(28000, false);
    deck().start();
    h.render(4 * kBlock);
    EXPECT_GE(deck().getNextReadPosition(), 10000);
    EXPECT_LT(deck().getNextReadPosition(), 30000);
    EXPECT_LT(deck().getNextReadPosition(), 28000);
}

TEST_F(ScratchDeckTest, AForwardPlayingDeckStopsOneSecondAfterTheLastSample)
{
    const StereoTrack track = constantTrack(22050, 0.5f);
    h.load(track);
    deck().start();
    int blocks = 0;
    while (deck().isPlaying() && blocks < 1000) {
        h.block();
        ++blocks;
    }
    EXPECT_FALSE(deck().isPlaying());
    EXPECT_NEAR(deck().getEnginePosition(), deck().getMaxPosition(), 1.0);
    EXPECT_EQ(blocks, (22050 + 44100) / kBlock + 1);
    // Stopped at the end, the deck is silent after its fade-out.
    h.block();
    for (double v : h.block())
        ASSERT_EQ(v, 0.0);
}

TEST_F(ScratchDeckTest, AReversedDeckPlaysBackwardsAndStopsOneSecondBeforeTheStart)
{
    const StereoTrack track = constantTrack(44100, 0.5f);
    h.load(track);
    deck().setNextReadPosition(10000, false);
    deck().setReverse(true);
    deck().start();
    h.block();
    EXPECT_EQ(deck().getEnginePosition(), 10000.0 - kBlock);
    while (deck().isPlaying() && deck().getEnginePosition() > -50000.0)
        h.block();
    EXPECT_FALSE(deck().isPlaying());
    EXPECT_NEAR(deck().getEnginePosition(), -44100.0, 1.0);
}

/** The level of the last sample of a block, relative to the track's 0.5. */
double levelAfter(ScratchDeckHarness& h, int frames)
{
    const std::vector<double> out = h.render(frames, 441);
    return out.back() / 0.5;
}

TEST_F(ScratchDeckTest, HoldingThePlatterStillCutsThePowerAndMovingItBringsItBack)
{
    const StereoTrack track = constantTrack(441000, 0.5f);
    h.load(track);
    deck().start();
    h.render(4410);
    deck().holdDeck(0);
    // Wait for the platter to come to rest under the hand, then measure the fade.
    int guard = 0;
    while (std::abs(deck().engine().getActualSpeed()) >= 0.05 && guard++ < 1000)
        h.block(1);
    const double start = levelAfter(h, 1);
    const double afterHalfLife = levelAfter(h, 4410);
    EXPECT_NEAR(afterHalfLife / start, 0.5, 0.01);
    h.render(44100 * 3);
    EXPECT_EQ(levelAfter(h, 441), 0.0);

    // Released, the platter speeds up again and the sound returns within 10 ms of
    // passing the threshold, linearly from silence.
    deck().releaseDeck();
    guard = 0;
    while (std::abs(deck().engine().getActualSpeed()) <= 0.05 && guard++ < 100000)
        h.block(1);
    EXPECT_NEAR(levelAfter(h, 221), 220.0 / 441.0, 1e-6);
    EXPECT_EQ(levelAfter(h, 221), 1.0);
}

TEST_F(ScratchDeckTest, ThePowerCutFollowsTheMasterSectionsSettings)
{
    setMasterFloat(h.map.get(), "PowerCutDecreaseTime", 0.2f); // half-life 0.2 s
    setMasterFloat(h.map.get(), "PowerCutSpeedThreshold", 0.5f);
    const StereoTrack track = constantTrack(441000, 0.5f);
    h.load(track);
    deck().setPitchAndSpeedLocked(true);
    deck().start();
    h.render(4410);
    // Below the raised threshold at 40 % of the normal speed: the deck fades out.
    deck().setPitch(0.4, false);
    h.block(1);
    const double start = levelAfter(h, 1);
    EXPECT_NEAR(levelAfter(h, 8820) / start, 0.5, 0.01);
    // Back above it, the deck fades in linearly from where it was, at the rate of the
    // increase time (all the way in 10 ms).
    deck().setPitch(1.0, false);
    h.block(1);
    const double reopened = levelAfter(h, 1);
    EXPECT_NEAR(reopened, 0.5, 0.01);
    EXPECT_NEAR(levelAfter(h, 100) - reopened, 100.0 / 441.0, 1e-6);
    h.render(121);
    EXPECT_EQ(levelAfter(h, 1), 1.0);
}

TEST_F(ScratchDeckTest, TheSlowSpeedFilterDarkensSlowPlaybackInHighQualityOnly)
{
    for (bool quality : {false, true}) {
        SCOPED_TRACE(quality ? "high quality" : "economy");
        ScratchDeckHarness local(quality);
        StereoTrack track = constantTrack(441000, 0.0f);
        for (size_t i = 1; i < track.left.size(); i += 2)
            track.left[i] = track.right[i] = 0.5f; // a square wave at half the rate
        local.load(track);
        local.deck->setPitchAndSpeedLocked(true);
        local.deck->start();
        local.render(4410);
        // At normal speed the filter passes everything.
        const std::vector<double> normal = local.render(64);
        double swing = 0.0;
        for (size_t i = 1; i < normal.size(); ++i)
            swing = std::max(swing, std::abs(normal[i] - normal[i - 1]));
        EXPECT_NEAR(swing, 0.5, 1e-6);
        // At 0.2 (above the power cut) the samples are smoothed with k = 0.04.
        local.deck->setPitch(0.2, false);
        local.render(4410);
        const std::vector<double> slow = local.render(64);
        double slowSwing = 0.0;
        for (size_t i = 1; i < slow.size(); ++i)
            slowSwing = std::max(slowSwing, std::abs(slow[i] - slow[i - 1]));
        if (quality)
            EXPECT_LT(slowSwing, 0.05);
        else
            EXPECT_GT(slowSwing, 0.05);
    }
}

} // namespace ScratchDeckTest_cpp

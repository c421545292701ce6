// The play and cue control's position displays, fed with the engine's reports of tracks
// of chosen lengths: elapsed and remaining time down to the hundredth, the warning before
// the end of a long track, the song position, the bar phase and the beat flash. The
// reports go through the engine's own listener; no idle tick runs, so only the reports a
// case makes reach the control.
#include "tests/controls/support/PlayCueHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PlayCueDisplaysTest_cpp {

using namespace controlstest;

constexpr double kRate = 44100.0;
constexpr int kThreeMinutes = 7938000; // 180 s at 44100 Hz

class PlayCueDisplaysTest : public ::testing::Test
{
protected:
    /** The engine's reports of a loaded track. */
    void loadTrack(int length, double rate = kRate)
    {
        h.listener->loadingFile(0, "/m/track.wav", false);
        h.listener->setwaveformInfo(0, length, rate);
        h.listener->fileLoaded(0);
    }
    void setPlaying(bool playing) { h.listener->playStatus(0, playing); }
    void report(int position, double barPhase = 0.0) { h.listener->setNextReadPosition(0, position, barPhase, 0.0); }

    QString elapsed() { return h.time(0, "ElapsedTime")->getText(); }
    QString remaining() { return h.time(0, "RemainingTime")->getText(); }
    bool timesFlash() { return h.time(0, "ElapsedTime")->flashing(); }
    bool songPositionFlashes() { return h.fraction(0, "SongPosition")->flashing(); }

    PlayCueHarness h;
};

TEST_F(PlayCueDisplaysTest, TimesAreShownToTheHundredthAtTheDecksSpeed)
{
    struct Case
    {
        const char* name;
        int length;
        int position;
        float speedPercent;
        const char* elapsed;
        const char* remaining;
    };
    const Case cases[] = {
        {"61.5 s into three minutes", kThreeMinutes, 2712150, 0.0f, "00:01:01:50", "00:01:58:50"},
        // 161,472,150 is 161,472,144 in single precision: 3661.4998 s.
        {"over an hour", 161472150 + 2712150, 161472150, 0.0f, "01:01:01:49", "00:01:01:50"},
        {"8 % faster", kThreeMinutes, 2712150, 8.0f, "00:00:56:94", "00:01:49:72"},
        {"8 % slower", kThreeMinutes, 2712150, -8.0f, "00:01:06:84", "00:02:08:80"},
        {"at the start", kThreeMinutes, 0, 0.0f, "00:00:00:00", "00:03:00:00"},
        {"at the end", kThreeMinutes, kThreeMinutes, 0.0f, "00:03:00:00", "00:00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadTrack(c.length);
        h.setSpeedState(0, c.speedPercent);
        report(c.position);
        EXPECT_EQ(elapsed(), c.elapsed);
        EXPECT_EQ(remaining(), c.remaining);
        EXPECT_EQ(h.time(0, "ElapsedTime")->getShortText(), QString(c.elapsed).left(8));
        EXPECT_FLOAT_EQ(h.fraction(0, "SongPosition")->value(), float(c.position) / float(c.length));
    }
}

TEST_F(PlayCueDisplaysTest, AStandingPitchSliderShowsTimesAtNormalSpeed)
{
    // The speed control widens the slider's range as far as 100 %.
    h.fraction(0, "SpeedState")->setRange(-100.0f, 100.0f);
    h.setSpeedState(0, -100.0f);
    loadTrack(kThreeMinutes);
    setPlaying(true);
    report(kThreeMinutes - 44100);
    EXPECT_EQ(elapsed(), "00:02:59:00");
    EXPECT_EQ(remaining(), "00:00:01:00");
    EXPECT_FALSE(timesFlash()) << "a standing deck never reaches the end";
    EXPECT_FALSE(songPositionFlashes());
}

TEST_F(PlayCueDisplaysTest, ALongTrackWarnsInItsLastThirtySecondsWhilePlaying)
{
    loadTrack(kThreeMinutes);
    setPlaying(true);
    report(6615000); // 30 s left exactly
    EXPECT_FALSE(timesFlash());
    EXPECT_FALSE(h.time(0, "RemainingTime")->flashing());
    EXPECT_FALSE(songPositionFlashes());

    report(6615001); // just below 30 s
    EXPECT_TRUE(timesFlash());
    EXPECT_TRUE(h.time(0, "RemainingTime")->flashing());
    EXPECT_TRUE(songPositionFlashes());

    // Paused near the end: the times stop, the song position goes on.
    setPlaying(false);
    report(6700000);
    EXPECT_FALSE(timesFlash());
    EXPECT_FALSE(h.time(0, "RemainingTime")->flashing());
    EXPECT_TRUE(songPositionFlashes());

    setPlaying(true);
    report(6700000);
    EXPECT_TRUE(timesFlash());
    report(kThreeMinutes); // nothing left
    EXPECT_FALSE(timesFlash());
    EXPECT_TRUE(songPositionFlashes());

    report(1000);
    EXPECT_FALSE(songPositionFlashes());

    // 8 % faster, 31 s of track are 28.7 s of play.
    h.setSpeedState(0, 8.0f);
    report(kThreeMinutes - 31 * 44100);
    EXPECT_TRUE(timesFlash());
    EXPECT_TRUE(songPositionFlashes());
}

TEST_F(PlayCueDisplaysTest, ATrackOfTwoMinutesOrLessNeverWarnsAndLeavesTheFlashingAsItIs)
{
    loadTrack(kThreeMinutes);
    setPlaying(true);
    report(kThreeMinutes - 44100);
    ASSERT_TRUE(timesFlash());

    loadTrack(120 * 44100);
    report(120 * 44100 - 44100);
    EXPECT_TRUE(timesFlash()) << "left as it was";
    EXPECT_FALSE(songPositionFlashes());

    report(1000);
    EXPECT_TRUE(timesFlash()) << "still left as it was";
    h.set(0, "Unload", true);
    EXPECT_FALSE(timesFlash()) << "an unload ends it";
}

TEST_F(PlayCueDisplaysTest, WithoutALoadedTrackPositionReportsSwitchTheTimesOff)
{
    h.listener->setwaveformInfo(0, kThreeMinutes, 48000.0);
    report(1000);
    EXPECT_TRUE(elapsed().isEmpty()) << "not loaded yet";

    h.listener->fileLoaded(0);
    EXPECT_EQ(elapsed(), "00:00:00:00") << "written for the start at once";
    EXPECT_EQ(remaining(), "00:02:45:37");

    h.listener->abortingFileLoading(0);
    EXPECT_TRUE(elapsed().isEmpty());
    EXPECT_TRUE(remaining().isEmpty());
    report(2000);
    EXPECT_TRUE(elapsed().isEmpty());

    // A rate of 0 keeps the one known before; a length of 0 shows nothing.
    loadTrack(kThreeMinutes, 0.0);
    report(2712150);
    EXPECT_EQ(elapsed(), "00:00:56:50");
    loadTrack(0);
    report(2712150);
    EXPECT_TRUE(elapsed().isEmpty());
}

TEST_F(PlayCueDisplaysTest, PhaseFollowsTheBarAndOnBeatFlashesAtEachNewBeat)
{
    loadTrack(kThreeMinutes);
    NotificationCounter onBeat(h.property(0, "OnBeat"));
    NotificationCounter phase(h.property(0, "Phase"));
    struct Step
    {
        double barPhase;
        bool flash;
    };
    // Beat fractions 0.2, 0.4, 0.8, a new beat (0.2), 0.6, a new beat (0.2), a new bar
    // (0.04). The first report finds the fraction it starts with, 0.
    const Step playing[] = {{0.05, false}, {0.1, false}, {0.2, false}, {0.3, true},
                            {0.4, false},  {0.55, true}, {0.01, true}};
    setPlaying(true);
    int flashes = 0;
    for (const Step& s : playing) {
        SCOPED_TRACE(s.barPhase);
        report(1000, s.barPhase);
        flashes += s.flash ? 1 : 0;
        EXPECT_EQ(onBeat.count, flashes);
        EXPECT_FLOAT_EQ(h.fraction(0, "Phase")->value(), float(s.barPhase));
        EXPECT_FLOAT_EQ(h.fraction(0, "Phase")->unnormalized(), 4.0f * float(s.barPhase));
    }
    EXPECT_TRUE(h.isOn(0, "OnBeat")) << "written on, never back";

    // Stopped: Phase is written once more and then left.
    setPlaying(false);
    phase.count = 0;
    report(1000, 0.4);
    report(1000, 0.45);
    EXPECT_EQ(phase.count, 1);
    EXPECT_FLOAT_EQ(h.fraction(0, "Phase")->value(), 0.4f);

    // Restarting less than half into a beat flashes on the first report; more does not.
    setPlaying(true);
    onBeat.count = 0;
    report(1000, 0.3); // 0.2 into a beat
    EXPECT_EQ(onBeat.count, 1);
    setPlaying(false);
    report(1000, 0.3);
    setPlaying(true);
    onBeat.count = 0;
    report(1000, 0.15); // 0.6 into a beat
    EXPECT_EQ(onBeat.count, 0);

    // A track without a grid reports no phase: parked as if stopped.
    phase.count = 0;
    report(1000, 0.0);
    report(1000, 0.0);
    EXPECT_EQ(phase.count, 1);
}

TEST_F(PlayCueDisplaysTest, WithoutTheBeatFlashPreferenceOnBeatIsNeverWritten)
{
    h.setGlobal("/Engine/Preferences/SendMIDIBeatFlash", false);
    loadTrack(kThreeMinutes);
    NotificationCounter onBeat(h.property(0, "OnBeat"));
    setPlaying(true);
    // Three new beats in this walk through the bar.
    for (double barPhase : {0.05, 0.1, 0.2, 0.3, 0.4, 0.55, 0.01})
        report(1000, barPhase);
    EXPECT_EQ(onBeat.count, 0);
    EXPECT_FLOAT_EQ(h.fraction(0, "Phase")->value(), 0.01f);
}

} // namespace PlayCueDisplaysTest_cpp

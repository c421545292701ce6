// The play and cue control from its properties to the rendered frames: a generated click
// track on the real engine, rendered offline block by block, the idle tick reporting
// back. Play, pause, cue and cue preview must leave the deck on the frames they promise,
// and the displays must follow what the engine plays.
#include "tests/controls/support/PlayCueHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace PlayCueEndToEndTest_cpp {

using namespace controlstest;

constexpr int kBlock = DeckControlHarness::block;
constexpr double kBpm = 120.0;
constexpr int kBeat = 22050; // frames per beat at 120 BPM

class PlayCueEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cue points exactly where the deck stands; the snapping has a case of its own.
        h.setGlobal("/Engine/Preferences/QuantizeTo16th", false);
        track = writeClickTrack(folder.file("click.wav"), kBpm, 8.0);
        h.loadThroughTrackName(0, folder.file("click.wav"));
        h.idle();
    }

    /** Renders whole blocks, then one idle tick. */
    void render(int blocks) { h.render(blocks * kBlock); }
    /** Moves the paused deck as a seek would, and lets the idle tick report it. */
    void standAt(int frame)
    {
        h.commands(0).setNextReadPosition(frame);
        render(1);
    }
    void press(const char* name) { h.set(0, name, true); }
    void release(const char* name) { h.set(0, name, false); }

    TestFolder folder;
    PlayCueHarness h;
    SyntheticTracks::Track track;
};

TEST_F(PlayCueEndToEndTest, PlayAndPauseThroughThePlayProperty)
{
    ASSERT_FALSE(h.isOn(0, "Play"));
    const int start = h.position(0);
    press("Play");
    EXPECT_TRUE(h.playing(0)) << "started at once, before any report";
    render(20);
    EXPECT_EQ(h.position(0), start + 20 * kBlock);
    EXPECT_TRUE(h.isOn(0, "Play")) << "the status report agrees";
    EXPECT_EQ(h.translator<IntegerTranslator>(0, "TrackPosition")->value(), start + 20 * kBlock);

    release("Play");
    EXPECT_FALSE(h.playing(0));
    const int paused = h.position(0);
    render(10);
    EXPECT_EQ(h.position(0), paused);
    EXPECT_EQ(paused, start + 20 * kBlock);
}

TEST_F(PlayCueEndToEndTest, ACuePressWhilePausedAwayFromTheCueStoresItAndPreviewsFromIt)
{
    const int here = 3 * kBeat + 1000;
    standAt(here);
    ASSERT_TRUE(h.flashing(0, "CueLEDState")) << "paused away from the cue point";
    ASSERT_TRUE(h.cueBlinkingInEngine(0));

    press("CueAction");
    EXPECT_EQ(h.cuePoint(0), here) << "the cue point moved here";
    EXPECT_TRUE(h.playing(0)) << "the preview plays while the button is held";
    render(12);
    EXPECT_EQ(h.position(0), here + 12 * kBlock);
    EXPECT_FALSE(h.isOn(0, "CueLEDState")) << "dark while previewing";

    release("CueAction");
    EXPECT_FALSE(h.playing(0));
    EXPECT_FALSE(h.isOn(0, "Play"));
    render(4);
    EXPECT_EQ(h.position(0), here) << "back on the cue point, paused";
    EXPECT_TRUE(h.isOn(0, "CueLEDState"));
    EXPECT_FALSE(h.flashing(0, "CueLEDState")) << "steady on the cue point";
    EXPECT_FALSE(h.cueBlinkingInEngine(0));
}

TEST_F(PlayCueEndToEndTest, ACuePressWhilePlayingReturnsToTheCuePointAndPauses)
{
    const int cue = 2 * kBeat;
    standAt(cue);
    h.click(0, "SetCuePoint");
    EXPECT_EQ(h.cuePoint(0), cue);
    EXPECT_FALSE(h.isOn(0, "SetCuePoint")) << "the trigger lets go by itself";

    press("Play");
    render(30);
    ASSERT_EQ(h.position(0), cue + 30 * kBlock);
    press("CueAction");
    EXPECT_FALSE(h.isOn(0, "Play"));
    EXPECT_FALSE(h.playing(0));
    release("CueAction");
    render(3);
    EXPECT_EQ(h.position(0), cue);
    EXPECT_FALSE(h.playing(0));
    EXPECT_TRUE(h.isOn(0, "CueLEDState"));
}

TEST_F(PlayCueEndToEndTest, ACuePressOnTheCuePointPreviewsAndTheReleaseReturns)
{
    const int cue = kBeat;
    standAt(cue);
    h.click(0, "SetCuePoint");
    render(1);

    // Held over several idle ticks: the engine's status report keeps the preview going.
    press("CueAction");
    for (int tick = 0; tick < 5; ++tick)
        render(4);
    EXPECT_TRUE(h.isOn(0, "Play")) << "the status report shows the preview";
    EXPECT_EQ(h.position(0), cue + 20 * kBlock);
    release("CueAction");
    render(2);
    EXPECT_EQ(h.position(0), cue);
    EXPECT_FALSE(h.playing(0));
    EXPECT_FALSE(h.isOn(0, "Play"));
}

TEST_F(PlayCueEndToEndTest, PlayPressedDuringAPreviewKeepsTheDeckPlayingAfterTheRelease)
{
    const int cue = kBeat;
    standAt(cue);
    h.click(0, "SetCuePoint");
    render(1);
    press("CueAction");
    render(4);
    ASSERT_TRUE(h.isOn(0, "Play"));
    // A play button switches Play over: off, while the cue is held.
    release("Play");
    EXPECT_TRUE(h.isOn(0, "Play")) << "back on at once";
    render(4);
    release("CueAction");
    render(4);
    EXPECT_TRUE(h.playing(0));
    EXPECT_EQ(h.position(0), cue + 12 * kBlock) << "the deck never stopped";
}

TEST_F(PlayCueEndToEndTest, TheCuePointSnapsToASixteenthOnlyWithQuantizeOn)
{
    // Halfway between two sixteenths of the click grid.
    const int sixteenth = kBeat / 4;
    const int between = 4 * kBeat + sixteenth / 2;
    for (bool quantize : {false, true}) {
        SCOPED_TRACE(quantize ? "quantized" : "exact");
        h.setGlobal("/Engine/Preferences/QuantizeTo16th", quantize);
        standAt(between);
        h.click(0, "SetCuePoint");
        if (quantize)
            EXPECT_GT(std::abs(h.cuePoint(0) - between), sixteenth / 4);
        else
            EXPECT_EQ(h.cuePoint(0), between);
    }
}

TEST_F(PlayCueEndToEndTest, TheTimeDisplaysShowWhatTheEngineReports)
{
    const int here = 2 * 44100 + 22050; // 2.5 s
    standAt(here);
    EXPECT_EQ(h.time(0, "ElapsedTime")->getText(), "00:00:02:50");
    const int rest = track.length() - here;
    const float restSeconds = float(rest) / 44100.0f;
    const int hundredths = int((restSeconds - float(int(restSeconds))) * 100.0f);
    EXPECT_EQ(h.time(0, "RemainingTime")->getText(),
              QString("00:00:%1:%2").arg(int(restSeconds), 2, 10, QChar('0')).arg(hundredths, 2, 10, QChar('0')));
    EXPECT_FLOAT_EQ(h.fraction(0, "SongPosition")->value(), float(here) / float(track.length()));

    h.fraction(0, "SetSongPosition")->setValue(0.25f);
    render(1);
    EXPECT_EQ(h.position(0), int(float(track.length()) * 0.25f));
}

TEST_F(PlayCueEndToEndTest, OnBeatFlashesOnceForEveryBeatOfTheGrid)
{
    std::vector<int> flashedAt;
    struct Watch : Property::Observer
    {
        std::function<void()> onChange;
        void stateChanged(Property*) override { onChange(); }
    } watch;
    watch.onChange = [&] { flashedAt.push_back(h.position(0)); };
    h.property(0, "OnBeat")->addObserver(&watch);
    flashedAt.clear();

    const int start = kBeat / 2;
    standAt(start);
    press("Play");
    // Idle ticks of about 40 ms over three seconds.
    for (int tick = 0; tick < 75; ++tick)
        render(3);
    const int end = h.position(0);
    h.property(0, "OnBeat")->removeObserver(&watch);

    // Each flash comes with the first report after a beat of the click track.
    const int tick = 3 * kBlock;
    int beatsPlayed = 0;
    for (int beat : track.beats)
        if (beat > start + tick && beat <= end - tick)
            ++beatsPlayed;
    ASSERT_GE(beatsPlayed, 5);
    EXPECT_GE(int(flashedAt.size()), beatsPlayed);
    EXPECT_LE(int(flashedAt.size()), beatsPlayed + 2);
    for (int at : flashedAt) {
        bool afterABeat = false;
        for (int beat : track.beats)
            afterABeat = afterABeat || (beat <= at + 256 && beat > at - tick - 256);
        EXPECT_TRUE(afterABeat) << "flash at " << at;
    }
}

TEST_F(PlayCueEndToEndTest, TheEndOfTheTrackStopsTheDeck)
{
    standAt(track.length() - 4 * kBlock);
    press("Play");
    for (int tick = 0; tick < 6; ++tick)
        render(3);
    EXPECT_FALSE(h.isOn(0, "Play"));
    EXPECT_FALSE(h.playing(0));
}

TEST_F(PlayCueEndToEndTest, AControllerThreadWorksTheTransportWhileTheIdleTickReportsAndAnotherDeckLoads)
{
    // Deck 2's load notifications arrive on its loading thread meanwhile.
    h.observer.clear();
    h.writeTrackName(1, QString::fromStdString(folder.file("click.wav").getFullPathName().toStdString()));
    std::atomic<bool> done {false};
    std::thread controller([&] {
        for (int i = 0; i < 300; ++i) {
            h.set(0, "CueAction", true);
            h.set(0, "Play", i % 3 == 0);
            h.set(0, "CueAction", false);
            h.set(0, "Sync", i % 2 == 0);
            h.fraction(0, "SetSongPosition")->setValue(float(i % 10) / 10.0f);
        }
        done = true;
    });
    while (!done.load())
        render(2);
    controller.join();
    enginetest::waitUntil([&] {
        h.idle();
        return h.notified("fileLoaded", 1);
    });
    EXPECT_EQ(h.time(1, "ElapsedTime")->getText(), "00:00:00:00");

    // Quiet again: the deck, Play and the cue lamp agree after each press.
    release("Play");
    render(2);
    EXPECT_FALSE(h.playing(0));
    EXPECT_FALSE(h.isOn(0, "Play"));
    press("Play");
    render(2);
    EXPECT_TRUE(h.playing(0));
    EXPECT_TRUE(h.isOn(0, "Play"));
    EXPECT_FALSE(h.isOn(0, "CueLEDState"));
}

} // namespace PlayCueEndToEndTest_cpp

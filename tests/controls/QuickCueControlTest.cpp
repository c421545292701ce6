// The quick cue control on the real engine: a generated click track on deck 1, rendered
// offline. The set buttons must store the play position in the engine, the jump buttons
// go there and start or pause the deck as the Control key says, the indicators follow
// what the engine reports, and the reset forgets the quick cues and nothing else. The
// commands the deck was given are read from the command log.
#include "tests/controls/support/QuickCueLoopHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace QuickCueControlTest_cpp {

using namespace controlstest;

constexpr int kBlock = DeckControlHarness::block;

using Log = std::vector<std::string>;

std::string n(int cue)
{
    return std::to_string(cue);
}

class QuickCueControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cues exactly where the deck stands; the snapping has a case of its own.
        h.setGlobal("/Engine/Preferences/QuantizeTo16th", false);
        writeClickTrack(folder.file("click.wav"), 120.0, 8.0);
        h.loadThroughTrackName(0, folder.file("click.wav"));
        h.sent.clear();
    }

    /** Moves the paused deck and lets the idle tick report it. */
    void standAt(int frame)
    {
        h.commands(0).setNextReadPosition(frame);
        h.render(kBlock);
    }
    /** Stores cue (1 to 5) at frame through its set button, which the sender releases. */
    void store(int cue, int frame)
    {
        standAt(frame);
        h.click(0, "SetQuickCue" + n(cue));
    }
    /** The five indicators of deck d. */
    std::vector<bool> indicators(int d = 0)
    {
        std::vector<bool> lit;
        for (int cue = 1; cue <= 5; ++cue)
            lit.push_back(h.isOn(d, "QuickCue" + n(cue) + "Exists"));
        return lit;
    }
    /** The engine's five quick cues of deck d. */
    std::vector<int> engineCues(int d = 0)
    {
        std::vector<int> cues;
        for (int i = 0; i < 5; ++i)
            cues.push_back(h.model(d).getQuickCue(i));
        return cues;
    }
    void startPlaying()
    {
        h.set(0, "Play", true);
        h.render(kBlock);
        ASSERT_TRUE(h.playing(0));
    }

    TestFolder folder;
    QuickCueLoopHarness h;
};

TEST_F(QuickCueControlTest, SetButtonsStoreThePlayPositionAndTheIndicatorsFollowTheEngine)
{
    ASSERT_EQ(indicators(), std::vector<bool>(5, false));
    std::vector<bool> expected(5, false);
    for (int cue = 1; cue <= 5; ++cue) {
        SCOPED_TRACE(cue);
        const int frame = cue * 30000 + 7;
        standAt(frame);
        h.sent.clear();
        h.set(0, "SetQuickCue" + n(cue), true);
        EXPECT_EQ(h.sent.of(0), Log({"saveQuickCue(" + n(cue - 1) + ", 0)"}));
        EXPECT_EQ(h.model(0).getQuickCue(cue - 1), frame);
        expected[size_t(cue - 1)] = true;
        EXPECT_EQ(indicators(), expected);
        EXPECT_TRUE(h.isOn(0, "SetQuickCue" + n(cue))) << "its sender releases it";
        h.set(0, "SetQuickCue" + n(cue), false);
        EXPECT_EQ(h.sent.of(0).size(), 1u) << "the release sends nothing";
    }

    // Storing again moves the cue; a set button also ends the set mode.
    h.set(0, "CueButtonMode", true);
    store(4, 1000);
    EXPECT_EQ(h.model(0).getQuickCue(3), 1000);
    EXPECT_FALSE(h.isOn(0, "CueButtonMode"));
    EXPECT_FALSE(h.isOn(1, "QuickCue4Exists")) << "other decks keep theirs";
}

TEST_F(QuickCueControlTest, WithQuantizeTheCueIsStoredOnTheNearestSixteenth)
{
    h.setGlobal("/Engine/Preferences/QuantizeTo16th", true);
    const int sixteenth = kBeatFrames / 4;
    const int frame = 4 * kBeatFrames + sixteenth / 3;
    standAt(frame);
    h.click(0, "SetQuickCue4");
    EXPECT_EQ(h.sent.of(0), Log({"saveQuickCue(3, 1)"}));
    const int stored = h.model(0).getQuickCue(3);
    EXPECT_NE(stored, frame);
    EXPECT_LE(std::abs(stored - frame), sixteenth / 2);
}

TEST_F(QuickCueControlTest, AJumpGoesToTheCueAndStartsOrPausesAsTheControlKeySays)
{
    const int cue = 3 * kBeatFrames;
    store(2, cue);
    struct Case
    {
        const char* name;
        bool playing;
        bool controlHeld;
        Log sent;
        bool playingAfter;
    };
    const Case cases[] = {
        {"stopped deck starts", false, false, {"quickCuePressed(1)", "play()"}, true},
        {"playing deck keeps playing", true, false, {"quickCuePressed(1)"}, true},
        {"stopped deck with Control stays", false, true, {"quickCuePressed(1)"}, false},
        {"playing deck with Control pauses", true, true, {"quickCuePressed(1)", "pause()"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standAt(cue + 5 * kBeatFrames);
        if (c.playing)
            startPlaying();
        h.holdControl(c.controlHeld);
        h.sent.clear();
        h.set(0, "JumpToQuickCue2", true);
        EXPECT_EQ(h.sent.of(0), c.sent);
        EXPECT_FALSE(h.isOn(0, "JumpToQuickCue2")) << "the control releases the jump button";
        EXPECT_EQ(h.position(0), cue);
        h.render(4 * kBlock);
        EXPECT_EQ(h.playing(0), c.playingAfter);
        EXPECT_EQ(h.isOn(0, "Play"), c.playingAfter) << "the play button follows the engine";
        h.holdControl(false);
        h.set(0, "Play", false);
        h.render(kBlock);
    }
}

TEST_F(QuickCueControlTest, AJumpToAnEmptyCueDoesNothingButReleasesTheButton)
{
    store(1, 10000);
    standAt(50000);
    h.sent.clear();
    h.set(0, "JumpToQuickCue2", true);
    EXPECT_TRUE(h.sent.of(0).empty());
    EXPECT_FALSE(h.isOn(0, "JumpToQuickCue2"));
    h.render(2 * kBlock);
    EXPECT_EQ(h.position(0), 50000);
    EXPECT_FALSE(h.playing(0));

    // A cue the engine reports as cleared is empty as well.
    h.listener->setQuickCuePosition(0, 0, -1, true);
    h.click(0, "JumpToQuickCue1");
    EXPECT_TRUE(h.sent.of(0).empty());
}

TEST_F(QuickCueControlTest, UnderExternalControlAJumpSwitchesToRelativeModeFirstAndNeverStartsOrPauses)
{
    store(3, 2 * kBeatFrames);
    standAt(6 * kBeatFrames);
    h.set(0, "ExternalControl", true);
    h.render(kBlock);
    ASSERT_FALSE(h.isOn(0, "RelativeMode"));
    h.sent.watch(h, 0, "RelativeMode");
    struct Case
    {
        const char* name;
        bool controlHeld;
        Log sent;
    };
    const Case cases[] = {
        {"relative mode off", false, {"RelativeMode=1", "quickCuePressed(2)"}},
        {"relative mode already on", false, {"quickCuePressed(2)"}},
        {"Control held", true, {"quickCuePressed(2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.holdControl(c.controlHeld);
        h.sent.clear();
        h.click(0, "JumpToQuickCue3");
        EXPECT_EQ(h.sent.of(0), c.sent);
        EXPECT_TRUE(h.isOn(0, "RelativeMode"));
    }
}

TEST_F(QuickCueControlTest, InSetModeAJumpButtonStoresItsCueOnceAndDoesNotJump)
{
    const int frame = 5 * kBeatFrames + 11;
    standAt(frame);
    h.set(0, "CueButtonMode", true);
    h.set(0, "JumpToQuickCue2", true);
    EXPECT_EQ(h.sent.of(0), Log({"saveQuickCue(1, 0)"})) << "stored although empty, and no jump";
    EXPECT_EQ(h.model(0).getQuickCue(1), frame);
    EXPECT_TRUE(h.isOn(0, "QuickCue2Exists"));
    EXPECT_FALSE(h.isOn(0, "CueButtonMode")) << "one store only";
    EXPECT_FALSE(h.isOn(0, "JumpToQuickCue2"));
    h.render(2 * kBlock);
    EXPECT_EQ(h.position(0), frame);
    EXPECT_FALSE(h.playing(0));

    // Back in jump mode the same button jumps.
    standAt(frame + kBeatFrames);
    h.sent.clear();
    h.click(0, "JumpToQuickCue2");
    EXPECT_EQ(h.sent.of(0), Log({"quickCuePressed(1)", "play()"}));
}

TEST_F(QuickCueControlTest, ResetForgetsTheQuickCuesOnlyAndDarkensEveryIndicatorAtOnce)
{
    standAt(1234);
    h.click(0, "SetCuePoint");
    const int cuePoint = h.cuePoint(0);
    store(1, 10000);
    store(3, 30000);
    store(5, 50000);
    ASSERT_EQ(indicators(), std::vector<bool>({true, false, true, false, true}));
    h.set(0, "CueButtonMode", true);
    h.sent.clear();

    h.set(0, "ResetQuickCues", true);
    EXPECT_EQ(h.sent.of(0), Log({"clearAssignements(1)"}));
    EXPECT_EQ(engineCues(), std::vector<int>(5, -1));
    EXPECT_EQ(indicators(), std::vector<bool>(5, false));
    EXPECT_FALSE(h.isOn(0, "ResetQuickCues"));
    EXPECT_FALSE(h.isOn(0, "CueButtonMode"));
    EXPECT_EQ(h.cuePoint(0), cuePoint) << "the cue point stays";

    h.sent.clear();
    h.click(0, "JumpToQuickCue3");
    EXPECT_TRUE(h.sent.of(0).empty());
}

TEST_F(QuickCueControlTest, IndicatorsFollowTheEnginesReportsForThisDeckAndValidCuesOnly)
{
    struct Case
    {
        int deck;
        int index;
        int position;
        bool flag;
        std::vector<bool> lit;
    };
    // The engine's flag marks a command's change (true) or a restored cue (false); the
    // position alone says whether the cue is set.
    const Case cases[] = {
        {0, 4, 1000, true, {false, false, false, false, true}}, {1, 3, 1000, true, {false, false, false, false, true}},
        {0, 5, 1000, true, {false, false, false, false, true}}, {0, -1, 1000, true, {false, false, false, false, true}},
        {0, 1, 2000, false, {false, true, false, false, true}}, {0, 4, -1, true, {false, true, false, false, false}},
        {2, 1, -1, true, {false, true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "deck " << c.deck << " index " << c.index << " at " << c.position);
        h.listener->setQuickCuePosition(c.deck, c.index, c.position, c.flag);
        EXPECT_EQ(indicators(), c.lit);
    }
    EXPECT_TRUE(h.isOn(1, "QuickCue4Exists")) << "deck 2's control took its own report";
    EXPECT_TRUE(h.sent.of(0).empty()) << "reports send nothing back";
}

TEST_F(QuickCueControlTest, CuesRestoredWithTheirTrackLightTheirIndicators)
{
    // The tracks keep their cues in side files.
    enginetest::setSwitch(h.map.get(), "/Engine/ReadMetaData", true);
    enginetest::setSwitch(h.map.get(), "/Engine/WriteMetaData", true);
    store(2, 20000);
    store(4, 40000);
    // Another track in between has the deck write the cues into the track's side file;
    // the new one has none.
    writeClickTrack(folder.file("other.wav"), 100.0, 4.0);
    h.loadThroughTrackName(0, folder.file("other.wav"));
    EXPECT_EQ(indicators(), std::vector<bool>(5, false));
    // The engine restores the cues with its flag off: they are set all the same.
    h.loadThroughTrackName(0, folder.file("click.wav"));
    EXPECT_EQ(h.model(0).getQuickCue(1), 20000);
    EXPECT_EQ(indicators(), std::vector<bool>({false, true, false, true, false}));
}

TEST_F(QuickCueControlTest, AFreshTrackHasItsQuickCuesResetOnTheLoadingThread)
{
    // Deck 1's track had no stored cues: the engine asked for the reset while loading.
    writeClickTrack(folder.file("other.wav"), 100.0, 4.0);
    h.sent.clear();
    h.loadThroughTrackName(1, folder.file("other.wav"));
    EXPECT_EQ(h.sent.of(1), Log({"clearAssignements(1)"}));
    EXPECT_TRUE(h.sent.of(0).empty());

    store(1, 10000);
    h.set(0, "CueButtonMode", true);
    h.sent.clear();
    h.listener->resetQuickCues(2);
    EXPECT_TRUE(h.sent.of(0).empty());
    EXPECT_TRUE(h.isOn(0, "QuickCue1Exists"));
    h.listener->resetQuickCues(0);
    EXPECT_EQ(h.sent.of(0), Log({"clearAssignements(1)"}));
    EXPECT_FALSE(h.isOn(0, "QuickCue1Exists"));
    EXPECT_FALSE(h.isOn(0, "CueButtonMode"));
}

TEST_F(QuickCueControlTest, UnloadDarkensTheIndicatorsWithoutAskingTheEngineToForget)
{
    store(1, 10000);
    store(2, 20000);
    h.sent.clear();
    h.set(0, "Unload", true);
    EXPECT_EQ(indicators(), std::vector<bool>(5, false));
    for (const std::string& command : h.sent.of(0))
        EXPECT_EQ(command.find("clearAssignements"), std::string::npos) << command;
    EXPECT_FALSE(h.isOn(0, "Unload")) << "the deck control releases it";
}

TEST(QuickCueStartUpTest, PressesBeforeTheEngineIsCompleteAreDroppedAndTheFirstRoundSetsTheCopies)
{
    QuickCueLoopHarness h(false);
    h.setGlobal("/Engine/Preferences/QuantizeTo16th", false);
    h.holdControl(true);
    h.set(0, "CueButtonMode", true);
    h.set(0, "JumpToQuickCue1", true);
    h.set(0, "ResetQuickCues", true);
    EXPECT_TRUE(h.isOn(0, "JumpToQuickCue1")) << "not heard, so not released";
    EXPECT_TRUE(h.isOn(0, "CueButtonMode"));
    h.set(0, "JumpToQuickCue1", false);
    h.set(0, "ResetQuickCues", false);

    h.completeAndLog();
    // The copies came from the start-up round: set mode, no quantize, Control held.
    h.set(0, "JumpToQuickCue1", true);
    EXPECT_EQ(h.sent.of(0), Log({"saveQuickCue(0, 0)"}));
    EXPECT_FALSE(h.isOn(0, "CueButtonMode"));
    h.listener->setQuickCuePosition(0, 0, 100, true);
    h.sent.clear();
    h.click(0, "JumpToQuickCue1");
    EXPECT_EQ(h.sent.of(0), Log({"quickCuePressed(0)"})) << "a stopped deck stays stopped with Control held";
}

TEST_F(QuickCueControlTest, AControllerThreadWorksTheCuesWhileAnotherDeckLoadsAndTheIdleTickReports)
{
    h.observer.clear();
    h.writeTrackName(1, QString::fromStdString(folder.file("click.wav").getFullPathName().toStdString()));
    std::atomic<bool> done {false};
    std::thread controller([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string cue = n(1 + i % 5);
            h.set(0, "SetQuickCue" + cue, true);
            h.set(0, "SetQuickCue" + cue, false);
            h.holdControl(i % 2 == 0);
            h.set(0, "CueButtonMode", i % 7 == 0);
            h.click(0, "JumpToQuickCue" + cue);
            if (i % 50 == 49)
                h.click(0, "ResetQuickCues");
        }
        done = true;
    });
    while (!done.load())
        h.render(2 * kBlock);
    controller.join();
    enginetest::waitUntil([&] {
        h.idle();
        return h.notified("fileLoaded", 1);
    });

    // Quiet again: the indicators and the engine agree.
    h.holdControl(false);
    h.set(0, "Play", false);
    h.click(0, "ResetQuickCues");
    store(5, 70000);
    EXPECT_EQ(indicators(), std::vector<bool>({false, false, false, false, true}));
    EXPECT_EQ(engineCues(), std::vector<int>({-1, -1, -1, -1, 70000}));
    h.sent.clear();
    h.click(0, "JumpToQuickCue5");
    EXPECT_EQ(h.sent.of(0), Log({"quickCuePressed(4)", "play()"}));
}

} // namespace QuickCueControlTest_cpp

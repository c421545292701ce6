// The loop control on the real engine: a generated click track of 120 BPM on deck 1,
// rendered offline. The quick-loop buttons must send the loop lengths of their mode and
// size preference and make loops of that many beats in the engine, the loop switch and
// the markers must reach the engine once, and the lamps must follow. The commands the
// deck was given are read from the command log, where the loop's own echo would show as
// a second setLoopEnabled.
#include "tests/controls/support/QuickCueLoopHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace LoopControlTest_cpp {

using namespace controlstest;

constexpr int kBlock = DeckControlHarness::block;
constexpr int kStart = 2 * kBeatFrames;

using Log = std::vector<std::string>;

std::string number(double value)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}
std::string quickLoop(double beats, bool resize, bool quantize)
{
    return "quickLoop(" + number(beats) + ", " + (resize ? "1" : "0") + ", " + (quantize ? "1" : "0") + ")";
}
std::string quickLoopBefore(double beats, bool resize, bool quantize)
{
    return "quickLoopBefore(" + number(beats) + ", " + (resize ? "1" : "0") + ", " + (quantize ? "1" : "0") + ")";
}

const char* const kLamps[] = {"SetLoop1State", "SetLoop2State", "SetLoop4State", "SetLoop8State"};
const char* const kFactorLamps[] = {"CurrentLoopFactor1", "CurrentLoopFactor2", "CurrentLoopFactor4",
                                    "CurrentLoopFactor8"};

class LoopControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Loops start where the deck stands; quantizing has cases of its own.
        h.setGlobal("/Engine/Preferences/QuantizeTo16th", false);
        beatSize(true);
        writeClickTrack(folder.file("click.wav"), 120.0, 8.0);
        h.loadThroughTrackName(0, folder.file("click.wav"));
        standAt(kStart);
        h.sent.clear();
    }

    void beatSize(bool beats) { h.setGlobal("/Engine/Preferences/QuickloopSize", beats); }
    void direct(bool on) { h.setGlobal("/Engine/Preferences/QuickloopMode", on); }
    /** Moves the paused deck and lets the idle tick report it. */
    void standAt(int frame)
    {
        h.commands(0).setNextReadPosition(frame);
        h.render(kBlock);
    }
    /** A press and release as a controller sends them. */
    void press(const std::string& name) { h.click(0, name); }
    /** The lit quick-loop button lamps, as "1 2 4 8" digits of the lit ones. */
    std::string lamps(const char* const (&names)[4])
    {
        std::string lit;
        const char* digits[] = {"1", "2", "4", "8"};
        for (int b = 0; b < 4; ++b)
            if (h.isOn(0, names[b]))
                lit += digits[b];
        return lit;
    }
    /** The engine's loop length in beats (one beat is kBeatFrames). */
    double loopBeats()
    {
        const QuickCueLoopHarness::Loop loop = h.loop(0);
        return double(loop.out - loop.in) / kBeatFrames;
    }
    /** Switches the loop on and off as a skin does, which darkens the lamps whatever the
        loop was, and stands at kStart. */
    void afresh()
    {
        h.set(0, "Loop", true);
        h.set(0, "Loop", false);
        standAt(kStart);
        h.sent.clear();
    }

    TestFolder folder;
    QuickCueLoopHarness h;
};

TEST_F(LoopControlTest, AQuickLoopButtonMakesALoopOfItsBeatsOrBarsFromThePlayPosition)
{
    struct Case
    {
        bool beats;
        const char* button;
        double length;
        const char* lit;
    };
    const Case cases[] = {
        {true, "SetLoop1", 1.0, "1"},   {true, "SetLoop2", 2.0, "2"},  {true, "SetLoop4", 4.0, "4"},
        {true, "SetLoop8", 8.0, "8"},   {false, "SetLoop1", 4.0, "1"}, {false, "SetLoop2", 8.0, "2"},
        {false, "SetLoop4", 16.0, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.button << (c.beats ? " beats" : " bars"));
        beatSize(c.beats);
        afresh();
        h.set(0, c.button, true);
        // Loop goes on without a command of its own: the quick loop switched the engine's on.
        EXPECT_EQ(h.sent.of(0), Log({quickLoop(c.length, false, false)}));
        EXPECT_EQ(lamps(kLamps), c.lit);
        EXPECT_EQ(lamps(kFactorLamps), "");
        EXPECT_TRUE(h.isOn(0, "Loop"));
        EXPECT_TRUE(h.isOn(0, c.button)) << "its sender releases it";
        h.set(0, c.button, false);
        EXPECT_EQ(h.sent.of(0).size(), 1u);
        const QuickCueLoopHarness::Loop loop = h.loop(0);
        EXPECT_TRUE(loop.active);
        EXPECT_EQ(loop.in, kStart);
        // A track of 16 beats: the longest loop ends with it.
        EXPECT_NEAR(loopBeats(), std::min(c.length, 14.0), 0.02);
    }
}

TEST_F(LoopControlTest, CutAndGrowHalvesTheLitButtonsLoopDownToA256thOfABeat)
{
    Log expected;
    double length = 1.0;
    for (int pressed = 1; pressed <= 10; ++pressed) {
        expected.push_back(quickLoop(length, pressed > 1, false));
        length = std::max(length / 2.0, 0.00390625);
        press("SetLoop1");
    }
    EXPECT_EQ(h.sent.of(0), expected);
    EXPECT_EQ(h.sent.of(0)[8], quickLoop(0.00390625, true, false));
    EXPECT_EQ(h.loop(0).in, kStart) << "halving keeps the start";
    EXPECT_GT(h.loop(0).out, h.loop(0).in);
    EXPECT_LT(h.loop(0).out - h.loop(0).in, kBeatFrames / 128);
    EXPECT_EQ(lamps(kLamps), "1");

    // Shift on the lit button doubles again from the smallest loop.
    h.sent.clear();
    press("SetLoop1Shift");
    EXPECT_EQ(h.sent.of(0), Log({quickLoop(0.0078125, true, false)}));
}

TEST_F(LoopControlTest, ShiftDoublesTheLitButtonAndPlacesAnUnlitButtonsLoopBeforeThePosition)
{
    press("SetLoop4");
    press("SetLoop4Shift");
    EXPECT_EQ(lamps(kLamps), "4");
    EXPECT_EQ(h.loop(0).in, kStart);
    EXPECT_NEAR(loopBeats(), 8.0, 0.02);

    EXPECT_EQ(h.sent.of(0), Log({quickLoop(4.0, false, false), quickLoop(8.0, true, false)}));

    // Past the loop (switched off behind the control's back, so button 4 stays lit).
    h.commands(0).setLoopEnabled(false);
    const int position = 12 * kBeatFrames;
    standAt(position);
    h.sent.clear();
    press("SetLoop8Shift");
    EXPECT_EQ(h.sent.of(0), Log({quickLoopBefore(8.0, false, false)}));
    EXPECT_EQ(lamps(kLamps), "8");
    const QuickCueLoopHarness::Loop loop = h.loop(0);
    EXPECT_TRUE(loop.active);
    EXPECT_EQ(loop.out, position);
    EXPECT_NEAR(loopBeats(), 8.0, 0.05);
}

TEST_F(LoopControlTest, ALengtheningTheEngineRefusesTakesTheFactorBack)
{
    // A loop of 4 beats from beat 13 of 16 reaches the end of the track: the engine
    // refuses to double it, and the next halving starts from 4 beats again.
    standAt(13 * kBeatFrames);
    press("SetLoop4");
    press("SetLoop4Shift");
    EXPECT_TRUE(h.notified("quickLoopAborted", 0));
    press("SetLoop4");
    EXPECT_EQ(h.sent.of(0),
              Log({quickLoop(4.0, false, false), quickLoop(8.0, true, false), quickLoop(2.0, true, false)}));

    // A refusal reported for another deck leaves this one's doubling.
    afresh();
    press("SetLoop4");
    press("SetLoop4Shift");
    h.listener->quickLoopAborted(1);
    press("SetLoop4");
    EXPECT_EQ(h.sent.of(0),
              Log({quickLoop(4.0, false, false), quickLoop(8.0, true, false), quickLoop(4.0, true, false)}));

    // Only a halving or doubling records the factor a refusal goes back to: after a fresh
    // loop it is still the one before button 2's last halving.
    afresh();
    press("SetLoop2");
    press("SetLoop2");
    press("SetLoop2");
    press("SetLoop4");
    h.listener->quickLoopAborted(0);
    press("SetLoop4");
    EXPECT_EQ(h.sent.of(0),
              Log({quickLoop(2.0, false, false), quickLoop(1.0, true, false), quickLoop(0.5, true, false),
                   quickLoop(4.0, false, false), quickLoop(1.0, true, false)}));
}

TEST_F(LoopControlTest, DirectModeResizesTheFirstLoopByTheFactorOfEachButton)
{
    direct(true);
    struct Step
    {
        const char* button;
        std::string sent;
        const char* lit;
        const char* factor;
        double beats;
    };
    const Step steps[] = {
        {"SetLoop8", quickLoop(8.0, false, false), "8", "1", 8.0},
        {"SetLoop2", quickLoop(4.0, true, false), "8", "2", 4.0},
        {"SetLoop4", quickLoop(2.0, true, false), "8", "4", 2.0},
        {"SetLoop8", quickLoop(1.0, true, false), "8", "8", 1.0},
        {"SetLoop1", quickLoop(8.0, true, false), "8", "1", 8.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sent);
        h.sent.clear();
        press(step.button);
        EXPECT_EQ(h.sent.of(0), Log({step.sent}));
        EXPECT_EQ(lamps(kLamps), step.lit);
        EXPECT_EQ(lamps(kFactorLamps), step.factor);
        EXPECT_EQ(h.loop(0).in, kStart);
        EXPECT_NEAR(loopBeats(), step.beats, 0.02);
    }

    // With shift the same lengths are placed before the play position.
    afresh();
    EXPECT_EQ(lamps(kLamps), "") << "switching the loop off starts afresh";
    EXPECT_EQ(lamps(kFactorLamps), "");
    press("SetLoop8Shift");
    press("SetLoop2Shift");
    EXPECT_EQ(h.sent.of(0), Log({quickLoopBefore(8.0, false, false), quickLoopBefore(4.0, true, false)}));
    EXPECT_EQ(lamps(kLamps), "8");
    EXPECT_EQ(lamps(kFactorLamps), "2");

    // With "Bar" the first loop is four times as long.
    beatSize(false);
    afresh();
    press("SetLoop1");
    press("SetLoop4");
    EXPECT_EQ(h.sent.of(0), Log({quickLoop(4.0, false, false), quickLoop(1.0, true, false)}));
}

TEST_F(LoopControlTest, TheLoopSwitchReachesTheEngineOnceAndDarkensTheLampsUnlessTheDeckIsDoubled)
{
    press("SetLoop2");
    ASSERT_EQ(lamps(kLamps), "2");
    h.sent.clear();

    h.set(0, "Loop", false);
    EXPECT_EQ(h.sent.of(0), Log({"setLoopEnabled(0)"}));
    EXPECT_FALSE(h.loop(0).active);
    EXPECT_EQ(lamps(kLamps), "");
    h.set(0, "Loop", false);
    h.set(0, "Loop", true);
    EXPECT_EQ(h.sent.of(0), Log({"setLoopEnabled(0)", "setLoopEnabled(1)"}));
    EXPECT_TRUE(h.loop(0).active);

    // A doubled deck keeps its lamps when its loop is switched.
    press("SetLoop4");
    h.set(0, "InstantDoubling", true);
    h.set(0, "Loop", false);
    EXPECT_FALSE(h.loop(0).active);
    EXPECT_EQ(lamps(kLamps), "4");
    h.set(0, "InstantDoubling", false);
}

TEST_F(LoopControlTest, UnloadDarkensTheLampsEvenOnADoubledDeckAndSwitchesTheLoopOff)
{
    press("LoopIn");
    press("SetLoop8");
    h.set(0, "InstantDoubling", true);
    h.set(0, "LoopInState", true);
    h.sent.clear();
    h.set(0, "Unload", true);
    EXPECT_EQ(h.sent.of(0), Log({"setLoopEnabled(0)"}));
    EXPECT_EQ(lamps(kLamps), "");
    EXPECT_FALSE(h.isOn(0, "Loop"));
    EXPECT_FALSE(h.isOn(0, "LoopInState"));
}

TEST_F(LoopControlTest, LoopInAndOutDropTheMarkersAndSwitchTheLoopOnOnce)
{
    struct Case
    {
        bool quantize;
        bool smart;
        Log sent;
    };
    const Case cases[] = {
        {false, true, {"dropLoopInMarker(0)", "dropLoopOutMarker(1)"}},
        {true, false, {"dropLoopInMarker(1)", "dropLoopOutMarker(0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "quantize " << c.quantize << ", smart " << c.smart);
        h.setGlobal("/Engine/Preferences/QuantizeTo16th", c.quantize);
        h.setGlobal("/Engine/Preferences/LoopOutMode", c.smart);
        afresh();
        press("SetLoop2");
        h.sent.clear();

        h.set(0, "LoopIn", true);
        EXPECT_TRUE(h.isOn(0, "LoopInState"));
        EXPECT_FALSE(h.isOn(0, "LoopIn")) << "the control releases it";
        EXPECT_EQ(lamps(kLamps), "") << "a marker starts afresh";
        // Quantized: on the nearest sixteenth.
        EXPECT_NEAR(h.loop(0).in, kStart, c.quantize ? kBeatFrames / 8 : 0);

        standAt(kStart + kBeatFrames);
        h.set(0, "LoopOut", true);
        EXPECT_FALSE(h.isOn(0, "LoopInState"));
        EXPECT_FALSE(h.isOn(0, "LoopOut"));
        EXPECT_TRUE(h.isOn(0, "Loop"));
        EXPECT_EQ(h.sent.of(0), c.sent) << "no setLoopEnabled: the marker switched the loop on";
        EXPECT_TRUE(h.loop(0).active);
        EXPECT_NEAR(loopBeats(), 1.0, 0.01);
    }
}

TEST_F(LoopControlTest, ANewQuickLoopModeDarkensTheLampsUnlessTheDeckIsDoubled)
{
    press("SetLoop2");
    direct(false);
    EXPECT_EQ(lamps(kLamps), "2") << "the same mode again changes nothing";
    direct(true);
    EXPECT_EQ(lamps(kLamps), "");
    press("SetLoop4");
    ASSERT_EQ(lamps(kFactorLamps), "1");
    h.set(0, "InstantDoubling", true);
    direct(false);
    EXPECT_EQ(lamps(kLamps), "4");
    EXPECT_EQ(lamps(kFactorLamps), "1");

    // The mode itself has changed: the lit button halves.
    h.sent.clear();
    press("SetLoop4");
    EXPECT_EQ(h.sent.of(0), Log({quickLoop(2.0, true, false)}));
}

TEST_F(LoopControlTest, EveryLoopActionSwitchesRelativeModeOnFirst)
{
    h.sent.watch(h, 0, "RelativeMode");
    const std::function<void()> actions[] = {
        [&] { press("SetLoop1"); },      [&] { press("SetLoop2Shift"); },  [&] { press("LoopIn"); },
        [&] { press("LoopOut"); },       [&] { h.set(0, "Loop", false); }, [&] { h.set(0, "Loop", true); },
        [&] { press("SetLoop8Shift"); },
    };
    for (const auto& action : actions) {
        h.set(0, "RelativeMode", false);
        h.sent.clear();
        action();
        const Log sent = h.sent.of(0);
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], "RelativeMode=1") << sent[1];
        EXPECT_TRUE(h.isOn(0, "RelativeMode"));
    }
    // Already on, it is left alone.
    h.sent.clear();
    press("SetLoop4");
    EXPECT_EQ(h.sent.of(0), Log({quickLoop(4.0, false, false)}));
}

TEST_F(LoopControlTest, ALoadStartsTheButtonsAfreshAndTakesTheEnginesLoopState)
{
    press("SetLoop4");
    press("SetLoop4");
    h.set(0, "LoopInState", true);
    h.sent.clear();
    // The new track's deck has no loop running.
    writeClickTrack(folder.file("other.wav"), 120.0, 8.0);
    h.loadThroughTrackName(0, folder.file("other.wav"));
    EXPECT_EQ(lamps(kLamps), "");
    EXPECT_FALSE(h.isOn(0, "Loop"));
    EXPECT_FALSE(h.isOn(0, "LoopInState"));
    for (const std::string& command : h.sent.of(0))
        EXPECT_EQ(command.find("setLoopEnabled"), std::string::npos) << command;

    // The factor starts over: the first press is a fresh loop of the button's length.
    standAt(kStart);
    h.sent.clear();
    press("SetLoop4");
    EXPECT_EQ(h.sent.of(0), Log({quickLoop(4.0, false, false)}));

    // A loop reported as running at the load is switched on again.
    h.sent.clear();
    h.listener->loadingFile(0, "", true);
    EXPECT_EQ(h.sent.of(0), Log({"setLoopEnabled(1)"}));
    EXPECT_TRUE(h.isOn(0, "Loop"));
    EXPECT_EQ(lamps(kLamps), "");

    // A doubled deck keeps its lamps; another deck's load changes nothing here.
    press("SetLoop8");
    h.set(0, "InstantDoubling", true);
    h.listener->loadingFile(0, "", false);
    EXPECT_EQ(lamps(kLamps), "8");
    h.set(0, "InstantDoubling", false);
    h.set(0, "LoopInState", true);
    h.listener->loadingFile(2, "", false);
    EXPECT_TRUE(h.isOn(0, "LoopInState"));
}

TEST(LoopStartUpTest, PressesBeforeTheEngineIsCompleteAreDroppedAndTheFirstRoundSetsTheCopies)
{
    QuickCueLoopHarness h(false);
    h.setGlobal("/Engine/Preferences/QuantizeTo16th", false);
    h.setGlobal("/Engine/Preferences/QuickloopSize", true);
    h.setGlobal("/Engine/Preferences/QuickloopMode", true);
    h.set(0, "SetLoop2", true);
    h.set(0, "LoopIn", true);
    EXPECT_FALSE(h.isOn(0, "SetLoop2State"));
    EXPECT_FALSE(h.isOn(0, "Loop"));
    EXPECT_TRUE(h.isOn(0, "LoopIn")) << "not heard, so not released";
    EXPECT_FALSE(h.isOn(0, "LoopInState"));
    h.set(0, "SetLoop2", false);
    h.set(0, "LoopIn", false);

    h.completeAndLog();
    // The copies came from the start-up round: Direct, "Beat", no quantize.
    h.click(0, "SetLoop2");
    EXPECT_EQ(h.sent.of(0), Log({quickLoop(2.0, false, false)}));
    EXPECT_TRUE(h.isOn(0, "CurrentLoopFactor1"));
}

TEST_F(LoopControlTest, AControllerThreadWorksTheLoopWhileTheDeckReloadsAndTheIdleTickReports)
{
    h.set(0, "Play", true);
    h.observer.clear();
    h.writeTrackName(0, QString::fromStdString(folder.file("click.wav").getFullPathName().toStdString()));
    std::atomic<bool> done {false};
    std::thread controller([&] {
        const char* buttons[] = {"SetLoop1", "SetLoop2", "SetLoop4Shift", "SetLoop8", "LoopIn", "LoopOut"};
        for (int i = 0; i < 200; ++i) {
            h.click(0, buttons[i % 6]);
            if (i % 9 == 0)
                h.set(0, "Loop", i % 2 == 0);
            if (i % 40 == 0)
                direct(i % 80 == 0);
        }
        done = true;
    });
    while (!done.load())
        h.render(2 * kBlock);
    controller.join();
    enginetest::waitUntil([&] {
        h.idle();
        return h.notified("fileLoaded", 0) && h.model(0).isFullyLoaded();
    });

    // Quiet again: a press does what it says.
    h.set(0, "Play", false);
    h.render(kBlock);
    direct(false);
    afresh();
    press("SetLoop2");
    EXPECT_EQ(h.sent.of(0), Log({quickLoop(2.0, false, false)}));
    EXPECT_EQ(lamps(kLamps), "2");
    EXPECT_TRUE(h.loop(0).active);
}

} // namespace LoopControlTest_cpp

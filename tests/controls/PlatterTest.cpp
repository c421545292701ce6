// A motorised platter driving a deck through the scratch wheel control, against the real
// engine: the platter's speed messages (0.75 is play speed, 0.5 standing, 0.25 play speed
// backwards) must play, nudge and scratch the rendered deck. The engine clock is the
// rendered time alone, so the platter's time-outs fall on known ticks.
#include "tests/controls/support/ScratchWheelHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace PlatterTest_cpp {

using namespace controlstest;

constexpr int kVinyl = 0;
constexpr int kCdj = 1;
constexpr int kHybrid = 2;
constexpr int kBlock = DeckControlHarness::block;

/** The platter value of a forward speed ratio r. */
float platterValue(double r)
{
    return float(1.0 - 0.5 / (r + 1.0));
}

class PlatterTest : public ::testing::Test
{
protected:
    const int ours = ScratchWheelHarness::ours;
    const int twin = ScratchWheelHarness::twin;

    void SetUp() override { s.playFrom(ScratchWheelHarness::start); }

    void control(bool on) { s.h.set(ours, "ExternalPlatterControlled", on); }
    bool running() { return s.h.isOn(ours, "ExternalPlatterRunning"); }
    bool controlled() { return s.h.isOn(ours, "ExternalPlatterControlled"); }
    void setSpeedPercent(float percent)
    {
        s.h.translator<NormalizedFloatTranslator>(ours, "Speed")->setUnnormalized(percent);
    }
    void setTolerance(int index) { s.preference("/Engine/Preferences/PlatterSpeedTolerance", index); }

    /** Control on and the quiet half second after it over. */
    void follow()
    {
        control(true);
        s.renderSeconds(0.55);
    }
    /** The deck's speed while the platter reports x at every block, once it has settled. */
    double speedAt(float x, int settle = 4, int blocks = 8)
    {
        auto message = [&] { s.platter(x); };
        s.speed(ours, settle, message);
        return s.speed(ours, blocks, message);
    }

    ScratchWheelHarness s;
};

TEST_F(PlatterTest, TheDeckFollowsThePlatterAtItsTempoNudgedOutsideTheTolerance)
{
    struct Case
    {
        const char* name;
        int tolerance; // "Low", "Medium", "High", "Very High"
        float speedPercent;
        float x;
        double speed; // of the deck, in frames per frame
    };
    const Case cases[] = {
        {"at tempo", 0, 0.0f, 0.75f, 1.0},
        {"half as fast again", 0, 0.0f, 0.8f, 1.5},
        {"two thirds", 0, 0.0f, 0.7f, 2.0 / 3.0},
        {"a quarter: nudged, not scratched", 0, 0.0f, 0.6f, 0.25},
        {"1.5 % fast, Low", 0, 0.0f, platterValue(1.015), 1.015},
        {"1.5 % fast, Medium", 1, 0.0f, platterValue(1.015), 1.0},
        {"3 % fast, Medium", 1, 0.0f, platterValue(1.03), 1.03},
        {"3 % fast, High", 2, 0.0f, platterValue(1.03), 1.0},
        {"7 % fast, Very High", 3, 0.0f, platterValue(1.07), 1.0},
        // The record turns at play speed under a deck pitched up 8 %: the deck plays at
        // the record's speed.
        {"pitched up 8 %, platter at play speed", 0, 8.0f, 0.75f, 1.0},
        // 1.05 % faster than the pitched deck: outside 1 %, inside the band widened by the
        // platter's own speed.
        {"pitched up 8 %, platter 1.05 % faster", 0, 8.0f, platterValue(1.08 * 1.0105), 1.08},
        {"pitched up 8 %, platter 1.5 % faster", 0, 8.0f, platterValue(1.08 * 1.015), 1.08 * 1.015},
    };
    follow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setTolerance(c.tolerance);
        setSpeedPercent(c.speedPercent);
        EXPECT_NEAR(speedAt(c.x), c.speed, 0.003);
        EXPECT_FALSE(s.held(ours));
    }
}

TEST_F(PlatterTest, ASlowedOrReversedPlatterScratchesTheDeckUntilItIsBackNearTheTempo)
{
    follow();
    struct Case
    {
        const char* name;
        float x;
        double speed;
    };
    const Case cases[] = {
        {"held back to a tenth", platterValue(0.1), 0.1},
        {"backwards at play speed", 0.25f, -1.0},
        {"standing", 0.5f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(speedAt(c.x), c.speed, 0.003);
        EXPECT_TRUE(s.held(ours));
    }
    // Back between 0.9 and 1.1 of the tempo: the hold ends at the first tick 50 ms later.
    s.platter(0.75f);
    s.h.idle();
    EXPECT_TRUE(s.held(ours));
    EXPECT_NEAR(s.speed(ours, 3, [&] { s.platter(0.75f); }), 1.0, 0.003);
    s.speed(ours, 4, [&] { s.platter(0.75f); });
    EXPECT_FALSE(s.held(ours));
    EXPECT_NEAR(speedAt(0.75f), 1.0, 0.003);
}

TEST_F(PlatterTest, AMessageAwayFromTheTempoCancelsThePendingEndOfTheScratch)
{
    follow();
    speedAt(platterValue(0.1));
    s.platter(0.75f);
    s.platter(platterValue(0.1));
    EXPECT_NEAR(s.speed(ours, 8, [&] { s.platter(platterValue(0.1)); }), 0.1, 0.003);
    EXPECT_TRUE(s.held(ours));
}

TEST_F(PlatterTest, APlatterStoppedByHandStopsTheDeck)
{
    follow();
    EXPECT_NEAR(speedAt(0.75f), 1.0, 0.003);
    // No message for more than 0.1 s: held at speed 0 at the next tick.
    s.renderSeconds(0.15);
    EXPECT_TRUE(s.held(ours));
    EXPECT_EQ(s.speed(ours, 10), 0.0);
}

TEST_F(PlatterTest, OnADeckThatDoesNotPlayThePlatterScratchesWhateverItsSpeed)
{
    follow();
    s.standAt(ScratchWheelHarness::start);
    EXPECT_FALSE(running());
    // On a playing deck this speed is a nudge; here it holds the deck.
    EXPECT_NEAR(speedAt(0.8f), 1.5, 0.003);
    EXPECT_TRUE(s.held(ours));
}

TEST_F(PlatterTest, ADeckStartedUnderThePlatterLeavesTheScratchAtTheNextTick)
{
    follow();
    s.standAt(ScratchWheelHarness::start);
    speedAt(0.8f);
    EXPECT_TRUE(s.held(ours));
    s.h.commands(ours).play();
    s.h.idle();
    EXPECT_TRUE(running());
    // Back at the tempo: no 50 ms wait, the very next tick ends the scratch.
    s.platter(0.75f);
    s.h.idle();
    EXPECT_FALSE(s.held(ours));
    EXPECT_NEAR(speedAt(0.75f), 1.0, 0.003);
}

TEST_F(PlatterTest, ControlSwitchesTheRunningLightAndVinyl)
{
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool controlled;
        bool running;
        int mode;
    };
    const Step steps[] = {
        {"CDJ selected", [&] { s.mode(kCdj); }, false, false, kCdj},
        {"control on while playing selects Vinyl", [&] { control(true); }, true, true, kVinyl},
        {"the deck stops", [&] { s.standAt(ScratchWheelHarness::start); }, true, false, kVinyl},
        {"the deck plays", [&] { s.playFrom(ScratchWheelHarness::start); }, true, true, kVinyl},
        {"Hybrid selected ends control", [&] { s.mode(kHybrid); }, false, false, kHybrid},
        {"control on while standing",
         [&] {
             s.standAt(ScratchWheelHarness::start);
             control(true);
         },
         true, false, kVinyl},
        {"control off", [&] { control(false); }, false, false, kVinyl},
        {"the deck plays without control", [&] { s.playFrom(ScratchWheelHarness::start); }, false, false, kVinyl},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(controlled(), step.controlled);
        EXPECT_EQ(running(), step.running);
        EXPECT_EQ(s.modeIndex(), step.mode);
    }
}

TEST_F(PlatterTest, MessagesAreDroppedForHalfASecondAfterControlChangesAndTheFirstOnlyCounts)
{
    auto message = [&] { s.platter(0.8f); };
    control(true);
    EXPECT_NEAR(s.speed(ours, 40, message), 1.0, 1e-9) << "control just started";
    s.renderSeconds(0.1);
    // The first message after the quiet time only records its time; a lone one does
    // nothing at all.
    s.platter(0.8f);
    EXPECT_NEAR(s.speed(ours, 20), 1.0, 1e-9);
    EXPECT_NEAR(speedAt(0.8f), 1.5, 0.003);

    control(false);
    // Without control the platter acts as a jog wheel, but not in the quiet time.
    const int ahead = s.position(ours) - s.position(twin);
    s.speed(ours, 40, message);
    EXPECT_EQ(s.position(ours) - s.position(twin), ahead) << "control just ended";
    s.speed(ours, 20, message);
    EXPECT_GT(s.position(ours) - s.position(twin), ahead) << "a jog wheel now";
}

TEST_F(PlatterTest, ALoadEndsThePlatterScratchAndQuietsThePlatter)
{
    follow();
    speedAt(platterValue(0.1));
    EXPECT_TRUE(s.held(ours));
    s.h.loadThroughTrackName(ours, s.folder.file("track.wav"));
    EXPECT_FALSE(s.held(ours));
    EXPECT_TRUE(controlled());
    // The load does not take engine time: the quiet time runs from here.
    const int at = s.position(ours);
    s.speed(ours, 40, [&] { s.platter(0.8f); });
    EXPECT_EQ(s.position(ours), at);
    EXPECT_FALSE(s.held(ours));
    s.renderSeconds(0.1);
    // The loaded deck does not play: the platter scratches it.
    EXPECT_NEAR(speedAt(0.8f), 1.5, 0.003);
    EXPECT_TRUE(s.held(ours));
}

TEST_F(PlatterTest, AChangeOfTheKeyLockOrTheRunningLightSendsTheRatioAgain)
{
    follow();
    for (const char* change : {"KeyTempoLock", "ExternalPlatterRunning"}) {
        SCOPED_TRACE(change);
        EXPECT_NEAR(speedAt(0.8f), 1.5, 0.003);
        // Something else takes the nudge away; the same ratio again is not sent again...
        s.h.commands(ours).nudgeDeck(false, 1.0);
        EXPECT_NEAR(speedAt(0.8f), 1.0, 0.003);
        // ...until one of these changes.
        s.h.set(ours, change, s.h.isOn(ours, change));
        EXPECT_NEAR(speedAt(0.8f), 1.5, 0.003);
    }
}

TEST_F(PlatterTest, WithoutControlThePlatterIsAJogWheel)
{
    // x = 0.75 at nudge sensitivity 5 is a wheel move of 0.075: the twin gets that move
    // through its own wheel.
    s.speed(ours, 20, [&] {
        s.platter(0.75f);
        s.wheel(0.075f, twin);
    });
    EXPECT_GT(s.position(ours), ScratchWheelHarness::start + 20 * kBlock);
    EXPECT_EQ(s.position(ours), s.position(twin));

    // A phase move shifts the grid by 0.1 x 0.15 x 10/127 of the 10 s on show.
    s.platter(1.0f, "ExternalPlatterPhaseMove");
    s.h.commands(twin).offsetPhase(520);
    EXPECT_EQ(s.firstBar(ours), s.firstBar(twin));
}

TEST_F(PlatterTest, UnderControlAPhaseMoveIsASpeedMessage)
{
    follow();
    auto message = [&] { s.platter(0.8f, "ExternalPlatterPhaseMove"); };
    s.speed(ours, 4, message);
    EXPECT_NEAR(s.speed(ours, 8, message), 1.5, 0.003);
}

} // namespace PlatterTest_cpp

// The effect button of a slot on the real engine: toggling and held effects, the shift
// button, and the delay's tap measurement on the engine clock, which only rendering (or
// the test, standing in for it) moves on.
#include "tests/controls/support/EffectRackHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace FxControlButtonTest_cpp {

using namespace controlstest;

constexpr int deck = 1;
constexpr int slot = 2;

class FxControlButtonTest : public ::testing::Test
{
protected:
    void set(const char* name, bool on) { r.setSwitch(deck, slot, name, on); }
    bool state() { return r.isOn(deck, slot, "ParamButtonState"); }
    bool engineState() { return r.engineSlot(deck, slot).buttonState; }
    double engineExtra() { return r.engineSlot(deck, slot).extraParameterValue; }

    EffectRackHarness r {2};
};

TEST_F(FxControlButtonTest, AToggleEffectsButtonFlipsItsStateOnEachPress)
{
    for (const char* effect : {"Reverb", "Flanger", "Phaser", "Dual-Filter", "Distortion", "Strobe", "Beat-Reverse",
                               "Brake", "Resonator", "Compressor"}) {
        SCOPED_TRACE(effect);
        r.chooseEffect(deck, slot, effect);
        ASSERT_FALSE(state());
        set("ParamButton", true);
        EXPECT_TRUE(state());
        EXPECT_TRUE(engineState());
        set("ParamButton", false);
        EXPECT_TRUE(state()) << "a release does nothing";
        EXPECT_TRUE(engineState());
        r.pressButton(deck, slot);
        EXPECT_FALSE(state());
        EXPECT_FALSE(engineState());
    }
}

TEST_F(FxControlButtonTest, AHeldEffectsButtonIsOnExactlyWhileHeld)
{
    for (const char* effect : {"Reverse", "Repeat"}) {
        SCOPED_TRACE(effect);
        r.chooseEffect(deck, slot, effect);
        for (int press = 0; press < 2; ++press) {
            set("ParamButton", true);
            EXPECT_TRUE(state());
            EXPECT_TRUE(engineState());
            set("ParamButton", false);
            EXPECT_FALSE(state());
            EXPECT_FALSE(engineState());
        }
    }
}

TEST_F(FxControlButtonTest, TheShiftButtonSendsItsStateOnceForEachChange)
{
    for (const char* effect : {"Reverb", "Reverse", "Delay"}) {
        SCOPED_TRACE(effect);
        r.chooseEffect(deck, slot, effect);
        set("ParamButtonShift", true);
        EXPECT_TRUE(state());
        EXPECT_TRUE(engineState());
        // The same state again acts no more: the button state stays where it was put.
        set("ParamButtonState", false);
        set("ParamButtonShift", true);
        EXPECT_FALSE(state());
        set("ParamButtonShift", false);
        EXPECT_FALSE(state());
        EXPECT_FALSE(engineState());
        set("ParamButtonState", true);
        set("ParamButtonShift", false);
        EXPECT_TRUE(state()) << "released already";
        set("ParamButtonState", false);
    }
}

TEST_F(FxControlButtonTest, TheDelaysButtonStateReachesTheEngineOnlyThroughTheShift)
{
    r.chooseEffect(deck, slot, "Delay");
    set("ParamButton", true);
    EXPECT_TRUE(state()) << "held";
    EXPECT_FALSE(engineState());
    set("ParamButton", false);
    set("ParamButtonState", true);
    EXPECT_FALSE(engineState());
    set("ParamButtonShift", true);
    EXPECT_TRUE(engineState());
    set("ParamButtonShift", false);
    EXPECT_FALSE(engineState());

    // Another effect ends the measuring: the button state goes out again.
    r.chooseEffect(deck, slot, "Repeat");
    set("ParamButton", true);
    EXPECT_TRUE(engineState());
}

TEST_F(FxControlButtonTest, TwoDelayTapsSendTheirIntervalInMilliseconds)
{
    struct Step
    {
        double secondsBefore; // engine time passing before the press
        bool ticked;          // whether an idle tick ran meanwhile
    };
    struct Case
    {
        const char* what;
        std::vector<Step> presses;
        std::vector<double> sent; // the extra parameter after each press
    };
    const Case cases[] = {
        {"250 ms apart", {{0.0, true}, {0.25, true}}, {0.0, 250.0}},
        {"at once", {{0.0, true}, {0.0, false}}, {0.0, 1.0}},
        {"a late tick caps the interval", {{0.0, true}, {1.5, false}}, {0.0, 1000.0}},
        {"a press 1.5 s after an expired tap starts anew", {{0.0, true}, {1.5, true}, {0.25, true}}, {0.0, 0.0, 250.0}},
        {"the tick at the deadline drops the tap", {{0.0, true}, {1.0, true}, {0.75, true}}, {0.0, 0.0, 750.0}},
        {"a pair ends a measurement",
         {{0.0, true}, {0.5, true}, {0.5, true}, {0.4, true}, {0.3, true}},
         {0.0, 500.0, 500.0, 400.0, 400.0}},
        {"taps pair up", {{0.0, true}, {0.125, true}, {0.25, true}, {0.5, true}}, {0.0, 125.0, 125.0, 500.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.chooseEffect(deck, slot, "Delay");
        r.advanceClock(2.0); // whatever a former case left armed has expired
        ASSERT_DOUBLE_EQ(engineExtra(), 0.0) << "the preset's";
        for (size_t i = 0; i < c.presses.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "press " << i);
            if (c.presses[i].ticked)
                r.advanceClock(c.presses[i].secondsBefore);
            else
                r.moveClock(c.presses[i].secondsBefore);
            r.pressButton(deck, slot);
            EXPECT_NEAR(engineExtra(), c.sent[i], 1e-6);
        }
        EXPECT_FLOAT_EQ(r.knob(deck, slot, "ExtraParameter"), 0.0f) << "a tap does not move the property";
    }
}

TEST_F(FxControlButtonTest, OnlyTheDelayMeasuresTaps)
{
    r.chooseEffect(deck, slot, "Repeat"); // held like the delay
    r.pressButton(deck, slot);
    r.advanceClock(0.25);
    r.pressButton(deck, slot);
    EXPECT_DOUBLE_EQ(engineExtra(), 0.0);

    // A tap armed under the delay is forgotten by nobody but its deadline: the next
    // delay press answers it within the second.
    r.chooseEffect(deck, slot, "Delay");
    r.pressButton(deck, slot);
    r.advanceClock(0.5);
    r.chooseEffect(deck, slot, "Delay");
    r.pressButton(deck, slot);
    EXPECT_DOUBLE_EQ(engineExtra(), 500.0);
}

} // namespace FxControlButtonTest_cpp

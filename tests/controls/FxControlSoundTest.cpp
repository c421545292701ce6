// The effect slots heard through the real engine, rendered offline: a tone at the third
// deck's line input (on neither crossfader side, so the master carries the channel as it
// leaves it) and an effect chosen, enabled, mixed and emptied through the slot's
// properties as a skin does it.
#include "tests/controls/support/EffectRackHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace FxControlSoundTest_cpp {

using namespace controlstest;

constexpr int deck = 2;
constexpr int slot = 0;
// Long enough for a unit's ramps and filters to settle; the measured part holds whole
// periods of the tone.
constexpr int settleFrames = 13230; // 0.3 s
constexpr int measureFrames = 8820; // 0.2 s
const Tone tone {0.0, 0.1, 1000.0};

class FxControlSoundTest : public ::testing::Test
{
protected:
    void SetUp() override { r.openLineInput(deck); }

    double level() { return r.mixer.masterLevel(deck, tone, settleFrames, measureFrames); }

    EffectRackHarness r {4};
};

TEST_F(FxControlSoundTest, AnEnabledEffectIsHeardAndADisabledOrEmptySlotIsNot)
{
    const double dry = level();
    ASSERT_NEAR(dry, 0.1 / std::sqrt(2.0), 0.002) << "the line input at unity";
    // Each changes the tone's level clearly once fully mixed in; Reverb as a send effect,
    // the others inserted.
    for (const char* effect : {"Reverb", "Flanger", "Phaser", "Dual-Filter", "Distortion", "Resonator", "Compressor"}) {
        SCOPED_TRACE(effect);
        r.chooseEffect(deck, slot, effect);
        ASSERT_TRUE(r.isOn(deck, slot, "Enable"));
        EXPECT_NEAR(level(), dry, 1e-4) << "the preset mixes none of it in";
        r.setKnob(deck, slot, "Mix", 1.0f);
        r.setKnob(deck, slot, "ParamKnob", 0.8f);
        EXPECT_GT(std::abs(decibels(level() / dry)), 3.0) << "mixed in";
        r.setSwitch(deck, slot, "Enable", false);
        EXPECT_NEAR(level(), dry, 1e-4) << "disabled";
        r.setSwitch(deck, slot, "Enable", true);
        EXPECT_GT(std::abs(decibels(level() / dry)), 3.0) << "enabled again";
        r.chooseEffect(deck, slot, 0);
        EXPECT_NEAR(level(), dry, 1e-4) << "emptied";
    }
}

TEST_F(FxControlSoundTest, OnlyTheDeckWhoseSlotHoldsTheEffectSoundsDifferent)
{
    r.openLineInput(3);
    const double dryOther = r.mixer.masterLevel(3, tone, settleFrames, measureFrames);
    r.chooseEffect(deck, slot, "Distortion");
    r.setKnob(deck, slot, "Mix", 1.0f);
    r.setKnob(deck, slot, "ParamKnob", 0.8f);
    EXPECT_NEAR(r.mixer.masterLevel(3, tone, settleFrames, measureFrames), dryOther, 1e-4);
    r.chooseEffect(3, 4, "Distortion");
    r.setKnob(3, 4, "Mix", 1.0f);
    r.setKnob(3, 4, "ParamKnob", 0.8f);
    EXPECT_GT(decibels(r.mixer.masterLevel(3, tone, settleFrames, measureFrames) / dryOther), 3.0)
        << "the fourth deck's last slot";
}

} // namespace FxControlSoundTest_cpp

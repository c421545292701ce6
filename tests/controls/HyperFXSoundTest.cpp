// The one-knob effect control heard through the real engine, rendered offline: the real
// effect racks and slot controls, a tone at the third deck's line input (on neither
// crossfader side, so the master carries the channel as it leaves it), and a touch played
// on one of its slots. The touch changes what is heard; its release puts the slot's
// properties, the engine's slot values and the sound back as they were, also when
// another slot or "No" was chosen while it was held.
#include "controls/effects/HyperFXControl.h"
#include "tests/controls/support/EffectRackHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace HyperFXSoundTest_cpp {

using namespace controlstest;

constexpr int deck = 2;
constexpr int slot = 0;
// The entry of HyperFXControlFX for deck 3's first slot.
constexpr int entry = 4 * deck + slot + 1;
// Long enough for a unit's ramps and filters to settle; the measured part holds whole
// periods of the tone.
constexpr int settleFrames = 13230; // 0.3 s
constexpr int measureFrames = 8820; // 0.2 s
const Tone tone {0.0, 0.1, 1000.0};

/** What a slot holds, in its properties and in the engine. */
struct SlotState
{
    bool enabled;
    float mix;
    float knob;
    float extra;
    bool shift;
    double engineSendLevel;
    double engineKnob;
    double engineExtra;
    bool engineEnabled;
    bool engineButton;
};

void expectSameSlot(const SlotState& now, const SlotState& before)
{
    EXPECT_EQ(now.enabled, before.enabled);
    EXPECT_FLOAT_EQ(now.mix, before.mix);
    EXPECT_FLOAT_EQ(now.knob, before.knob);
    EXPECT_FLOAT_EQ(now.extra, before.extra);
    EXPECT_EQ(now.shift, before.shift);
    EXPECT_DOUBLE_EQ(now.engineSendLevel, before.engineSendLevel);
    EXPECT_DOUBLE_EQ(now.engineKnob, before.engineKnob);
    EXPECT_DOUBLE_EQ(now.engineExtra, before.engineExtra);
    EXPECT_EQ(now.engineEnabled, before.engineEnabled);
    EXPECT_EQ(now.engineButton, before.engineButton);
}

class HyperFXSoundTest : public ::testing::Test
{
protected:
    HyperFXSoundTest()
    {
        // As the engine root builds it: after the racks and the master section, then the
        // one notification round.
        hyper = new HyperFXControl(r.h.engineNode.get(), r.h.listener.get(), r.h.map.get());
        r.h.engineNode->addChildNode(hyper.get());
        r.complete();
        r.openLineInput(deck);
    }

    double level() { return r.mixer.masterLevel(deck, tone, settleFrames, measureFrames); }

    TwoStateTranslator* own(const char* name)
    {
        return dynamic_cast<TwoStateTranslator*>(
            r.h.map->getProperty((std::string("/Engine/HyperFX/") + name).c_str())->translator());
    }
    void choose(int index)
    {
        dynamic_cast<StringListTranslator*>(r.h.map->getProperty("/Engine/HyperFX/HyperFXControlFX")->translator())
            ->setCurrentIdx(index);
    }
    void touch(bool on) { own("HyperFXControlTouch")->toggle(on); }
    void moveKnob(const char* name, float value)
    {
        dynamic_cast<NormalizedFloatTranslator*>(
            r.h.map->getProperty((std::string("/Engine/HyperFX/") + name).c_str())->translator())
            ->setValue(value, 0, 0);
    }

    SlotState slotState()
    {
        const EffectsRack::EffectSlot engine = r.engineSlot(deck, slot);
        return {r.isOn(deck, slot, "Enable"),
                r.knob(deck, slot, "Mix"),
                r.knob(deck, slot, "ParamKnob"),
                r.knob(deck, slot, "ExtraParameter"),
                r.isOn(deck, slot, "ParamButtonShift"),
                engine.sendLevel,
                engine.knobValue,
                engine.extraParameterValue,
                engine.enabled,
                engine.buttonState};
    }

    EffectRackHarness r {4, false};
    zem::refptr<HyperFXControl> hyper;
};

// What is chosen while the touch is held.
struct MidTouch
{
    const char* what;
    int entry;
};

const MidTouch midTouches[] = {
    {"the same slot", entry},
    {"\"No\"", 0},
    {"deck 4's first slot", 4 * 3 + 0 + 1},
};

TEST_F(HyperFXSoundTest, AFullMixTouchIsHeardAndItsReleasePutsTheSlotAndTheSoundBack)
{
    r.chooseEffect(3, 0, "Flanger");
    const double dry = level();
    ASSERT_NEAR(dry, 0.1 / std::sqrt(2.0), 0.002) << "the line input at unity";
    r.chooseEffect(deck, slot, "Distortion");
    r.setSwitch(deck, slot, "Enable", true);
    r.setKnob(deck, slot, "Mix", 0.0f);
    r.setKnob(deck, slot, "ParamKnob", 0.8f);
    const SlotState before = slotState();
    const float otherMix = r.knob(3, 0, "Mix");
    const bool otherOn = r.isOn(3, 0, "Enable");
    const double asItWas = level();
    ASSERT_NEAR(asItWas, dry, 1e-4) << "the distortion is mixed out";

    for (const MidTouch& m : midTouches) {
        SCOPED_TRACE(m.what);
        choose(entry);
        touch(true);
        EXPECT_FLOAT_EQ(r.knob(deck, slot, "Mix"), 1.0f);
        const double touched = level();
        EXPECT_GT(std::abs(decibels(touched / dry)), 3.0) << "the touch mixes the distortion in";
        choose(m.entry);
        // The mix knob drives the distortion's drive, the knob its tone.
        moveKnob("HyperFXControlMix", 0.3f);
        moveKnob("HyperFXControlParam", 0.6f);
        EXPECT_FLOAT_EQ(r.knob(deck, slot, "ParamKnob"), 0.3f);
        EXPECT_FLOAT_EQ(r.knob(deck, slot, "ExtraParameter"), 0.6f);
        EXPECT_GT(std::abs(decibels(level() / touched)), 0.1) << "the knobs are heard";
        touch(false);
        expectSameSlot(slotState(), before);
        EXPECT_NEAR(level(), asItWas, 1e-4) << "heard as before the touch";
        EXPECT_EQ(r.knob(3, 0, "Mix"), otherMix) << "deck 4's slot was not played";
        EXPECT_EQ(r.isOn(3, 0, "Enable"), otherOn);
    }
}

TEST_F(HyperFXSoundTest, ATouchSwitchesAnOffSlotOnForItsKnobsAndOffAgainAtTheRelease)
{
    const double dry = level();
    r.chooseEffect(deck, slot, "Reverb");
    r.setSwitch(deck, slot, "Enable", false);
    r.setKnob(deck, slot, "Mix", 0.0f);
    r.setKnob(deck, slot, "ParamKnob", 0.2f);
    const SlotState before = slotState();
    ASSERT_FALSE(before.engineEnabled);
    ASSERT_NEAR(level(), dry, 1e-4);

    for (const MidTouch& m : midTouches) {
        SCOPED_TRACE(m.what);
        choose(entry);
        touch(true);
        // Switched on, with nothing sent to it yet (a reverb's tail from the previous
        // round may still ring in it).
        EXPECT_TRUE(slotState().engineEnabled);
        EXPECT_DOUBLE_EQ(slotState().engineSendLevel, 0.0);
        choose(m.entry);
        moveKnob("HyperFXControlMix", 1.0f);
        moveKnob("HyperFXControlParam", 0.8f);
        EXPECT_DOUBLE_EQ(slotState().engineSendLevel, 1.0);
        EXPECT_GT(std::abs(decibels(level() / dry)), 3.0) << "the reverb is heard";
        touch(false);
        expectSameSlot(slotState(), before);
        EXPECT_NEAR(level(), dry, 1e-4) << "off again";
    }
}

} // namespace HyperFXSoundTest_cpp

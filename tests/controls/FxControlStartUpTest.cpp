// The effect slots at start-up: the saved slot values come back from the engine state
// file and reach the engine as they were, without the effects' presets, while the first
// effect chosen after a start with an empty slot gets its presets.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "tests/controls/support/EffectRackHarness.h"

#include <gtest/gtest.h>

namespace FxControlStartUpTest_cpp {

using namespace controlstest;

TEST(FxControlStartUpTest, TheSavedSlotsComeBackAndReachTheEngineWithoutPresets)
{
    TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        EffectRackHarness r(2);
        r.chooseEffect(0, 0, "Flanger");
        r.setKnob(0, 0, "Mix", 0.4f);
        r.setKnob(0, 0, "ParamKnob", 0.3f);
        r.setSwitch(0, 0, "SendMode", true);
        r.setSwitch(0, 0, "ParamButtonState", true);
        r.chooseEffect(0, 1, "Brake");
        r.setSwitch(0, 1, "Enable", false);
        r.setKnob(0, 1, "Mix", 0.2f);
        r.setKnob(0, 1, "ParamKnob", 0.6f);
        r.chooseEffect(0, 2, "Delay");
        r.setSwitch(0, 2, "ParamButton", true); // held while the state is saved
        r.chooseEffect(0, 3, "Repeat");
        r.setSwitch(0, 3, "Enable", true);
        r.chooseEffect(0, 4, "Reverse");
        r.setKnob(0, 4, "ExtraParameter", 0.7f);
        zem::refptr<StateSerializer> writer(new StateSerializer(r.h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }

    zem::refptr<StateDeSerializer> reader;
    EffectRackHarness r(2, true, [&](StateMap* map) {
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });

    // Flanger as saved; its extra parameter starts at full.
    EXPECT_EQ(r.effectName(0, 0), "Flanger");
    EXPECT_TRUE(r.isOn(0, 0, "Enable"));
    EXPECT_FLOAT_EQ(r.knob(0, 0, "Mix"), 0.4f);
    EXPECT_FLOAT_EQ(r.knob(0, 0, "ParamKnob"), 0.3f);
    EXPECT_TRUE(r.isOn(0, 0, "SendMode"));
    EXPECT_TRUE(r.isOn(0, 0, "ParamButtonState"));
    EXPECT_EQ(r.control(0, 0, "ExtraParameter")->getText(), "100.00 %");
    EXPECT_EQ(r.text(0, 0, "ParamButtonLabel"), "LFO") << "reported by the restored unit";
    EffectsRack::EffectSlot engine = r.engineSlot(0, 0);
    EXPECT_EQ(r.engineEffect(0, 0), "Flanger");
    EXPECT_TRUE(engine.enabled);
    EXPECT_FLOAT_EQ(float(engine.sendLevel), 0.4f);
    EXPECT_FLOAT_EQ(float(engine.knobValue), 0.3f);
    EXPECT_TRUE(engine.sendMode);
    EXPECT_TRUE(engine.buttonState);
    EXPECT_DOUBLE_EQ(engine.extraParameterValue, 1.0);

    // Brake keeps its saved values, not its preset's full mix and 5 % knob.
    EXPECT_FALSE(r.isOn(0, 1, "Enable"));
    EXPECT_FLOAT_EQ(r.knob(0, 1, "Mix"), 0.2f);
    EXPECT_FLOAT_EQ(r.knob(0, 1, "ParamKnob"), 0.6f);
    engine = r.engineSlot(0, 1);
    EXPECT_EQ(r.engineEffect(0, 1), "Brake");
    EXPECT_FALSE(engine.enabled);
    EXPECT_FLOAT_EQ(float(engine.sendLevel), 0.2f);
    EXPECT_FLOAT_EQ(float(engine.knobValue), 0.6f);

    // A held button is not held after a start.
    EXPECT_FALSE(r.isOn(0, 2, "ParamButton"));
    EXPECT_FALSE(r.isOn(0, 2, "ParamButtonState"));
    EXPECT_FLOAT_EQ(r.knob(0, 2, "ExtraParameter"), 0.0f);

    // Repeat stays on, though its preset is off.
    EXPECT_TRUE(r.isOn(0, 3, "Enable"));
    EXPECT_TRUE(r.engineSlot(0, 3).enabled);

    // Reverse locks its controls again; the extra parameter is not saved.
    EXPECT_FALSE(r.editable(0, 4, "Mix"));
    EXPECT_TRUE(r.editable(0, 4, "ParamButton"));
    EXPECT_FLOAT_EQ(r.knob(0, 4, "ExtraParameter"), 0.0f);

    // The empty slots of the other deck start locked.
    EXPECT_EQ(r.engineEffect(1, 0), "");
    EXPECT_FALSE(r.editable(1, 0, "Enable"));
    EXPECT_FALSE(r.editable(1, 0, "ParamButton"));

    // The restore is over: the next choice brings its preset.
    r.chooseEffect(0, 1, "Brake");
    EXPECT_TRUE(r.isOn(0, 1, "Enable"));
    EXPECT_FLOAT_EQ(r.knob(0, 1, "Mix"), 1.0f);
    EXPECT_FLOAT_EQ(r.knob(0, 1, "ParamKnob"), 0.05f);
}

TEST(FxControlStartUpTest, TheFirstEffectChosenAfterAStartWithAnEmptySlotGetsItsPreset)
{
    EffectRackHarness r(1);
    r.chooseEffect(0, 0, "Brake");
    EXPECT_TRUE(r.isOn(0, 0, "Enable"));
    EXPECT_FLOAT_EQ(r.knob(0, 0, "Mix"), 1.0f);
    EXPECT_FLOAT_EQ(r.knob(0, 0, "ParamKnob"), 0.05f);
    EXPECT_TRUE(r.engineSlot(0, 0).enabled);
    EXPECT_DOUBLE_EQ(r.engineSlot(0, 0).sendLevel, 1.0);

    r.chooseEffect(0, 1, "Delay");
    EXPECT_TRUE(r.isOn(0, 1, "SendMode"));
    EXPECT_TRUE(r.engineSlot(0, 1).enabled);
}

TEST(FxControlStartUpTest, AChoiceMadeBeforeTheEngineIsCompleteIsTakenAsTheRestoredOne)
{
    EffectRackHarness r(1, false);
    r.chooseEffect(0, 0, "Brake");
    r.setKnob(0, 0, "Mix", 0.25f);
    EXPECT_FLOAT_EQ(r.knob(0, 0, "ParamKnob"), 0.0f) << "no preset without engine";
    EXPECT_TRUE(r.editable(0, 0, "Enable")) << "nor a lock";

    r.complete();
    EXPECT_EQ(r.engineEffect(0, 0), "Brake");
    EXPECT_FALSE(r.isOn(0, 0, "Enable"));
    EXPECT_FALSE(r.engineSlot(0, 0).enabled);
    EXPECT_FLOAT_EQ(r.knob(0, 0, "Mix"), 0.25f);
    EXPECT_DOUBLE_EQ(r.engineSlot(0, 0).sendLevel, 0.25);
    EXPECT_FLOAT_EQ(r.knob(0, 0, "ParamKnob"), 0.0f);
}

} // namespace FxControlStartUpTest_cpp

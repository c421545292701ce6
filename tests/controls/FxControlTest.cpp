// The effect slots on the real engine: what choosing each effect does to the slot's other
// controls and to the engine's rack, the empty choice, snapshot recall and ignored change
// types, the rack's clear trigger, and the engine's label and chain reports arriving as
// property values.
#include "foundation/translators/ChildListTranslator.h"
#include "tests/controls/support/EffectRackHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace FxControlTest_cpp {

using namespace controlstest;
using controls::kEffectCount;
using controls::kEffectNames;

constexpr int deck = 0;

// A fixture with a fresh two-deck harness for each test: the tests act on deck 0, and deck 1
// serves as the neighbour that must stay as it was.
class FxControlTest : public ::testing::Test
{
protected:
    /** Every value the preset sets, moved elsewhere, with effect index previous in place. */
    void disturb(int slot, int previous, bool enable, bool send)
    {
        // The effect has to come first: choosing it applies its own preset, which would overwrite
        // the values set below if they were written before it.
        r.chooseEffect(deck, slot, previous);
        r.setSwitch(deck, slot, "Enable", enable);
        // 0.3, 0.7 and 0.6 occur in no preset of the table further down (mixes are 0 or 1, knobs
        // 0, 0.05 or 0.5, extras 0 or 1), so a value left over from here cannot pass for a
        // preset's. A new preset row must keep clear of them.
        r.setKnob(deck, slot, "Mix", 0.3f);
        r.setSwitch(deck, slot, "SendMode", send);
        r.setKnob(deck, slot, "ParamKnob", 0.7f);
        r.setSwitch(deck, slot, "ParamButtonState", true);
        r.setKnob(deck, slot, "ExtraParameter", 0.6f);
    }

    EffectRackHarness r {2};
};

TEST_F(FxControlTest, TheSlotsAndTheirSavedPropertiesAreListedUnderTheRack)
{
    // Reads the names below a path from the translator of its "children" property. A translator of
    // another type gives an empty list, so the comparison fails instead of a null pointer being
    // followed.
    const auto children = [&](const std::string& path) {
        auto* list =
            dynamic_cast<ChildListTranslator*>(r.h.map->getProperty((path + "/children").c_str())->translator());
        return list != nullptr ? list->children() : QStringList();
    };
    const QStringList rack = children(controls::mixerPropertyPath(deck, "FXRack"));
    // Only the last five names are compared: the rack may list other properties before its slots,
    // but the slots must close the list in this order.
    EXPECT_EQ(rack.mid(rack.size() - 5), QStringList({"FX1", "FX2", "FX3", "FX4", "FX5"}));
    // What the engine state and the rack's preset files hold of a slot, in this order.
    EXPECT_EQ(children(controls::mixerPropertyPath(1, "FXRack/FX5")),
              QStringList({"Effect", "Enable", "Mix", "SendMode", "ParamKnob", "ParamButtonState", "ParamKnobValue",
                           "ParamKnobLabel", "ParamKnobToolTip", "ParamButtonLabel", "ParamButtonToolTip"}));

    QStringList names;
    for (const char* name : kEffectNames)
        names << name;
    EXPECT_EQ(r.effectList(deck, 0)->getQStringList(), names);
    EXPECT_EQ(r.effectIndex(deck, 0), 0);
    // The slot is still empty here, so all three knobs start at 0. The text is the value as a
    // percentage with two decimals, 1.0 giving "100.00 %".
    for (const char* knob : {"Mix", "ParamKnob", "ExtraParameter"}) {
        SCOPED_TRACE(knob);
        EXPECT_EQ(r.control(deck, 0, knob)->getText(), "0.00 %");
        r.setKnob(deck, 0, knob, 1.0f);
        EXPECT_EQ(r.control(deck, 0, knob)->getText(), "100.00 %");
    }
    EXPECT_EQ(r.control(deck, 0, "SendMode")->getText(), "Insert");
    EXPECT_EQ(r.control(deck, 0, "Chained")->getText(), "Not Chained");
}

// Uses a harness of its own instead of the fixture's, because the loop goes through four decks and
// the fixture has two.
TEST(FxControlEffectListTest, EveryDeckPutsEachEffectInTheEnginesRackFromItsSlots)
{
    EffectRackHarness r;
    for (int d = 0; d < 4; ++d) {
        // Each effect once per deck, each slot in turn.
        for (int e = 1; e < kEffectCount; ++e) {
            // Spreads the effects over the slots with a start shifted by deck: with five slots,
            // deck 1 puts effect 1 into slot 2 and effect 4 into slot 0. Effect 6 then lands on
            // slot 2 again, so replacing a loaded effect is covered as well as filling an empty
            // slot.
            const int s = (d + e) % r.slotCount;
            SCOPED_TRACE(testing::Message() << "deck " << d << " slot " << s << ": " << kEffectNames[size_t(e)]);
            r.chooseEffect(d, s, e);
            ASSERT_EQ(r.engineEffect(d, s), kEffectNames[size_t(e)]);
        }
        // Index 0 is the empty choice, which is why the loop above starts at 1. Here it has to
        // take the unit out of the engine's rack again.
        for (int s = 0; s < r.slotCount; ++s) {
            r.chooseEffect(d, s, 0);
            EXPECT_EQ(r.engineEffect(d, s), "");
        }
    }
}

// Runs each row of the table twice, from a slot with locked controls and from one with open ones,
// and compares both the slot's properties and the engine's copy with the row. Reverse and
// Compressor also get chosen over themselves this way.
TEST_F(FxControlTest, ChoosingAnEffectSetsItsPresetInTheSlotAndTheEngine)
{
    struct Preset
    {
        const char* effect;
        // Expected for Enable, Mix, SendMode and ParamKnob together. The button is left out
        // because it stays usable even where these four are locked.
        bool editable;
        bool enable;
        float mix;
        bool send;
        float knob;
        float extra;
    };
    // The rows that stand out: Delay and Reverb are send effects, Flanger starts with its extra
    // parameter at full, Dual-Filter with its knob in the middle, Brake fully mixed in, Repeat
    // switched off, and Reverse locks its controls.
    const Preset presets[] = {
        {"Delay", true, true, 0.0f, true, 0.0f, 0.0f},         {"Reverb", true, true, 0.0f, true, 0.0f, 0.0f},
        {"Flanger", true, true, 0.0f, false, 0.0f, 1.0f},      {"Phaser", true, true, 0.0f, false, 0.0f, 0.0f},
        {"Dual-Filter", true, true, 0.0f, false, 0.5f, 0.0f},  {"Distortion", true, true, 0.0f, false, 0.0f, 0.0f},
        {"Strobe", true, true, 0.0f, false, 0.0f, 0.0f},       {"Reverse", false, true, 0.0f, false, 0.0f, 0.0f},
        {"Beat-Reverse", true, true, 0.0f, false, 0.0f, 0.0f}, {"Brake", true, true, 1.0f, false, 0.05f, 0.0f},
        {"Repeat", true, false, 0.0f, false, 0.0f, 0.0f},      {"Resonator", true, true, 0.0f, false, 0.0f, 0.0f},
        {"Compressor", true, true, 0.0f, false, 0.0f, 0.0f},
    };
    const int slot = 1;
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.effect);
        // From a non-editable state (Reverse) and from an editable one (Compressor).
        for (const char* previous : {"Reverse", "Compressor"}) {
            SCOPED_TRACE(testing::Message() << "after " << previous);
            // Enable and SendMode are handed over as the opposite of the preset. Repeat, for
            // example, finds both on and must turn both off, so neither check can pass just
            // because the choice left the switch alone.
            disturb(slot, EffectRackHarness::indexOfEffect(previous), !p.enable, !p.send);
            ASSERT_GE(r.chooseEffect(deck, slot, p.effect), 1);

            EXPECT_EQ(r.isOn(deck, slot, "Enable"), p.enable);
            EXPECT_FLOAT_EQ(r.knob(deck, slot, "Mix"), p.mix);
            EXPECT_EQ(r.isOn(deck, slot, "SendMode"), p.send);
            EXPECT_FLOAT_EQ(r.knob(deck, slot, "ParamKnob"), p.knob);
            // The preset moves the knob's default along with its value: 0.5 for Dual-Filter, 0.05
            // for Brake, 0 for the rest.
            EXPECT_FLOAT_EQ(r.knobDefault(deck, slot, "ParamKnob"), p.knob);
            EXPECT_FALSE(r.isOn(deck, slot, "ParamButtonState"));
            EXPECT_FLOAT_EQ(r.knob(deck, slot, "ExtraParameter"), p.extra);
            for (const char* control : {"Enable", "Mix", "SendMode", "ParamKnob"})
                EXPECT_EQ(r.editable(deck, slot, control), p.editable) << control;
            EXPECT_TRUE(r.editable(deck, slot, "ParamButton"));

            const EffectsRack::EffectSlot engine = r.engineSlot(deck, slot);
            EXPECT_EQ(r.engineEffect(deck, slot), p.effect);
            EXPECT_EQ(engine.enabled, p.enable);
            EXPECT_FLOAT_EQ(float(engine.sendLevel), p.mix);
            EXPECT_EQ(engine.sendMode, p.send);
            EXPECT_FLOAT_EQ(float(engine.knobValue), p.knob);
            EXPECT_FLOAT_EQ(float(engine.extraParameterValue), p.extra);
            // The delay's button state goes out only through the shift button.
            EXPECT_EQ(engine.buttonState, std::string(p.effect) == "Delay");
        }
    }
    EXPECT_EQ(r.control(deck, slot, "Mix")->getText(), "0.00 %");
    r.chooseEffect(deck, slot, "Brake");
    EXPECT_EQ(r.control(deck, slot, "Mix")->getText(), "100.00 %");
    EXPECT_EQ(r.control(deck, slot, "ParamKnob")->getText(), "5.00 %");
}

TEST_F(FxControlTest, ChoosingTheSameEffectAgainGivesTheEngineAFreshUnitWithThePreset)
{
    r.chooseEffect(deck, 0, "Distortion");
    // Holding a reference keeps the first unit alive. Without it the new unit could be allocated
    // at the same address, and comparing the pointers would prove nothing.
    const zem::refptr<Effect> first = r.engineSlot(deck, 0).effect;
    r.setKnob(deck, 0, "Mix", 0.8f);
    r.chooseEffect(deck, 0, "Distortion");
    EXPECT_NE(r.engineSlot(deck, 0).effect.get(), first.get());
    EXPECT_FLOAT_EQ(r.knob(deck, 0, "Mix"), 0.0f);
    EXPECT_TRUE(r.engineSlot(deck, 0).enabled) << "the fresh unit is enabled again";
}

TEST_F(FxControlTest, ChoosingNoEffectEmptiesTheSlotAndLocksItsControls)
{
    r.chooseEffect(deck, 0, "Distortion");
    r.setKnob(deck, 0, "Mix", 0.5f);
    r.setKnob(deck, 0, "ParamKnob", 0.4f);
    r.setSwitch(deck, 0, "SendMode", true);
    // The label is there as soon as the effect is chosen, but the value text needs a rendered
    // block before it shows the knob's 0.4 as "40%".
    r.render(MixerHarness::block, deck, Tone {}); // the unit reports its knob's value text
    ASSERT_EQ(r.text(deck, 0, "ParamKnobLabel"), "Drive");
    // Remembered for the check after the empty choice, which clears the labels and tooltips but
    // leaves this text standing.
    const QString valueText = r.text(deck, 0, "ParamKnobValue");
    ASSERT_EQ(valueText, "40%");

    r.chooseEffect(deck, 0, 0);
    EXPECT_EQ(r.engineEffect(deck, 0), "");
    EXPECT_FALSE(r.isOn(deck, 0, "Enable"));
    EXPECT_FLOAT_EQ(r.knob(deck, 0, "Mix"), 0.0f);
    EXPECT_FALSE(r.isOn(deck, 0, "SendMode"));
    EXPECT_FLOAT_EQ(r.knob(deck, 0, "ParamKnob"), 0.0f);
    for (const char* control : {"Enable", "Mix", "SendMode", "ParamKnob", "ParamButton"})
        EXPECT_FALSE(r.editable(deck, 0, control)) << control;
    for (const char* text : {"ParamKnobLabel", "ParamKnobToolTip", "ParamButtonLabel", "ParamButtonToolTip"})
        EXPECT_EQ(r.text(deck, 0, text), "") << text;
    EXPECT_EQ(r.text(deck, 0, "ParamKnobValue"), valueText) << "kept";
    const EffectsRack::EffectSlot engine = r.engineSlot(deck, 0);
    EXPECT_FALSE(engine.enabled);
    EXPECT_DOUBLE_EQ(engine.sendLevel, 0.0);
    EXPECT_FALSE(engine.sendMode);
    EXPECT_DOUBLE_EQ(engine.knobValue, 0.0);

    // The lock belongs to the empty choice, not to the slot: the next effect opens all five
    // controls again.
    r.chooseEffect(deck, 0, "Phaser");
    for (const char* control : {"Enable", "Mix", "SendMode", "ParamKnob", "ParamButton"})
        EXPECT_TRUE(r.editable(deck, 0, control)) << control;
}

// Change type 4 marks the recall. The new effect is loaded and its preset's Enable applied, but
// the slot's other values stay: Mix remains 0.3 and not Brake's 1.0, ParamKnob 0.7 and not 0.05.
TEST_F(FxControlTest, ASnapshotRecallTakesOnlyThePresetsEnable)
{
    r.chooseEffect(deck, 0, "Reverb");
    // Switched off beforehand so that Brake's Enable, which is on, shows as a change made by the
    // recall.
    r.setSwitch(deck, 0, "Enable", false);
    r.setKnob(deck, 0, "Mix", 0.3f, 4);
    r.setSwitch(deck, 0, "SendMode", true);
    r.setKnob(deck, 0, "ParamKnob", 0.7f, 4);
    r.setSwitch(deck, 0, "ParamButtonState", true);
    r.setKnob(deck, 0, "ExtraParameter", 0.6f);

    r.chooseEffect(deck, 0, EffectRackHarness::indexOfEffect("Brake"), 4);
    EXPECT_EQ(r.engineEffect(deck, 0), "Brake");
    EXPECT_TRUE(r.isOn(deck, 0, "Enable"));
    EXPECT_TRUE(r.engineSlot(deck, 0).enabled);
    EXPECT_FLOAT_EQ(r.knob(deck, 0, "Mix"), 0.3f);
    EXPECT_TRUE(r.isOn(deck, 0, "SendMode"));
    EXPECT_FLOAT_EQ(r.knob(deck, 0, "ParamKnob"), 0.7f);
    // Still the default from Reverb's preset; a full choice of Brake would have made it 0.05.
    EXPECT_FLOAT_EQ(r.knobDefault(deck, 0, "ParamKnob"), 0.0f);
    EXPECT_TRUE(r.isOn(deck, 0, "ParamButtonState"));
    EXPECT_FLOAT_EQ(r.knob(deck, 0, "ExtraParameter"), 0.6f);

    // "Repeat" is off in its preset, recalled or not.
    r.chooseEffect(deck, 0, EffectRackHarness::indexOfEffect("Repeat"), 4);
    EXPECT_FALSE(r.isOn(deck, 0, "Enable"));
    EXPECT_FALSE(r.engineSlot(deck, 0).enabled);
}

TEST_F(FxControlTest, ChangesOfTypeFiveOrMoreDoNotReachTheEngine)
{
    r.chooseEffect(deck, 0, "Flanger");
    // A copy of the engine's slot, taken before the changes, so it keeps the Flanger preset's
    // values to compare with at the end.
    const EffectsRack::EffectSlot before = r.engineSlot(deck, 0);
    const zem::refptr<Effect> unit = before.effect;
    struct Change
    {
        const char* property;
        float value;
        unsigned changeType;
    };
    // Each value differs from what Flanger's preset left, for example Mix 0.9 against 0 and
    // ExtraParameter 0.2 against 1, so one that slipped through to the engine would show.
    const Change changes[] = {{"Effect", 1.0f, 5},          {"Enable", 0.0f, 5},    {"Mix", 0.9f, 6},
                              {"SendMode", 1.0f, 7},        {"ParamKnob", 0.9f, 8}, {"ExtraParameter", 0.2f, 5},
                              {"ParamButtonState", 1.0f, 6}};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.property);
        // setKnob serves for switches and the effect index here too, as they take plain numbers: 0
        // and 1 for a switch, the list position for the effect.
        r.setKnob(deck, 0, c.property, c.value, c.changeType);
        EXPECT_FLOAT_EQ(r.knob(deck, 0, c.property), c.value) << "the property took it";
    }
    const EffectsRack::EffectSlot after = r.engineSlot(deck, 0);
    EXPECT_EQ(after.effect.get(), unit.get());
    EXPECT_EQ(after.enabled, before.enabled);
    EXPECT_EQ(after.sendLevel, before.sendLevel);
    EXPECT_EQ(after.sendMode, before.sendMode);
    EXPECT_EQ(after.knobValue, before.knobValue);
    EXPECT_EQ(after.extraParameterValue, before.extraParameterValue);
    EXPECT_EQ(after.buttonState, before.buttonState);
    EXPECT_TRUE(r.editable(deck, 0, "Mix")) << "no preset of the last effect either";
}

TEST_F(FxControlTest, EachControlReachesTheEngineAsItMoves)
{
    // The knob values 0.25, 0.75 and 0.5 are exact in binary, so they can be compared as doubles
    // after passing through float; values such as 0.3 need the float comparison used elsewhere.
    r.chooseEffect(deck, 2, "Compressor");
    r.setSwitch(deck, 2, "Enable", false);
    EXPECT_FALSE(r.engineSlot(deck, 2).enabled);
    r.setKnob(deck, 2, "Mix", 0.25f);
    EXPECT_DOUBLE_EQ(r.engineSlot(deck, 2).sendLevel, 0.25);
    r.setSwitch(deck, 2, "SendMode", true);
    EXPECT_TRUE(r.engineSlot(deck, 2).sendMode);
    r.setKnob(deck, 2, "ParamKnob", 0.75f);
    EXPECT_DOUBLE_EQ(r.engineSlot(deck, 2).knobValue, 0.75);
    r.setKnob(deck, 2, "ExtraParameter", 0.5f);
    EXPECT_DOUBLE_EQ(r.engineSlot(deck, 2).extraParameterValue, 0.5);
    r.setSwitch(deck, 2, "ParamButtonState", true);
    EXPECT_TRUE(r.engineSlot(deck, 2).buttonState);
    r.setSwitch(deck, 2, "Enable", true);
    EXPECT_TRUE(r.engineSlot(deck, 2).enabled);

    // The other slots and the other deck's same slot heard nothing.
    EXPECT_DOUBLE_EQ(r.engineSlot(deck, 1).sendLevel, 0.0);
    EXPECT_DOUBLE_EQ(r.engineSlot(1, 2).knobValue, 0.0);
    EXPECT_EQ(r.engineEffect(1, 2), "");

    // The unit's own report of its extra parameter changes nothing.
    r.h.listener->setExtraParamValue(deck, 2, 0.9);
    EXPECT_FLOAT_EQ(r.knob(deck, 2, "ExtraParameter"), 0.5f);
}

TEST_F(FxControlTest, TheRacksClearTriggerEmptiesEverySlotOfItsDeckOnly)
{
    // Fills the slots with effects 1, 2, 3 and so on; starting at s alone would leave slot 0 with
    // the empty choice and nothing to clear.
    for (int s = 0; s < r.slotCount; ++s)
        r.chooseEffect(deck, s, 1 + s);
    // The witness on the other deck: its property and its engine unit must both survive the
    // clearing.
    r.chooseEffect(1, 0, "Flanger");
    r.clearRack(deck);
    for (int s = 0; s < r.slotCount; ++s) {
        SCOPED_TRACE(s);
        // Clearing has to act like the empty choice in every respect: the index goes to 0, the
        // engine's unit is gone and the controls are locked.
        EXPECT_EQ(r.effectIndex(deck, s), 0);
        EXPECT_EQ(r.engineEffect(deck, s), "");
        EXPECT_FALSE(r.editable(deck, s, "Enable"));
    }
    EXPECT_EQ(r.effectName(1, 0), "Flanger");
    EXPECT_EQ(r.engineEffect(1, 0), "Flanger");
}

TEST_F(FxControlTest, TheEnginesLabelReportsBecomeTheSlotsTexts)
{
    struct Labels
    {
        const char* effect;
        const char* knob;
        const char* knobTip;
        const char* button;
        const char* buttonTip;
    };
    // Each text differs from the others of its row, so a report written into the wrong
    // property shows.
    const Labels rows[] = {{"Delay", "FBK", "Feedback", "Tap", "Tap Tempo"},
                           {"Dual-Filter", "Freq", "Freq", "BPF", "Band Pass"},
                           {"Resonator", "Pitch", "Pitch", "S/L", "Short/Long"}};
    for (const Labels& row : rows) {
        SCOPED_TRACE(row.effect);
        r.chooseEffect(deck, 3, row.effect);
        // Read straight after the choice, with no block rendered: these four texts come with the
        // effect itself, unlike the knob's value text below.
        EXPECT_EQ(r.text(deck, 3, "ParamKnobLabel"), row.knob);
        EXPECT_EQ(r.text(deck, 3, "ParamKnobToolTip"), row.knobTip);
        EXPECT_EQ(r.text(deck, 3, "ParamButtonLabel"), row.button);
        EXPECT_EQ(r.text(deck, 3, "ParamButtonToolTip"), row.buttonTip);
    }
    // The knob's value text follows the knob once the audio side has applied it.
    r.chooseEffect(deck, 3, "Distortion");
    r.setKnob(deck, 3, "ParamKnob", 0.8f);
    r.render(MixerHarness::block, deck, Tone {});
    EXPECT_EQ(r.text(deck, 3, "ParamKnobValue"), "80%");
    EXPECT_EQ(r.text(deck, 2, "ParamKnobValue"), "");

    // Reports are written for their own deck and slot only, from UTF-8.
    const std::string french = "Fr\xc3\xa9quence";
    // Deck 1 and slot 4 hold no effect in this test, so the reports are made by hand and must be
    // written to an empty slot as well. The two bytes c3 a9 are one character in UTF-8; read as
    // Latin-1 they would become two and fail the comparison.
    r.h.listener->setParameterKnobLabel(1, 3, french);
    r.h.listener->setParameterKnobToolTip(deck, 4, "tip");
    r.h.listener->setParameterKnobValueLabel(deck, 4, "12 ms");
    r.h.listener->setParameterButtonLabel(deck, 4, "On!");
    r.h.listener->setParameterButtonToolTip(deck, 4, "Press");
    EXPECT_EQ(r.text(1, 3, "ParamKnobLabel"), QString::fromUtf8("Fr\xc3\xa9quence"));
    EXPECT_EQ(r.text(deck, 3, "ParamKnobLabel"), "Drive");
    EXPECT_EQ(r.text(deck, 4, "ParamKnobToolTip"), "tip");
    EXPECT_EQ(r.text(deck, 4, "ParamKnobValue"), "12 ms");
    EXPECT_EQ(r.text(deck, 4, "ParamButtonLabel"), "On!");
    EXPECT_EQ(r.text(deck, 4, "ParamButtonToolTip"), "Press");
    EXPECT_EQ(r.text(deck, 3, "ParamKnobToolTip"), "Drive");
    EXPECT_EQ(r.text(deck, 3, "ParamButtonLabel"), "Mode");
}

// A unit counts as chained when it is an insert effect following a send effect while the effects
// mode is on. The test takes away one condition at a time and watches the property follow the
// engine.
TEST_F(FxControlTest, ChainedFollowsTheRacksChainReports)
{
    r.mixer.setEffectsMode(true);
    r.chooseEffect(deck, 0, "Reverb");  // a send effect
    r.chooseEffect(deck, 1, "Flanger"); // an insert effect right after it: chained
    EXPECT_FALSE(r.isOn(deck, 0, "Chained"));
    EXPECT_TRUE(r.isOn(deck, 1, "Chained"));
    EXPECT_TRUE(r.engineRack(deck).isEffectChained(1));

    // Only slot 0 is touched, yet slot 1 must change: with Reverb inserted there is no send effect
    // before Flanger to be chained to.
    r.setSwitch(deck, 0, "SendMode", false);
    EXPECT_FALSE(r.isOn(deck, 1, "Chained"));
    r.setSwitch(deck, 0, "SendMode", true);
    EXPECT_TRUE(r.isOn(deck, 1, "Chained"));

    // Another deck's report for the same slot is not this slot's.
    r.h.listener->setPrefader(1, 1, true);
    // Being before the fader means not chained, so this report, if mistaken for deck 0's, would
    // have switched the property off.
    EXPECT_TRUE(r.isOn(deck, 1, "Chained"));

    r.mixer.setEffectsMode(false); // every unit before the fader again
    EXPECT_FALSE(r.isOn(deck, 1, "Chained"));
    EXPECT_FALSE(r.engineRack(deck).isEffectChained(1));
}

} // namespace FxControlTest_cpp

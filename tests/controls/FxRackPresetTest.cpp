// Effect rack presets with their slots, on the real engine rendered offline: a rack saved
// from one deck and loaded into another brings every slot's effect and values, and the
// engine plays them; the loaded values win over the presets an effect choice brings; the
// map keeps announcing other changes while a preset loads; a damaged preset changes
// nothing; the clear trigger empties the deck's slots and ends its bypass.
#include "tests/common/LogCapture.h"
#include "tests/controls/support/EffectRackHarness.h"
#include "tests/controls/support/FxRackSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <string>
#include <thread>
#include <vector>

namespace FxRackPresetTest_cpp {

using namespace controlstest;

// High enough for the dual filter's low pass to take most of it away.
const Tone presetTone {0.0, 0.1, 5000.0};
constexpr int presetSettleFrames = 8820;  // 0.2 s
constexpr int presetMeasureFrames = 4410; // 0.1 s

/** The listed values of one slot, as a preset carries them. */
struct SlotSetting
{
    const char* effect;
    bool enable;
    float mix;
    bool send;
    float knob;
    bool button;
};

// Three slots whose values all differ from what choosing their effects would set.
const SlotSetting lowPass {"Dual-Filter", true, 0.8f, false, 0.1f, true};
const SlotSetting quietReverb {"Reverb", false, 0.35f, false, 0.6f, false};
const SlotSetting heldBrake {"Brake", false, 0.3f, true, 0.7f, false};

class FxRackPresetTest : public ::testing::Test
{
protected:
    static void configure(EffectRackHarness& e, int d, int s, const SlotSetting& x)
    {
        ASSERT_GE(e.chooseEffect(d, s, x.effect), 0) << x.effect;
        e.setSwitch(d, s, "Enable", x.enable);
        e.setKnob(d, s, "Mix", x.mix);
        e.setSwitch(d, s, "SendMode", x.send);
        e.setKnob(d, s, "ParamKnob", x.knob);
        e.setSwitch(d, s, "ParamButtonState", x.button);
    }

    /** The slot's properties and the values the engine holds for it. */
    static void expectSlot(EffectRackHarness& e, int d, int s, const SlotSetting& x)
    {
        SCOPED_TRACE(testing::Message() << "deck " << d << " slot " << s << " " << x.effect);
        EXPECT_EQ(e.effectName(d, s), x.effect);
        EXPECT_EQ(e.isOn(d, s, "Enable"), x.enable);
        EXPECT_FLOAT_EQ(e.knob(d, s, "Mix"), x.mix);
        EXPECT_EQ(e.isOn(d, s, "SendMode"), x.send);
        EXPECT_FLOAT_EQ(e.knob(d, s, "ParamKnob"), x.knob);
        EXPECT_EQ(e.isOn(d, s, "ParamButtonState"), x.button);
        const EffectsRack::EffectSlot engine = e.engineSlot(d, s);
        EXPECT_EQ(e.engineEffect(d, s), x.effect);
        EXPECT_EQ(engine.enabled, x.enable);
        EXPECT_FLOAT_EQ(float(engine.sendLevel), x.mix);
        EXPECT_EQ(engine.sendMode, x.send);
        EXPECT_FLOAT_EQ(float(engine.knobValue), x.knob);
        EXPECT_EQ(engine.buttonState, x.button);
    }

    /** Deck 0's rack with the three slots above, saved to name. */
    QString savedRack(EffectRackHarness& e, const QString& name)
    {
        configure(e, 0, 0, lowPass);
        configure(e, 0, 1, quietReverb);
        configure(e, 0, 2, heldBrake);
        const QString file = folder.filePath(name);
        dynamic_cast<StringTranslator*>(e.rackProperty(0, "Save")->translator())->setString(file);
        return file;
    }

    static void load(EffectRackHarness& e, int d, const QString& file)
    {
        dynamic_cast<StringTranslator*>(e.rackProperty(d, "Load")->translator())->setString(file);
    }

    static double level(EffectRackHarness& e, int d)
    {
        return e.render(presetSettleFrames + presetMeasureFrames, d, presetTone).masterLevel(presetMeasureFrames);
    }

    QTemporaryDir folder;
};

TEST_F(FxRackPresetTest, ARackSavedFromOneDeckLoadsIntoAnotherAndTheEngineFollows)
{
    EffectRackHarness e;
    e.openLineInput(0);
    e.openLineInput(2);
    const double dry = level(e, 2);
    ASSERT_GT(dry, 0.05);

    const QString file = savedRack(e, "three slots.efx");
    const double filtered = level(e, 0);
    ASSERT_LT(filtered, 0.3 * dry) << "the saved rack filters the tone";

    load(e, 2, file);
    expectSlot(e, 2, 0, lowPass);
    expectSlot(e, 2, 1, quietReverb);
    expectSlot(e, 2, 2, heldBrake);
    for (int s = 3; s < e.slotCount; ++s)
        EXPECT_EQ(e.engineEffect(2, s), QString()) << s;
    EXPECT_NEAR(level(e, 2), filtered, 0.05 * filtered) << "deck 3 now sounds as deck 1";
    // The loaded texts come from the file and from the units the engine made.
    EXPECT_EQ(e.text(2, 0, "ParamKnobLabel"), e.text(0, 0, "ParamKnobLabel"));
    EXPECT_FALSE(e.text(2, 0, "ParamKnobLabel").isEmpty());

    // Bypassed, the same rack lets the tone through again.
    dynamic_cast<TwoStateTranslator*>(e.rackProperty(0, "BypassFX")->translator())->toggle(true);
    e.racks[0]->savePreset(file);
    load(e, 2, file);
    EXPECT_TRUE(e.engineSlot(2, 0).bypassed);
    EXPECT_NEAR(level(e, 2), dry, 0.05 * dry);
}

TEST_F(FxRackPresetTest, TheEngineTakesALoadedRackInOneStep)
{
    EffectRackHarness e;
    e.openLineInput(2);
    const double dry = level(e, 2);
    const QString file = savedRack(e, "rack.efx");

    /** Plays deck 3 while the rack's bypass loads, the last of its values: every slot has
        its loaded values by then. Twice, as the first block's idle tick readies the units
        the load made. */
    class MidLoad : public Property::Observer
    {
    public:
        explicit MidLoad(EffectRackHarness& e)
            : m_e(e)
        {
        }
        void stateChanged(Property*) override
        {
            if (!armed || heard >= 0.0)
                return;
            level(m_e, 2);
            heard = level(m_e, 2);
        }
        bool armed = false;
        double heard = -1.0;

    private:
        EffectRackHarness& m_e;
    };
    MidLoad midLoad(e);
    Property* bypass = e.rackProperty(2, "BypassFX");
    bypass->addObserver(&midLoad);
    midLoad.armed = true;
    load(e, 2, file);
    bypass->removeObserver(&midLoad);
    ASSERT_GE(midLoad.heard, 0.0) << "the bypass was loaded";
    EXPECT_NEAR(midLoad.heard, dry, 0.05 * dry) << "the engine still plays the rack as it was";
    EXPECT_LT(level(e, 2), 0.3 * dry) << "and then the loaded one";

    // A hold somebody else has taken stays theirs.
    auto* block = dynamic_cast<TwoStateTranslator*>(e.h.map->getProperty("/Engine/BlockEffectUpdates")->translator());
    e.clearRack(2);
    ASSERT_NEAR(level(e, 2), dry, 0.05 * dry);
    block->toggle(true);
    load(e, 2, file);
    EXPECT_TRUE(block->state());
    EXPECT_NEAR(level(e, 2), dry, 0.05 * dry) << "held: the engine plays the empty rack";
    block->toggle(false);
    expectSlot(e, 2, 0, lowPass);
    EXPECT_LT(level(e, 2), 0.3 * dry);
}

TEST_F(FxRackPresetTest, LoadedValuesWinOverTheValuesAnEffectChoiceBrings)
{
    struct Case
    {
        const char* name;
        const char* before; // the target slot's effect before the load; null: never chosen
    };
    const std::vector<Case> cases = {
        {"a slot that never held an effect", nullptr},
        {"a slot with another effect", "Delay"},
        {"a slot with the same effect", "Brake"},
        {"an emptied slot", ""},
    };
    for (const bool effectLast : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (effectLast ? ", the file names the effect last" : ""));
            EffectRackHarness e;
            const QString file = savedRack(e, "brake.efx");
            if (effectLast) {
                // Another writer may order a slot's values otherwise: the effect after them.
                QByteArray bytes = fileBytes(file);
                const int slot = bytes.indexOf("name=\"FX3\"");
                const int from = bytes.indexOf("<state name=\"Effect\"", slot);
                const int to = bytes.indexOf("</state>", from) + 8;
                const QByteArray effect = bytes.mid(from, to - from);
                bytes.remove(from, to - from);
                bytes.insert(bytes.indexOf("</node>", from), effect + "\n");
                ASSERT_EQ(readRackPreset(bytes).nodes.at(2).values.back().first, "Effect");
                ASSERT_TRUE(writeFileBytes(file, bytes));
            }
            if (c.before != nullptr) {
                // Chosen twice: the second choice brings the effect's own values.
                e.chooseEffect(1, 2, "Phaser");
                e.chooseEffect(1, 2, c.before);
            }
            load(e, 1, file);
            expectSlot(e, 1, 2, heldBrake);
            expectSlot(e, 1, 0, lowPass);
        }
    }
}

TEST_F(FxRackPresetTest, ChangesMadeOnOtherThreadsWhileAPresetLoadsAreHeard)
{
    EffectRackHarness e;
    const QString file = savedRack(e, "rack.efx");

    /** While the first slot's effect loads, a controller moves deck 2's high band. */
    class Controller : public Property::Observer
    {
    public:
        explicit Controller(EffectRackHarness& e)
            : m_e(e)
        {
        }
        void stateChanged(Property*) override
        {
            if (!armed || m_moved)
                return;
            m_moved = true;
            std::thread worker([this] { m_e.mixer.setKnob(1, "EqHigh", 0.25f); });
            worker.join();
        }

    private:
        EffectRackHarness& m_e;
        bool m_moved = false;

    public:
        bool armed = false;
    };
    Controller controller(e);
    Property* effect = e.slotProperty(3, 0, "Effect");
    effect->addObserver(&controller);
    controller.armed = true;
    ASSERT_EQ(e.mixer.channel(1).getEqualizer().getHighGain(), 0.0);
    load(e, 3, file);
    effect->removeObserver(&controller);
    expectSlot(e, 3, 0, lowPass);
    // -26 dB at 0, 0 dB at 0.5: the channel heard the knob while the preset loaded.
    EXPECT_NEAR(e.mixer.channel(1).getEqualizer().getHighGain(), -13.0, 0.01);
}

TEST_F(FxRackPresetTest, ALoadWrittenOnAnotherThreadKeepsTheLoadedValues)
{
    EffectRackHarness e;
    const QString file = savedRack(e, "rack.efx");
    e.chooseEffect(2, 2, "Phaser");
    e.chooseEffect(2, 2, "Delay");
    std::thread controller([&] { load(e, 2, file); });
    controller.join();
    QCoreApplication::processEvents();
    e.idle();
    expectSlot(e, 2, 0, lowPass);
    expectSlot(e, 2, 2, heldBrake);
}

TEST_F(FxRackPresetTest, ADamagedSlotValueRefusesTheWholePreset)
{
    EffectRackHarness e;
    const QString file = savedRack(e, "good.efx");
    const QByteArray good = fileBytes(file);
    const int thirdSlot = good.indexOf("name=\"FX3\"");
    ASSERT_GT(thirdSlot, 0);
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"the last slot's mix cut short",
         withValueElement(good, "Mix", "<state name=\"Mix\" type=\"0\" size=\"8\"><![CDATA[AAAAAAAAAAA=]]></state>",
                          thirdSlot)},
        {"an effect the slots do not offer",
         withValueElement(good, "Effect",
                          stateElement("Effect", StringListTranslator::createInitialState(1, 0, ",Feedback")),
                          thirdSlot)},
        {"an effect entry outside its list",
         withValueElement(good, "Effect",
                          stateElement("Effect", StringListTranslator::createInitialState(5, 0, ",Delay")), thirdSlot)},
        {"the mix as a switch",
         withValueElement(good, "Mix",
                          stateElement("Mix", TwoStateTranslator::createInitialState(true, true, "Off", "On")),
                          thirdSlot)},
    };
    // Deck 2's rack as it stands.
    const SlotSetting own {"Strobe", true, 0.4f, false, 0.2f, false};
    configure(e, 1, 0, own);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString damaged = folder.filePath("damaged.efx");
        ASSERT_TRUE(writeFileBytes(damaged, c.bytes));
        LogCapture log;
        load(e, 1, damaged);
        ASSERT_EQ(log.messages().size(), 1) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.messages()[0].contains(damaged)) << log.messages()[0].toStdString();
        expectSlot(e, 1, 0, own);
        EXPECT_EQ(e.effectName(1, 2), QString());
        EXPECT_EQ(e.engineEffect(1, 2), QString());
    }
}

TEST_F(FxRackPresetTest, ClearEmptiesEverySlotOfItsDeckAndEndsItsBypass)
{
    EffectRackHarness e;
    savedRack(e, "rack.efx");
    configure(e, 1, 0, lowPass);
    dynamic_cast<TwoStateTranslator*>(e.rackProperty(0, "BypassFX")->translator())->toggle(true);
    e.clearRack(0);
    EXPECT_FALSE(dynamic_cast<TwoStateTranslator*>(e.rackProperty(0, "BypassFX")->translator())->state());
    for (int s = 0; s < e.slotCount; ++s) {
        EXPECT_EQ(e.effectIndex(0, s), 0) << s;
        EXPECT_EQ(e.engineEffect(0, s), QString()) << s;
        EXPECT_FALSE(e.engineSlot(0, s).bypassed) << s;
    }
    expectSlot(e, 1, 0, lowPass);
}

} // namespace FxRackPresetTest_cpp

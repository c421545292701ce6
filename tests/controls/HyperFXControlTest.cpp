// The one-knob effect control through its properties, on the real engine: the slots it
// plays are the slot controls' properties, registered here without their controls, so
// every write the touch makes is read back from them (values, and the order in which
// they arrive). The choice of slot, the touch profile of every effect, the touch's
// press and release, the knobs while held, and a touch that outlives its choice.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "tests/controls/support/HyperFXHarness.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace HyperFXControlTest_cpp {

using namespace controlstest;
using Lines = std::vector<std::string>;

// The slot most tests play: deck 2's third slot, entry "Deck 2 FX 3".
constexpr int deck = 1;
constexpr int fx = 2;

// A slot's values before the touch.
constexpr float mixBefore = 0.2f;
constexpr float knobBefore = 0.3f;
constexpr float extraBefore = 0.4f;

TEST(HyperFXControlTest, TheFourPropertiesStartAtTheirRestartValues)
{
    HyperFXHarness x;
    EXPECT_FLOAT_EQ(x.param()->value(), 0.5f);
    EXPECT_EQ(x.param()->string(), "20.5 s");
    EXPECT_FLOAT_EQ(x.mix()->value(), 0.5f);
    EXPECT_EQ(x.mix()->string(), "20.5 s");
    x.moveParam(1.0f);
    EXPECT_EQ(x.param()->string(), "40.0 s");
    x.moveMix(0.0f);
    EXPECT_EQ(x.mix()->string(), "1.0 s");

    const QStringList entries = x.choice()->getQStringList();
    ASSERT_EQ(entries.size(), 17);
    EXPECT_EQ(entries[0], "No");
    EXPECT_EQ(entries[1], "Deck 1 FX 1");
    EXPECT_EQ(entries[7], "Deck 2 FX 3");
    EXPECT_EQ(entries[16], "Deck 4 FX 4");
    EXPECT_EQ(x.choice()->currentIdx(), 0);
    EXPECT_FALSE(x.touch()->state());
    EXPECT_NE(dynamic_cast<ActionHoldTranslator*>(x.touch()), nullptr) << "held, not latched";
    EXPECT_TRUE(x.log.lines().empty()) << "the start-up round touches no slot";
}

TEST(HyperFXControlTest, EveryStartBeginsWithNoSlotChosenAndTheKnobsInTheMiddle)
{
    enginetest::TestFolder folder;
    const QString file = folder.path() + "/PellorEngineState.xml";
    {
        HyperFXHarness x;
        x.choose(deck, fx);
        x.moveParam(0.9f);
        x.moveMix(0.1f);
        zem::refptr<StateSerializer> writer(new StateSerializer(x.h.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("\"HyperFX\"") && text.contains("\"HyperFXControlFX\"")) << "the choice is listed";
    EXPECT_FALSE(text.contains("HyperFXControlParam") || text.contains("HyperFXControlMix")
                 || text.contains("HyperFXControlTouch"));

    zem::refptr<StateDeSerializer> reader;
    HyperFXHarness x(4, true, [&](StateMap* map) {
        reader = new StateDeSerializer(file, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });
    EXPECT_EQ(x.choice()->currentIdx(), 0) << "\"No\", whatever was saved";
    EXPECT_FLOAT_EQ(x.param()->value(), 0.5f);
    EXPECT_FLOAT_EQ(x.mix()->value(), 0.5f);
    EXPECT_EQ(x.mix()->string(), "20.5 s");

    // Nothing chosen: a touch plays no slot.
    x.prepareSlot(deck, fx, "Delay", mixBefore, knobBefore, extraBefore);
    x.log.clear();
    x.press();
    x.moveParam(0.7f);
    x.release();
    EXPECT_EQ(x.log.lines(), Lines {});
}

TEST(HyperFXControlTest, EachEntryChoosesItsDeckAndSlot)
{
    struct Entry
    {
        int entry;
        int deck;
        int slot;
    };
    const Entry entries[] = {{1, 0, 0}, {4, 0, 3}, {5, 1, 0}, {7, 1, 2}, {12, 2, 3}, {13, 3, 0}, {16, 3, 3}};
    HyperFXHarness x;
    for (int d = 0; d < 4; ++d)
        for (int s = 0; s < 4; ++s)
            x.prepareSlot(d, s, "Delay", mixBefore, knobBefore, extraBefore);
    for (const Entry& e : entries) {
        SCOPED_TRACE(testing::Message() << "entry " << e.entry);
        x.choose(e.entry);
        x.log.clear();
        x.press();
        const std::string slot = std::to_string(e.deck + 1) + "." + std::to_string(e.slot + 1);
        EXPECT_EQ(x.log.lines(), Lines {slot + " Enable=1"}) << "only the chosen slot is switched on";
        x.release();
        EXPECT_FALSE(x.slotOn(e.deck, e.slot, "Enable"));
    }
}

// What a touch does to a slot holding an effect: the slot starts off, at mix 0.2, knob
// 0.3 and extra 0.4; while held the knob goes to 0.7 and the mix knob to 0.8.
struct Profile
{
    const char* effect;
    bool switchedOn;                    // the press switches the slot on
    bool shiftHeld;                     // the press holds the shift button
    float mixPressed;                   // the slot's mix after the press
    float knobHeld, mixHeld, extraHeld; // after the knobs moved
    float extraReleased;                // after the release (mix and knob are always back)
};

const Profile profiles[] = {
    {"Delay", true, false, mixBefore, 0.7f, 0.8f, extraBefore, extraBefore},
    {"Strobe", true, false, mixBefore, 0.7f, 0.8f, extraBefore, extraBefore},
    {"Resonator", true, false, mixBefore, 0.7f, 0.8f, extraBefore, extraBefore},
    {"Reverb", true, false, mixBefore, 0.7f, 0.8f, extraBefore, extraBefore},
    {"Beat-Reverse", true, false, mixBefore, 0.7f, 0.8f, extraBefore, extraBefore},
    {"Repeat", true, false, mixBefore, 0.7f, 0.8f, extraBefore, extraBefore},
    {"Phaser", true, false, 1.0f, 0.7f, 1.0f, 0.8f, 0.0f},
    {"Flanger", true, false, 1.0f, 0.7f, 1.0f, 0.8f, 1.0f},
    {"Distortion", true, false, 1.0f, 0.8f, 1.0f, 0.7f, 0.0f},
    {"Compressor", true, false, 1.0f, 0.7f, 1.0f, extraBefore, extraBefore},
    {"Dual-Filter", true, false, 1.0f, 0.7f, 1.0f, 0.8f, 0.0f},
    {"Reverse", false, true, mixBefore, knobBefore, mixBefore, extraBefore, extraBefore},
    {"Brake", false, true, mixBefore, knobBefore, mixBefore, extraBefore, extraBefore},
    // No effect the touch knows: nothing happens at all.
    {"", false, false, mixBefore, knobBefore, mixBefore, extraBefore, extraBefore},
    {"Re-Order", false, false, mixBefore, knobBefore, mixBefore, extraBefore, extraBefore},
    {"delay", false, false, mixBefore, knobBefore, mixBefore, extraBefore, extraBefore},
};

TEST(HyperFXControlTest, EachEffectIsPlayedAsItsProfileSaysAndPutBackAtTheRelease)
{
    HyperFXHarness x;
    x.choose(deck, fx);
    for (const Profile& p : profiles) {
        SCOPED_TRACE(testing::Message() << "effect \"" << p.effect << "\"");
        x.prepareSlot(deck, fx, p.effect, mixBefore, knobBefore, extraBefore);
        x.moveParam(0.5f);
        x.moveMix(0.5f);

        x.press();
        EXPECT_EQ(x.slotOn(deck, fx, "Enable"), p.switchedOn);
        EXPECT_EQ(x.slotOn(deck, fx, "ParamButtonShift"), p.shiftHeld);
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "Mix"), p.mixPressed);
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "ParamKnob"), knobBefore) << "the press sends no knob";

        x.moveParam(0.7f);
        x.moveMix(0.8f);
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "ParamKnob"), p.knobHeld);
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "Mix"), p.mixHeld);
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "ExtraParameter"), p.extraHeld);

        x.release();
        EXPECT_FALSE(x.slotOn(deck, fx, "Enable"));
        EXPECT_FALSE(x.slotOn(deck, fx, "ParamButtonShift"));
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "Mix"), mixBefore);
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "ParamKnob"), knobBefore);
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "ExtraParameter"), p.extraReleased);
    }
}

TEST(HyperFXControlTest, PressAndReleaseWriteTheSlotInTheirOrder)
{
    struct Steps
    {
        const char* effect;
        Lines pressed;
        Lines released;
    };
    const Steps steps[] = {
        {"Delay", {"2.3 Enable=1"}, {"2.3 Mix=0.2", "2.3 ParamKnob=0.3", "2.3 Enable=0"}},
        {"Flanger",
         {"2.3 Mix=1", "2.3 Enable=1"},
         {"2.3 ExtraParameter=1", "2.3 Mix=0.2", "2.3 ParamKnob=0.3", "2.3 Enable=0"}},
        // The filter's extra parameter is rested before and after mix and knob come back.
        {"Dual-Filter",
         {"2.3 Mix=1", "2.3 Enable=1"},
         {"2.3 ExtraParameter=0", "2.3 Mix=0.2", "2.3 ParamKnob=0.3", "2.3 ExtraParameter=0", "2.3 Enable=0"}},
        {"Brake", {"2.3 ParamButtonShift=1"}, {"2.3 ParamButtonShift=0"}},
    };
    HyperFXHarness x;
    x.choose(deck, fx);
    for (const Steps& s : steps) {
        SCOPED_TRACE(s.effect);
        x.prepareSlot(deck, fx, s.effect, mixBefore, knobBefore, extraBefore);
        x.log.clear();
        x.press();
        EXPECT_EQ(x.log.lines(), s.pressed);
        x.log.clear();
        x.release();
        EXPECT_EQ(x.log.lines(), s.released);
    }
}

TEST(HyperFXControlTest, ASlotAlreadyOnIsLeftOnAndStillPutBack)
{
    HyperFXHarness x;
    x.choose(deck, fx);
    for (const char* effect : {"Delay", "Flanger", "Brake"}) {
        SCOPED_TRACE(effect);
        x.prepareSlot(deck, fx, effect, mixBefore, knobBefore, extraBefore);
        x.setSlot(deck, fx, "Enable", 1.0f);
        x.log.clear();
        x.press();
        x.moveParam(0.9f);
        x.release();
        for (const std::string& line : x.log.lines())
            EXPECT_EQ(line.find("Enable"), std::string::npos) << line;
        EXPECT_TRUE(x.slotOn(deck, fx, "Enable"));
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "Mix"), mixBefore);
        EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "ParamKnob"), knobBefore);
    }
}

TEST(HyperFXControlTest, OnlyKnobMovesMadeWhileHeldAreForwarded)
{
    HyperFXHarness x;
    x.prepareSlot(deck, fx, "Delay", mixBefore, knobBefore, extraBefore);
    x.choose(deck, fx);
    x.log.clear();
    x.moveParam(0.9f);
    x.moveMix(0.9f);
    EXPECT_EQ(x.log.lines(), Lines {}) << "not held";
    x.press();
    EXPECT_EQ(x.log.lines(), Lines {"2.3 Enable=1"}) << "the knobs' current values are not sent";
    x.log.clear();
    x.moveParam(0.6f, 4); // a snapshot's recall is a value like any other
    x.moveMix(0.5f);
    x.moveParam(0.1f, 5); // a change of how the knob is shown is not
    EXPECT_EQ(x.log.lines(), (Lines {"2.3 ParamKnob=0.6", "2.3 Mix=0.5"}));
    x.release();
    x.log.clear();
    x.moveParam(0.2f);
    x.moveMix(0.2f);
    EXPECT_EQ(x.log.lines(), Lines {}) << "released";
}

TEST(HyperFXControlTest, NoChoiceOrAnEmptySlotOrAStrayTouchPlaysNothing)
{
    HyperFXHarness x;
    for (int d = 0; d < 4; ++d)
        for (int s = 0; s < 4; ++s)
            if (d != deck || s != fx)
                x.prepareSlot(d, s, "Delay", mixBefore, knobBefore, extraBefore);
    x.prepareSlot(deck, fx, "", mixBefore, knobBefore, extraBefore);
    struct Case
    {
        const char* what;
        int entry;
    };
    for (const Case& c : {Case {"\"No\"", 0}, Case {"a slot without effect", 4 * deck + fx + 1}}) {
        SCOPED_TRACE(c.what);
        x.choose(c.entry);
        x.log.clear();
        x.press();
        x.moveParam(0.9f);
        x.moveMix(0.9f);
        x.release();
        EXPECT_EQ(x.log.lines(), Lines {});
    }

    // A release with nothing held, and a touch the change-type filter drops.
    x.choose(1);
    x.log.clear();
    x.release();
    x.touch()->setValue(1.0f, 0, 5);
    x.moveParam(0.5f);
    EXPECT_EQ(x.log.lines(), Lines {});
}

TEST(HyperFXControlTest, ASecondPressWhileHeldChangesNothing)
{
    HyperFXHarness x;
    x.prepareSlot(deck, fx, "Delay", mixBefore, knobBefore, extraBefore);
    x.choose(deck, fx);
    x.press();
    x.moveMix(0.9f);
    x.log.clear();
    // A controller that reports the press twice: the first press's saved values stay.
    x.touch()->setValue(1.0f, 0, 0);
    EXPECT_EQ(x.log.lines(), Lines {});
    x.release();
    EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "Mix"), mixBefore);
    EXPECT_FALSE(x.slotOn(deck, fx, "Enable"));
    x.log.clear();
    x.release();
    EXPECT_EQ(x.log.lines(), Lines {}) << "a second release";
}

// The touch holds the slot it pressed, whatever is chosen while it is held.
struct MidTouchChoice
{
    const char* what;
    int entry; // chosen while held
};

const MidTouchChoice midTouchChoices[] = {
    {"another slot with an effect", 4 * 3 + 0 + 1},
    {"\"No\"", 0},
    {"a slot without effect", 4 * 0 + 1 + 1},
};

TEST(HyperFXControlTest, ATouchPlaysAndReleasesTheSlotItPressedWhateverIsChosenMeanwhile)
{
    for (const MidTouchChoice& c : midTouchChoices) {
        SCOPED_TRACE(c.what);
        HyperFXHarness x;
        x.prepareSlot(deck, fx, "Delay", mixBefore, knobBefore, extraBefore);
        x.prepareSlot(3, 0, "Flanger", 0.6f, 0.5f, 0.1f);
        x.prepareSlot(0, 1, "", 0.0f, 0.0f, 0.0f);
        x.choose(deck, fx);
        x.press();
        x.choose(c.entry);
        x.log.clear();
        x.moveParam(0.7f);
        x.moveMix(0.8f);
        EXPECT_EQ(x.log.lines(), (Lines {"2.3 ParamKnob=0.7", "2.3 Mix=0.8"})) << "the knobs drive the touched slot";
        x.log.clear();
        x.release();
        EXPECT_EQ(x.log.lines(), (Lines {"2.3 Mix=0.2", "2.3 ParamKnob=0.3", "2.3 Enable=0"}))
            << "the touched slot is put back, and no other slot is written";
        EXPECT_FALSE(x.touch()->state());

        // The next touch plays what is chosen now.
        x.log.clear();
        x.press();
        x.release();
        if (c.entry == 4 * 3 + 0 + 1) {
            EXPECT_EQ(x.log.lines(),
                      (Lines {"4.1 Mix=1", "4.1 Enable=1", "4.1 ExtraParameter=1", "4.1 Mix=0.6", "4.1 ParamKnob=0.5",
                              "4.1 Enable=0"}));
        } else {
            EXPECT_EQ(x.log.lines(), Lines {});
        }
    }
}

TEST(HyperFXControlTest, AShiftTouchLetsGoOfTheSlotItHeldWhenAnotherIsChosen)
{
    HyperFXHarness x;
    x.prepareSlot(deck, fx, "Reverse", mixBefore, knobBefore, extraBefore);
    x.prepareSlot(0, 0, "Brake", mixBefore, knobBefore, extraBefore);
    x.choose(deck, fx);
    x.press();
    EXPECT_TRUE(x.slotOn(deck, fx, "ParamButtonShift"));
    x.choose(0, 0);
    x.log.clear();
    x.release();
    EXPECT_EQ(x.log.lines(), Lines {"2.3 ParamButtonShift=0"});
}

TEST(HyperFXControlTest, ANewEffectUnderATouchTakesOverAtTheNextPress)
{
    HyperFXHarness x;
    x.choose(deck, fx);

    // A shift touch stays one until its release, so the shift button is let go.
    x.prepareSlot(deck, fx, "Reverse", mixBefore, knobBefore, extraBefore);
    x.press();
    x.setEffect(deck, fx, "Delay");
    x.log.clear();
    x.moveParam(0.7f);
    x.moveMix(0.8f);
    EXPECT_EQ(x.log.lines(), Lines {}) << "still played through the shift button";
    x.release();
    EXPECT_EQ(x.log.lines(), Lines {"2.3 ParamButtonShift=0"});

    // The next touch plays the new effect.
    x.log.clear();
    x.press();
    x.moveMix(0.8f);
    EXPECT_EQ(x.log.lines(), (Lines {"2.3 Enable=1", "2.3 Mix=0.8"}));
    // Its effect changes too: the mix knob still drives what the touch began with, and
    // the release puts that back.
    x.setEffect(deck, fx, "Flanger");
    x.log.clear();
    x.moveMix(0.6f);
    x.release();
    EXPECT_EQ(x.log.lines(), (Lines {"2.3 Mix=0.6", "2.3 Mix=0.2", "2.3 ParamKnob=0.3", "2.3 Enable=0"}));

    // An effect change the filter drops leaves the profile as it was.
    auto* list = dynamic_cast<StringListTranslator*>(x.slot(deck, fx, "Effect")->translator());
    list->setValue(0.0f, 0, 5);
    ASSERT_EQ(list->string(), "");
    x.log.clear();
    x.press();
    EXPECT_EQ(x.log.lines(), (Lines {"2.3 Mix=1", "2.3 Enable=1"})) << "still the flanger's profile";
    x.release();
}

TEST(HyperFXControlTest, NothingIsHeardBeforeTheEngineAndTheFirstRoundClassifiesEverySlot)
{
    HyperFXHarness x(4, false);
    for (int d = 0; d < 4; ++d)
        for (int s = 0; s < 4; ++s)
            x.prepareSlot(d, s, d == deck && s == fx ? "Phaser" : "Delay", mixBefore, knobBefore, extraBefore);
    x.choose(deck, fx);
    x.log.clear();
    x.press();
    x.moveMix(0.9f);
    x.release();
    EXPECT_EQ(x.log.lines(), Lines {}) << "no render device yet";

    x.h.attachDevice();
    x.log.clear();
    x.press();
    x.release();
    EXPECT_EQ(x.log.lines(), Lines {}) << "the device alone: neither the choice nor the slots were heard";

    x.h.map->updateObservers();
    x.log.clear();
    x.press();
    x.moveMix(0.9f);
    x.release();
    EXPECT_EQ(x.log.lines(),
              (Lines {"2.3 Mix=1", "2.3 Enable=1", "2.3 ExtraParameter=0.9", "2.3 ExtraParameter=0", "2.3 Mix=0.2",
                      "2.3 ParamKnob=0.3", "2.3 Enable=0"}));
}

TEST(HyperFXControlTest, SlotsARackLacksCannotBePlayedUntilTheyExist)
{
    // Racks of three slots: every deck's fourth slot exists only as the unset properties
    // the control's look-up created.
    HyperFXHarness x(3);
    ASSERT_TRUE(x.h.map->propertyExists(controls::fxSlotPropertyPath(2, 3, "Effect").c_str()));
    EXPECT_EQ(x.slot(2, 3, "Effect")->translator(), nullptr);
    x.choose(2, 3);
    x.press();
    x.moveParam(0.9f);
    x.release();
    EXPECT_EQ(x.log.lines(), Lines {});

    // A slot registered later is classified when its effect arrives.
    registerHyperFxSlot(x.h.map.get(), 2, 3);
    x.prepareSlot(2, 3, "Compressor", mixBefore, knobBefore, extraBefore);
    x.press();
    EXPECT_FLOAT_EQ(x.slotValue(2, 3, "Mix"), 1.0f);
    EXPECT_TRUE(x.slotOn(2, 3, "Enable"));
    x.release();
    EXPECT_FLOAT_EQ(x.slotValue(2, 3, "Mix"), mixBefore);
    EXPECT_FALSE(x.slotOn(2, 3, "Enable"));
}

TEST(HyperFXControlTest, AGoneControlLeavesItsPropertiesAndHearsNothingMore)
{
    HyperFXHarness x;
    x.prepareSlot(deck, fx, "Delay", mixBefore, knobBefore, extraBefore);
    x.control = nullptr;
    EXPECT_FALSE(x.h.map->propertyExists("/Engine/HyperFX/HyperFXControlTouch"));
    // Changes of the slots it observed, and engine reports, reach no control any more.
    x.setEffect(deck, fx, "Flanger");
    x.h.listener->setExtraParamValue(deck, fx, 0.5);
    x.h.render(DeckControlHarness::block);
    EXPECT_EQ(x.slotValue(deck, fx, "Mix"), mixBefore);
}

TEST(HyperFXControlTest, ATouchFromAControllerThreadWhileTheKnobsMoveOnTheGuiThread)
{
    HyperFXHarness x;
    x.prepareSlot(deck, fx, "Flanger", mixBefore, knobBefore, extraBefore);
    x.choose(deck, fx);
    std::atomic<bool> done {false};
    // The controller's worker thread presses and releases; the GUI moves both knobs.
    std::thread controller([&] {
        for (int i = 0; i < 200; ++i) {
            x.press();
            x.release();
        }
        done = true;
    });
    for (int i = 0; !done; ++i) {
        x.moveParam(float(i % 10) / 10.0f);
        x.moveMix(float(i % 7) / 7.0f);
    }
    controller.join();
    // Press and release came from one thread: every touch switched the slot on and off.
    EXPECT_FALSE(x.slotOn(deck, fx, "Enable"));
    EXPECT_FALSE(x.touch()->state());
    // The knobs may have landed after a release; the next touch puts the slot back whole.
    x.setSlot(deck, fx, "Mix", mixBefore);
    x.setSlot(deck, fx, "ParamKnob", knobBefore);
    x.press();
    x.moveParam(0.9f);
    x.release();
    EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "Mix"), mixBefore);
    EXPECT_FLOAT_EQ(x.slotValue(deck, fx, "ParamKnob"), knobBefore);
}

} // namespace HyperFXControlTest_cpp

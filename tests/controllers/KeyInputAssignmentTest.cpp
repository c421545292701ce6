// The key input assignment: which key events reach it, what each interaction
// does to a real destination property, holds that outlive a deck switch, the
// labels it writes on tell-expression destinations, and its "KeyAssignment"
// mapping-file element read from and written to small XML texts.
#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/KeyInputAssignmentTranslator.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "tests/controllers/support/AssignmentRig.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace KeyInputAssignmentTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::TestControllerDevice;
using Key = KeyInputAssignment;

// Each test puts a destination state in place, builds a real KeyInputAssignment on it, feeds key
// events through keyPressEvent and reads the outcome from the destination's translator. The
// assignment's settings live in a record property under /Engine/Device0, so the number given to an
// assignment decides which record it edits, and tests that build several use a new number for
// each. The fixture owns the rig and the keyboard device that the assignments point to, so
// assignments have to be gone before it is. The XML tests extend the same fixture with one
// document for reading and one for writing, and compare attributes as sorted maps.
constexpr const char* kLevel = "/Engine/Mixer/Level";
constexpr const char* kSwitch = "/Engine/Mixer/Switch";
// %1 takes the deck number: arg(3) gives /Engine/Deck3/Deck/Play. The rig's deck helpers receive
// the pattern unfilled, while an assignment needs a filled path.
constexpr const char* kDeckPlay = "/Engine/Deck%1/Deck/Play";
constexpr const char* kDeckGain = "/Engine/Deck%1/Deck/Gain";
constexpr int kKeyA = Qt::Key_A;
// Scan code that press() and release() send together with kKeyA. It also serves as an assigned key
// in some cases, because key codes and scan codes share one field and useScanCode decides which of
// the two it is compared with.
constexpr int kScanA = 38;

using Attributes = std::map<QString, QString>;

// Copies the attributes into a sorted map, so two elements compare equal whatever order the DOM
// lists their attributes in.
Attributes attributesOf(const QDomElement& element)
{
    Attributes result;
    const QDomNamedNodeMap all = element.attributes();
    for (int i = 0; i < all.count(); ++i)
        result[all.item(i).nodeName()] = all.item(i).nodeValue();
    return result;
}

// Name and required state of one condition, held by value so that an expected list can be written
// inline and compared with the assignment's live list.
struct Pair
{
    QString name;
    QString state;
    // Comparing two vectors of Pair with EXPECT_EQ relies on this operator.
    bool operator==(const Pair& o) const { return name == o.name && state == o.state; }
};

// Found by GoogleTest when a comparison fails, so the message shows Shift=Pressed instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Pair& p)
{
    return os << p.name.toStdString() << "=" << p.state.toStdString();
}

// Keeps the list's order, which matters because both the label text and the written XML follow it.
std::vector<Pair> conditionsOf(Key& assignment)
{
    std::vector<Pair> result;
    for (AssignmentCondition* c : *assignment.getConditionList())
        result.push_back({c->getName(), c->getValidState()});
    return result;
}

// Fixture with one rig and one keyboard as device 0. The device number has to agree with the 0
// passed in make() and with the path built in record().
class KeyAssignment : public ::testing::Test
{
protected:
    // Modifier states and deck switches are registered before a test body runs, so conditions and
    // automatic deck switching have their properties from the first assignment on.
    KeyAssignment()
    {
        rig.registerControlStates();
        rig.registerDeckSwitches();
    }

    /** A 0..1 value at value with default defaultValue. */
    ExternalControllerTranslator* makeUnitFader(const QString& path, float value, float defaultValue = 0.0f)
    {
        // Replaces the whole state, so a loop can call this again for the same path and start each
        // case from a known value, whatever the previous case left there.
        rig.property(path)->replace(NormalizedFloatTranslator::createInitialState(value, defaultValue, 0.0f, 1.0f, 0.0f,
                                                                                  "%.2f",
                                                                                  NormalizedFloatTranslator::Linear),
                                    true);
        // Fetched after the replace, when the property already has a state for a translator to
        // work on.
        return rig.controller(path);
    }

    /** Assignment number of the keyboard (device 0), bound to path on key. */
    std::unique_ptr<Key> make(int number, const QString& path, Key::KEY_INTERACTTION interaction, int key = kKeyA)
    {
        // Fields not set here keep the fresh record's values: key values 0 and 1, steps 0.1 and
        // 0.01, no auto-repeat, no scan code. The caller owns the result, which keeps a pointer to
        // the fixture's device.
        auto assignment = std::make_unique<Key>(0, number, "Keyboard", rig.map(), &device);
        assignment->setDestinationPath(path);
        assignment->setKeyInteractionType(interaction);
        assignment->setAssignmentKey(key);
        return assignment;
    }

    // Sends kKeyA with kScanA and nothing else; an assignment bound to another key has to be
    // driven through keyPressEvent directly.
    void press(Key& a, bool repeat = false) { a.keyPressEvent(kKeyA, kScanA, true, repeat); }
    void release(Key& a, bool repeat = false) { a.keyPressEvent(kKeyA, kScanA, false, repeat); }

    // The property that holds an assignment's settings. The path is built from device 0 and the
    // assignment's own number.
    Property* record(int number) { return rig.property(QString("/Engine/Device0/Assignment%1").arg(number)); }

    // Declared before the device because the device's initialiser calls rig.map(); members are
    // built in this order and destroyed in reverse, so the rig outlives the device.
    AssignmentRig rig;
    TestControllerDevice device {rig.map(), 0, "Keyboard"};
};

// --- the record and the copy --------------------------------------------------------------

TEST_F(KeyAssignment, FreshRecordIsBoundAndSettersActThroughIt)
{
    // Built directly instead of through make(), since make() would overwrite the initial values
    // this test wants to see.
    Key a(0, 7, "Keyboard", rig.map(), &device);
    Property* own = record(7);
    EXPECT_EQ(own->state().type(), 18);
    auto* translator = dynamic_cast<KeyInputAssignmentTranslator*>(own->translator());
    ASSERT_NE(translator, nullptr);
    EXPECT_TRUE(a.belongsTo(translator));
    EXPECT_FALSE(a.belongsTo(nullptr));

    // The copy follows the record, which starts as a hold.
    EXPECT_EQ(a.getKeyInteractionType(), Key::HoldAction);
    EXPECT_EQ(a.getAssignmentKey(), 0);

    // A baseline, so that notifications counted during construction don't affect the checks below.
    const int before = device.inputChanges;
    a.setKeyValue1(0.4f);
    a.setAutoRepeat(true);
    EXPECT_EQ(device.inputChanges, before) << "only a new key re-indexes the keyboard";
    a.setAssignmentKey(kKeyA);
    EXPECT_EQ(device.inputChanges, before + 1);
    // Setting the same key again must not count as a change, otherwise the device would re-index
    // for nothing.
    a.setAssignmentKey(kKeyA);
    EXPECT_EQ(device.inputChanges, before + 1);

    EXPECT_EQ(translator->key(), kKeyA);
    EXPECT_EQ(a.getAssignmentKey(), kKeyA);
    EXPECT_FLOAT_EQ(a.getKeyValue1(), 0.4f);
    EXPECT_TRUE(a.getAutoRepeat());

    // Another assignment's translator is not this one's.
    Key other(0, 8, "Keyboard", rig.map(), &device);
    EXPECT_FALSE(a.belongsTo(record(8)->translator()));
}

TEST_F(KeyAssignment, WithoutAMapSettersDoNothing)
{
    // With no map there is no record to edit, so the setters have nothing to write to and the
    // getters report the object's own starting values. These differ from a record's: the
    // interaction reads SetToValue here, but HoldAction once a record is bound.
    Key a(0, 1, "Keyboard", nullptr, nullptr);
    a.setAssignmentKey(kKeyA);
    a.setKeyInteractionType(Key::IncValue);
    EXPECT_EQ(a.getAssignmentKey(), 0);
    EXPECT_EQ(a.getKeyInteractionType(), Key::SetToValue);
    EXPECT_FLOAT_EQ(a.getResolution(), 0.1f);
    a.keyPressEvent(0, 0, true, false); // nothing to act on, nothing to crash on
}

// --- which events reach the assignment -----------------------------------------------------

struct EventCase
{
    const char* what;
    int assignedKey;
    bool useScanCode;
    bool autoRepeat;
    int eventKey;
    int eventScan;
    bool repeat;
    bool reacts;
};

TEST_F(KeyAssignment, KeyEventsAreMatchedByKeyOrScanCodeAndRepeatSetting)
{
    // With useScanCode off, assignedKey is compared with eventKey; with it on, with eventScan. An
    // assigned 38 therefore ignores Key_B arriving on scan code 38 in key mode, but takes Key_Q on
    // the same scan code in scan mode. Key 0 means unassigned and matches nothing, not even an
    // event with key 0.
    const EventCase cases[] = {
        {"key 0 never reacts to key 0", 0, false, false, 0, 0, false, false},
        {"key 0 never reacts to any key", 0, false, false, kKeyA, kScanA, false, false},
        {"own key", kKeyA, false, false, kKeyA, 99, false, true},
        {"another key", kKeyA, false, false, Qt::Key_B, kScanA, false, false},
        {"the key code is compared, not the scan code", kScanA, false, false, Qt::Key_B, kScanA, false, false},
        {"scan code: any layout's key on that scan code", kScanA, true, false, Qt::Key_Q, kScanA, false, true},
        {"scan code: the key code is ignored", kScanA, true, false, kScanA, 40, false, false},
        {"repeat ignored without auto-repeat", kKeyA, false, false, kKeyA, kScanA, true, false},
        {"repeat taken with auto-repeat", kKeyA, false, true, kKeyA, kScanA, true, true},
    };
    int number = 1;
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to 0.5 for each row. TriggerAction sets 1 on a press, so 1.0 means the event was
        // taken and 0.5 means it was ignored.
        ExternalControllerTranslator* level = makeUnitFader(kLevel, 0.5f);
        auto a = make(number++, kLevel, Key::TriggerAction, c.assignedKey);
        a->setUseScanCode(c.useScanCode);
        a->setAutoRepeat(c.autoRepeat);
        a->keyPressEvent(c.eventKey, c.eventScan, true, c.repeat);
        EXPECT_FLOAT_EQ(level->value(), c.reacts ? 1.0f : 0.5f);
    }
}

TEST_F(KeyAssignment, HeldKeyRepeatsAreIgnoredButItsFinalReleaseIsTaken)
{
    ExternalControllerTranslator* level = makeUnitFader(kLevel, 0.5f);
    auto a = make(1, kLevel, Key::HoldAction);
    // The level goes from 0.5 to 1 here and should stay there until a release arrives that isn't
    // flagged as a repeat. If flagged releases were taken, a held key would make the value flicker
    // between 1 and 0.
    press(*a);
    EXPECT_FLOAT_EQ(level->value(), 1.0f);
    // Auto-repeat sends release/press pairs flagged as repeats.
    release(*a, true);
    EXPECT_FLOAT_EQ(level->value(), 1.0f);
    press(*a, true);
    release(*a);
    EXPECT_FLOAT_EQ(level->value(), 0.0f);
}

TEST_F(KeyAssignment, ConditionsGateTheKey)
{
    ExternalControllerTranslator* level = makeUnitFader(kLevel, 0.5f);
    auto a = make(1, kLevel, Key::SetToValue);
    a->setKeyValue1(0.3f);
    // The condition is added by name first and then given the state it requires; the press below
    // is ignored because Shift isn't pressed yet.
    a->addCondition("Shift");
    a->setConditionState("Shift", "Pressed");
    press(*a);
    EXPECT_FLOAT_EQ(level->value(), 0.5f);
    // State 1 of the Shift control is what the condition calls "Pressed".
    rig.setControlState("Shift", 1);
    press(*a);
    EXPECT_FLOAT_EQ(level->value(), 0.3f);
}

// --- what the interactions do --------------------------------------------------------------

struct Step
{
    bool pressed;
    float expected;
};

// value1 and value2 go into the two key values of the record. Interactions that don't use them get
// 0 and 1, the values a fresh record holds.
struct InteractionCase
{
    const char* what;
    Key::KEY_INTERACTTION interaction;
    float value1;
    float value2;
    float start;
    std::vector<Step> steps;
};

TEST_F(KeyAssignment, InteractionsOnPressAndRelease)
{
    // The destination's default is 0.25 throughout.
    const InteractionCase cases[] = {
        {"trigger sets 1 on the press only", Key::TriggerAction, 0.0f, 1.0f, 0.5f, {{true, 1.0f}, {false, 1.0f}}},
        {"hold: 1 while down, 0 when up", Key::HoldAction, 0.0f, 1.0f, 0.5f, {{true, 1.0f}, {false, 0.0f}}},
        {"set to value 1", Key::SetToValue, 0.3f, 1.0f, 0.5f, {{true, 0.3f}, {false, 0.3f}}},
        {"hold value: restored on release", Key::HoldValue, 0.3f, 1.0f, 0.5f, {{true, 0.3f}, {false, 0.5f}}},
        {"reset to the default", Key::ResetValue, 0.0f, 1.0f, 0.5f, {{true, 0.25f}, {false, 0.25f}}},
        {"increment", Key::IncValue, 0.0f, 1.0f, 0.5f, {{true, 0.6f}, {false, 0.6f}, {true, 0.7f}}},
        {"decrement", Key::DecValue, 0.0f, 1.0f, 0.5f, {{true, 0.4f}, {false, 0.4f}}},
        {"increment stops at the range maximum", Key::IncValue, 0.0f, 1.0f, 0.95f, {{true, 1.0f}, {true, 1.0f}}},
        {"default and last act on releases only",
         Key::ToggleDefaultAndLast,
         0.0f,
         1.0f,
         0.5f,
         {{true, 0.5f}, {false, 0.25f}, {true, 0.25f}, {false, 0.5f}}},
        {"0/1 from off: on as the key goes down, off as it comes up next time",
         Key::ToggleValues,
         0.0f,
         1.0f,
         0.0f,
         {{true, 1.0f}, {false, 1.0f}, {true, 1.0f}, {false, 0.0f}}},
        {"0/1 from on: off on the release", Key::ToggleValues, 0.0f, 1.0f, 1.0f, {{true, 1.0f}, {false, 0.0f}}},
        {"0.2/0.8 switches on every press, never on a release",
         Key::ToggleValues,
         0.2f,
         0.8f,
         0.5f,
         {{true, 0.2f}, {false, 0.2f}, {true, 0.8f}, {false, 0.8f}, {true, 0.2f}}},
    };
    // A new number per row gives each assignment a fresh record, so no setting carries over from
    // the row before.
    int number = 1;
    for (const InteractionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Start value and default are kept apart, so a reset to 0.25 can't be mistaken for a value
        // that was simply left alone or restored.
        ExternalControllerTranslator* level = makeUnitFader(kLevel, c.start, 0.25f);
        auto a = make(number++, kLevel, c.interaction);
        a->setKeyValue1(c.value1);
        a->setKeyValue2(c.value2);
        // Stops the test if the interaction didn't reach the record, because the steps would then
        // exercise a different interaction and fail misleadingly.
        ASSERT_EQ(a->getKeyInteractionType(), c.interaction);
        int index = 0;
        for (const Step& s : c.steps) {
            a->keyPressEvent(kKeyA, kScanA, s.pressed, false);
            // A tolerance is needed because steps of 0.1 add up in float: 0.5 + 0.1 + 0.1 need not
            // equal the literal 0.7 exactly. At the range end, 0.95 + 0.1 would be 1.05 and is
            // held at 1.0.
            EXPECT_NEAR(level->value(), s.expected, 1e-5) << "step " << index;
            ++index;
        }
    }
}

TEST_F(KeyAssignment, ToggleValuesOnATwoStateDestination)
{
    rig.makeTwoState(kSwitch);
    ExternalControllerTranslator* button = rig.controller(kSwitch);
    // The key values stay at the record's 0 and 1, so this runs the on/off form of the toggle: on
    // with the press, off with the release of the following press. The 0.2/0.8 form in the table
    // above switches on presses instead.
    auto a = make(1, kSwitch, Key::ToggleValues);
    press(*a);
    EXPECT_FLOAT_EQ(button->value(), 1.0f);
    release(*a);
    EXPECT_FLOAT_EQ(button->value(), 1.0f) << "the release that ends the switching-on press keeps it on";
    press(*a);
    EXPECT_FLOAT_EQ(button->value(), 1.0f) << "switching off waits for the release";
    release(*a);
    EXPECT_FLOAT_EQ(button->value(), 0.0f);
}

TEST_F(KeyAssignment, IncrementStepsFinelyWhileAltIsPressedWithinTheRange)
{
    ExternalControllerTranslator* level = makeUnitFader(kLevel, 0.5f);
    auto inc = make(1, kLevel, Key::IncValue);
    press(*inc);
    EXPECT_NEAR(level->value(), 0.6f, 1e-5);
    // Alt selects the fine step, so the value moves from 0.6 by 0.01 to 0.61 and not by 0.1 to
    // 0.7.
    rig.setControlState("Alt", 1);
    press(*inc);
    EXPECT_NEAR(level->value(), 0.61f, 1e-5);
    rig.setControlState("Alt", 0);

    // 0.61 + 0.1 would be 0.71, which is still inside the destination's own 0..1 range, so the
    // stop at 0.65 can come from nothing but the assignment's maximum.
    inc->setRangeMax(0.65f);
    press(*inc);
    EXPECT_NEAR(level->value(), 0.65f, 1e-5) << "never past the assignment's maximum";

    // A second record acting on the same destination. It starts from 0.65, and 0.65 - 0.2 = 0.45
    // lies below its minimum, so the value ends at 0.6.
    auto dec = make(2, kLevel, Key::DecValue, Qt::Key_B);
    dec->setRangeMin(0.6f);
    dec->setResolution(0.2f);
    dec->keyPressEvent(Qt::Key_B, 0, true, false);
    EXPECT_NEAR(level->value(), 0.6f, 1e-5) << "never below the assignment's minimum";
}

TEST_F(KeyAssignment, HoldsEndOnTheDeckTheyBeganOnAfterADeckSwitch)
{
    rig.makeDeckTwoStates(kDeckPlay);
    rig.makeDeckFaders(kDeckGain, 0.5f);
    // The second argument counts decks from zero: 0 selects deck 1 and 2 selects deck 3. The first
    // argument is the switch that setAutoDeckSwitch(1) follows.
    rig.setDeckSwitch(1, 0);
    ExternalControllerTranslator* play1 = rig.controller(QString(kDeckPlay).arg(1));
    ExternalControllerTranslator* play3 = rig.controller(QString(kDeckPlay).arg(3));
    ExternalControllerTranslator* gain1 = rig.controller(QString(kDeckGain).arg(1));
    ExternalControllerTranslator* gain3 = rig.controller(QString(kDeckGain).arg(3));

    auto hold = make(1, QString(kDeckPlay).arg(1), Key::HoldAction);
    hold->setAutoDeckSwitch(1);
    // HoldValue has to remember the old value as well as the deck: the gain goes from 0.5 to 0.9
    // on the press and must get its 0.5 back on the release.
    auto holdValue = make(2, QString(kDeckGain).arg(1), Key::HoldValue, Qt::Key_B);
    holdValue->setAutoDeckSwitch(1);
    holdValue->setKeyValue1(0.9f);

    press(*hold);
    holdValue->keyPressEvent(Qt::Key_B, 0, true, false);
    EXPECT_FLOAT_EQ(play1->value(), 1.0f);
    EXPECT_FLOAT_EQ(gain1->value(), 0.9f);

    // The switch moves while both keys are down. If the releases went to the newly selected deck,
    // deck 1 would be stuck playing with its gain at 0.9.
    rig.setDeckSwitch(1, 2);
    release(*hold);
    holdValue->keyPressEvent(Qt::Key_B, 0, false, false);
    EXPECT_FLOAT_EQ(play1->value(), 0.0f);
    EXPECT_FLOAT_EQ(gain1->value(), 0.5f);
    EXPECT_FLOAT_EQ(play3->value(), 0.0f);
    EXPECT_FLOAT_EQ(gain3->value(), 0.5f);

    // The next press goes to the deck now selected.
    press(*hold);
    EXPECT_FLOAT_EQ(play3->value(), 1.0f);
    EXPECT_FLOAT_EQ(play1->value(), 0.0f);
}

TEST_F(KeyAssignment, ResetFlagHandsTheValueOverOnADeckSwitch)
{
    // Start 0.5, default 0.25 and the key's 0.8 are all different, so each check shows which of
    // the three values a deck ended up with.
    rig.makeDeckFaders(kDeckGain, 0.5f, 0.25f);
    rig.setDeckSwitch(1, 0);
    auto a = make(1, QString(kDeckGain).arg(1), Key::SetToValue);
    a->setAutoDeckSwitch(1);
    a->setResetOnDeckSwitch(true);
    a->setKeyValue1(0.8f);
    EXPECT_TRUE(a->getResetOnDeckSwitch());
    press(*a);
    // No key event follows the switch; changing the deck alone resets deck 1 from 0.8 to 0.25 and
    // carries 0.8 to deck 3.
    rig.setDeckSwitch(1, 2);
    EXPECT_FLOAT_EQ(rig.controller(QString(kDeckGain).arg(1))->value(), 0.25f) << "deck 1 back to its default";
    EXPECT_FLOAT_EQ(rig.controller(QString(kDeckGain).arg(3))->value(), 0.8f) << "deck 3 takes the value over";
}

TEST_F(KeyAssignment, PrepareDeletionResetsOnlyAResettingNonLabelledDestination)
{
    struct Case
    {
        bool reset;
        bool tell;
        float expected;
    };
    // The destination falls back to its default 0.25 when the reset flag is set and the label flag
    // isn't. In the other two rows it keeps 0.7.
    const Case cases[] = {{true, false, 0.25f}, {false, false, 0.7f}, {true, true, 0.7f}};
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reset " << c.reset << " tell " << c.tell);
        ExternalControllerTranslator* level = makeUnitFader(kLevel, 0.7f, 0.25f);
        auto a = make(number++, kLevel, Key::SetToValue);
        a->setResetOnDeckSwitch(c.reset);
        a->setTellExpression(c.tell);
        // Called directly, and the value is checked while the assignment still exists, so the
        // result doesn't depend on what the destructor does.
        a->prepareDeletion();
        EXPECT_FLOAT_EQ(level->value(), c.expected);
    }
}

// --- labels on tell-expression destinations ------------------------------------------------

TEST_F(KeyAssignment, LabelNamesTheKeyWithItsPressedModifiers)
{
    rig.makeTwoState(kSwitch);
    ExternalControllerTranslator* button = rig.controller(kSwitch);
    // Key 0 leaves the assignment without a key, so switching the label on writes "Unassigned" at
    // once.
    auto a = make(1, kSwitch, Key::HoldAction, 0);
    a->setTellExpression(true);
    EXPECT_EQ(button->learnedExpression(), "Unassigned");

    a->addCondition("Shift");
    a->setConditionState("Shift", "Pressed");
    a->setAssignmentKey(kKeyA);
    EXPECT_EQ(button->learnedExpression(), "Shift + A");

    // In list order; a condition on a released modifier or another state adds nothing.
    a->addCondition("Control");
    // Control appears on the label as "Cntr/Cmnd", so the label text can't be derived from the
    // condition's name alone.
    a->setConditionState("Control", "Pressed");
    a->addCondition("Alt");
    a->setConditionState("Alt", "Released");
    a->addCondition("CapsLock");
    a->setConditionState("CapsLock", "Locked");
    EXPECT_EQ(button->learnedExpression(), "Shift + Cntr/Cmnd + A");

    a->tellUnassigned();
    EXPECT_EQ(button->learnedExpression(), "Unassigned");
}

TEST_F(KeyAssignment, DeletionMarksTheLabelAndUnsetsTheRecord)
{
    rig.makeTwoState(kSwitch);
    ExternalControllerTranslator* button = rig.controller(kSwitch);
    {
        // The inner block ends the assignment's life while the button stays, so the checks after
        // it see what the destructor left behind: a "!! " in front of the old label and a record
        // without state or translator.
        auto a = make(1, kSwitch, Key::HoldAction);
        a->addCondition("Shift");
        a->setConditionState("Shift", "Pressed");
        a->setTellExpression(true);
        EXPECT_EQ(button->learnedExpression(), "Shift + A");
    }
    EXPECT_EQ(button->learnedExpression(), "!! Shift + A");
    EXPECT_EQ(record(1)->state().type(), -1);
    EXPECT_EQ(record(1)->translator(), nullptr);

    // An unassigned label, or a destination that was never labelled, stays as it is.
    {
        auto a = make(2, kSwitch, Key::HoldAction);
        a->setTellExpression(true);
        a->tellUnassigned();
    }
    EXPECT_EQ(button->learnedExpression(), "Unassigned");
    // Written straight to the destination. Assignment 3 never turns its label flag on, so its
    // destructor must leave this foreign label alone while still unsetting its own record.
    button->setLearnedExpression("Shift + B");
    {
        auto a = make(3, kSwitch, Key::HoldAction);
    }
    EXPECT_EQ(button->learnedExpression(), "Shift + B");
    EXPECT_EQ(record(3)->state().type(), -1);
}

// --- the "KeyAssignment" element -----------------------------------------------------------

class KeyAssignmentElement : public KeyAssignment
{
protected:
    QDomElement parse(const char* xml)
    {
        // EXPECT and not ASSERT, because a GoogleTest ASSERT returns without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(m_input.setContent(QString::fromUtf8(xml)));
        return m_input.documentElement();
    }
    QDomElement written(Key& a)
    {
        // Creates a new element on each call. Callers look at the returned element and not at the
        // document, so earlier output doesn't mix into their result.
        QDomElement e = m_output.createElement("KeyAssignment");
        m_output.appendChild(e);
        a.createXMLFromAssignment(&e);
        return e;
    }

    QDomDocument m_input;
    QDomDocument m_output;
};

TEST_F(KeyAssignmentElement, KeyAndInteractionAloneReadBackToDefaultsAndWriteOnlyThemselves)
{
    Key a(0, 1, "Keyboard", rig.map(), &device);
    a.createAssignmentFromXML(parse(R"(<KeyAssignment Key="65" KeyInteraction="ToggleValues"/>)"));
    EXPECT_EQ(a.getAssignmentKey(), 65);
    EXPECT_EQ(a.getKeyInteractionType(), Key::ToggleValues);
    EXPECT_FLOAT_EQ(a.getKeyValue1(), 0.0f);
    EXPECT_FLOAT_EQ(a.getKeyValue2(), 1.0f);
    EXPECT_FLOAT_EQ(a.getResolution(), 0.1f);
    EXPECT_FLOAT_EQ(a.getFineResolution(), 0.01f);
    EXPECT_FALSE(a.getAutoRepeat());
    EXPECT_FALSE(a.getUseScanCode());

    // Values equal to the record's defaults are left out of the file, as are an empty destination
    // path and the flags that are off.
    const Attributes expected {{"Key", "65"}, {"KeyInteraction", "ToggleValues"}};
    EXPECT_EQ(attributesOf(written(a)), expected);
    EXPECT_FALSE(written(a).hasChildNodes());
}

TEST_F(KeyAssignmentElement, MissingInteractionKeepsTheFreshRecordsHold)
{
    Key a(0, 1, "Keyboard", rig.map(), &device);
    a.createAssignmentFromXML(parse(R"(<KeyAssignment Key="66"/>)"));
    EXPECT_EQ(a.getKeyInteractionType(), Key::HoldAction);
    EXPECT_EQ(a.getAssignmentKey(), 66);
}

TEST_F(KeyAssignmentElement, EveryAttributeAndConditionRoundTrips)
{
    makeUnitFader(kLevel, 0.5f);
    Key a(0, 1, "Keyboard", rig.map(), &device);
    // Key 38 is a scan code here because UseScanCode is True. Each setting differs from a fresh
    // record's, since the writer leaves defaults out and the comparison below would miss them.
    a.createAssignmentFromXML(parse(R"(
        <KeyAssignment DestinationPath="/Engine/Mixer/Level" Key="38" KeyValue1="0.3" KeyValue2="0.75"
                       IncDecResolution="0.2" IncDecFineResolution="0.05" KeyInteraction="DecValue"
                       AutoRepeat="On" ConditionOperator="Or" UseScanCode="True" TellExpression="True"
                       DeckSwitch="Right" ResetOnDeckSwitch="On">
            <Condition Name="Shift" Value="Pressed"/>
            <Condition Name="QuickCueModeDeck1" Value="Set"/>
            <Condition Name="User5--3States" Value="State C"/>
        </KeyAssignment>)"));

    EXPECT_EQ(a.getDestinationPath(), kLevel);
    EXPECT_EQ(a.getAssignmentKey(), kScanA);
    EXPECT_TRUE(a.getUseScanCode());
    EXPECT_EQ(a.getKeyInteractionType(), Key::DecValue);
    EXPECT_TRUE(a.getAutoRepeat());
    EXPECT_FLOAT_EQ(a.getKeyValue1(), 0.3f);
    EXPECT_FLOAT_EQ(a.getKeyValue2(), 0.75f);
    EXPECT_FLOAT_EQ(a.getResolution(), 0.2f);
    EXPECT_FLOAT_EQ(a.getFineResolution(), 0.05f);
    EXPECT_TRUE(a.getOrCondition());
    EXPECT_EQ(a.getAutoDeckSwitch(), 2);
    EXPECT_TRUE(a.getResetOnDeckSwitch());
    EXPECT_TRUE(a.tellExpression());
    const std::vector<Pair> conditions {{"Shift", "Pressed"}, {"User5--3States", "State C"}};
    EXPECT_EQ(conditionsOf(a), conditions) << "the per-deck quick-cue condition is skipped";

    const QDomElement out = written(a);
    // The texts must match character for character: 0.3 has to come back as "0.3", without the
    // extra digits a float shows at full precision.
    const Attributes expected {{"DestinationPath", kLevel},    {"Key", "38"},
                               {"KeyValue1", "0.3"},           {"KeyValue2", "0.75"},
                               {"IncDecResolution", "0.2"},    {"IncDecFineResolution", "0.05"},
                               {"KeyInteraction", "DecValue"}, {"AutoRepeat", "On"},
                               {"ConditionOperator", "Or"},    {"UseScanCode", "True"},
                               {"TellExpression", "True"},     {"DeckSwitch", "Right"},
                               {"ResetOnDeckSwitch", "On"}};
    EXPECT_EQ(attributesOf(out), expected);
    const QDomNodeList children = out.elementsByTagName("Condition");
    ASSERT_EQ(children.count(), 2);
    EXPECT_EQ(attributesOf(children.item(0).toElement()), (Attributes {{"Name", "Shift"}, {"Value", "Pressed"}}));
    EXPECT_EQ(attributesOf(children.item(1).toElement()),
              (Attributes {{"Name", "User5--3States"}, {"Value", "State C"}}));

    // What was written reads into an assignment equal to the first.
    Key copy(0, 2, "Keyboard", rig.map(), &device);
    // Reads the element just written into a second record, so a field that is written in a form
    // the reader doesn't accept shows up as a missing or different attribute.
    copy.createAssignmentFromXML(out);
    EXPECT_EQ(attributesOf(written(copy)), expected);
    EXPECT_EQ(conditionsOf(copy), conditions);
}

TEST_F(KeyAssignmentElement, MalformedNumbersReadAsZeroAndUnknownNamesChangeNothing)
{
    Key a(0, 1, "Keyboard", rig.map(), &device);
    // Non-default values are set first, which separates the outcomes: a malformed number
    // overwrites its field with 0, while an unknown interaction or an empty attribute leaves the
    // field as it was.
    a.setAssignmentKey(kKeyA);
    a.setKeyInteractionType(Key::IncValue);
    a.setKeyValue1(0.4f);
    a.setResolution(0.3f);
    a.createAssignmentFromXML(parse(
        R"(<KeyAssignment Key="A" KeyInteraction="Bogus" KeyValue1="0.5x" IncDecResolution="" KeyValue2="0.6"/>)"));
    EXPECT_EQ(a.getAssignmentKey(), 0) << "not a number: no key";
    EXPECT_EQ(a.getKeyInteractionType(), Key::IncValue);
    EXPECT_FLOAT_EQ(a.getKeyValue1(), 0.0f);
    EXPECT_FLOAT_EQ(a.getResolution(), 0.3f) << "an empty attribute changes nothing";
    EXPECT_FLOAT_EQ(a.getKeyValue2(), 0.6f) << "the well-formed attribute beside them is still read";
}

TEST_F(KeyAssignmentElement, FlagTextsSetAndClear)
{
    struct Case
    {
        const char* xml;
        bool useScanCode;
        bool autoRepeat;
        bool orCondition;
        int deckSwitch;
        bool reset;
        bool tell;
    };
    // Each assignment starts with every flag set, so a text that clears shows.
    const Case cases[] = {
        {R"(<KeyAssignment UseScanCode="On"/>)", true, true, true, 1, true, true},
        {R"(<KeyAssignment UseScanCode="on" AutoRepeat="True" ConditionOperator="And"/>)", false, false, false, 1, true,
         true},
        {R"(<KeyAssignment DeckSwitch="Middle" ResetOnDeckSwitch="Off" TellExpression="On"/>)", true, true, true, 0,
         false, false},
        {R"(<KeyAssignment DeckSwitch="Right"/>)", true, true, true, 2, true, true},
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        Key a(0, number++, "Keyboard", rig.map(), &device);
        a.setUseScanCode(true);
        a.setAutoRepeat(true);
        a.setOrCondition(true);
        a.setAutoDeckSwitch(1);
        a.setResetOnDeckSwitch(true);
        a.setTellExpression(true);
        a.createAssignmentFromXML(parse(c.xml));
        EXPECT_EQ(a.getUseScanCode(), c.useScanCode);
        EXPECT_EQ(a.getAutoRepeat(), c.autoRepeat);
        EXPECT_EQ(a.getOrCondition(), c.orCondition);
        EXPECT_EQ(a.getAutoDeckSwitch(), c.deckSwitch);
        EXPECT_EQ(a.getResetOnDeckSwitch(), c.reset);
        EXPECT_EQ(a.tellExpression(), c.tell);
    }
}

TEST_F(KeyAssignmentElement, ConditionsWithoutAStateAreReadButNotWritten)
{
    Key a(0, 1, "Keyboard", rig.map(), &device);
    a.createAssignmentFromXML(parse(R"(
        <KeyAssignment Key="65" KeyInteraction="HoldAction">
            <Condition Name="Alt"/>
            <Condition Value="Pressed"/>
            <Condition Name="Shift" Value="Pressed"/>
        </KeyAssignment>)"));
    // A condition without a Value is kept with an empty state; one without a Name is dropped,
    // since there is nothing to look up.
    const std::vector<Pair> read {{"Alt", ""}, {"Shift", "Pressed"}};
    EXPECT_EQ(conditionsOf(a), read);
    const QDomNodeList children = written(a).elementsByTagName("Condition");
    ASSERT_EQ(children.count(), 1);
    EXPECT_EQ(children.item(0).toElement().attribute("Name"), "Shift");
}

TEST(KeyAssignmentNames, InteractionNamesAreTheElementsTexts)
{
    // The order must be that of the enum, because the index is the number stored in the record: 1
    // is HoldAction, 6 is IncValue. These names are also what mapping files contain, so renaming
    // one would stop existing files from reading back.
    const char* names[] = {"TriggerAction", "HoldAction", "SetToValue", "ToggleValues", "ToggleDefaultAndLast",
                           "HoldValue",     "IncValue",   "DecValue",   "ResetValue"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(Key::interactionName(i), names[i]);
        EXPECT_EQ(Key::interactionFromName(names[i]), i);
    }
    // Numbers outside 0..8 give a null pointer and not an empty text, so callers have to check
    // before using the result. The reverse lookup is case-sensitive and reports an unknown name as
    // -1.
    EXPECT_EQ(Key::interactionName(9), nullptr);
    EXPECT_EQ(Key::interactionName(-1), nullptr);
    EXPECT_EQ(Key::interactionFromName("holdaction"), -1);
}

} // namespace KeyInputAssignmentTest_cpp

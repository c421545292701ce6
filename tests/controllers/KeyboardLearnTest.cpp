// Learning keys on the keyboard device through the real learner: the GUI writes
// the learner's properties, real QKeyEvents arrive, and the learned assignments
// come from a template file written here. Plain learning (with its Shift layer
// and button types), the keys learning passes on, cancelling, re-learning one
// assignment's key, and binding a snapshot to a key with the modifiers held.
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/KeyPressEvent.h"
#include "controllers/devices/KeyboardDevice.h"
#include "controls/base/PellorNode.h"
#include "foundation/state/Property.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "platform/keys/VirtualKeys.h"
#include "tests/controllers/support/AssignmentRig.h"

#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace KeyboardLearnTest_cpp {

using controllerstest::AssignmentRig;
using Key = KeyInputAssignment;

// Drives key learning from both ends and compares what comes out. Tests write target paths into
// the learner's string properties, send key events straight to the keyboard device, then read back
// the device's assignments, the target values and the learner's texts. The held modifiers come
// from the rig's control states, not from the key events. A learn stays armed until its path
// property is empty, so tests that leave one unfinished clear that property themselves before
// going on. Numbers handed out by learning start at the constant below, which keeps them apart
// from the small numbers tests give their own assignments.
constexpr int kFirstId = AssignmentLearner::kFirstLearnActionId;

// Virtual key codes of physical keys: what the key handling reports as scan codes.
constexpr int kVirtualA = 0;
constexpr int kVirtualS = 1;
constexpr int kVirtualQ = 12;
constexpr int kVirtualW = 13;
constexpr int kVirtualE = 14;
constexpr int kVirtualTab = 48;

constexpr const char* kPlay = "/Engine/Deck1/Deck/Play";
constexpr const char* kCue = "/Engine/Test/Cue";
constexpr const char* kLevel = "/Engine/Test/Level";
constexpr const char* kLevelShifted = "/Engine/Test/LevelShifted";
constexpr const char* kList = "/Engine/Test/List";
constexpr const char* kSnapshot = "/Engine/Test/SnapShot1";
constexpr const char* kOther = "/Engine/Test/Other";

/** On/off targets toggle, faders step, the Shift layer holds or resets; lists have
    no template until a test adds one. */
const char* const kTemplates = R"(<?xml version="1.0"?>
<DefaultAssignments>
  <DefaultPath>
    <KeyAssignment>
      <TwoStateValue KeyInteraction="ToggleValues"/>
      <ContinuousValue KeyInteraction="IncValue" IncDecResolution="0.05"/>
      %1
    </KeyAssignment>
    <ShiftKeyAssignment>
      <TwoStateValue KeyInteraction="HoldAction"/>
      <ContinuousValue KeyInteraction="ResetValue" IncDecResolution="0.2"/>
    </ShiftKeyAssignment>
  </DefaultPath>
</DefaultAssignments>
)";

/** The keyboard device registered with a learner that reads templates from a temporary folder. */
class KeyboardLearn : public ::testing::Test
{
protected:
    // The targets, the template file and the learner's root path are set up before the device
    // exists, so a test body can start learning at once. The rig's two-state, fader and list
    // targets differ in kind because the template element, and with it the learned interaction,
    // depends on the kind of value.
    KeyboardLearn()
    {
        rig.registerControlStates();
        rig.registerDeckSwitches();
        rig.makeDeckTwoStates("/Engine/Deck%1/Deck/Play");
        for (const char* path : {kCue, kSnapshot, kOther})
            rig.makeTwoState(path);
        rig.makeFader(kLevel, 0.5f);
        rig.makeFader(kLevelShifted, 0.5f);
        rig.makeList(kList);
        writeTemplates();
        learner->setRootPath(folder.path());
        device = std::make_unique<KeyboardDevice>(0, "Keyboard", rig.map(), learner.get(), nullptr);
    }

    // Puts extra in place of the %1 inside KeyAssignment; with the default empty text, lists have
    // no template. Tests may call it again in mid-learn, and the next key pressed is then learned
    // by the new file. The check sits in this void helper because ASSERT_TRUE cannot be used in a
    // constructor; on failure it leaves just the helper.
    void writeTemplates(const QString& extra = QString())
    {
        QFile file(folder.filePath("DefaultAssignments.xml"));
        // Truncate matters on a second call: a shorter document would otherwise keep the tail of
        // the longer one. The file is flushed and closed when it goes out of scope, before the
        // next key can need it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QString::fromUtf8(kTemplates).arg(extra).toUtf8());
    }

    // Callers use the result without a null check, so name must be a text property the learner has
    // made.
    StringTranslator* learnerText(const char* name)
    {
        return rig.translator<StringTranslator>(QStringLiteral("/Engine/AssignmentLearner/") + name);
    }
    QString text(const char* name) { return learnerText(name)->string(); }
    /** Whether plain learning is armed: the learner empties "LearnPath" when it ends. */
    bool learning() { return !text("LearnPath").isEmpty(); }

    /** What the GUI does: button type and Shift target first, then the target that starts learning. */
    void startLearning(const QString& path, const QString& shiftPath = QString(), int buttonType = 0,
                       const char* pathProperty = "LearnPath")
    {
        // The path has to be written last, since that write arms the learner and the other two
        // values must already be in place. Writing the defaults also wipes the button type and
        // Shift target an earlier round of the same test left behind.
        rig.translator<StringListTranslator>("/Engine/AssignmentLearner/LearnButtonType")->setCurrentIdx(buttonType);
        learnerText("LearnPathShift")->setString(shiftPath);
        learnerText(pathProperty)->setString(path);
    }

    /** An ordinary assignment made as the editor would, numbered number. */
    Key* add(int number, int key, const QString& destination, Key::KEY_INTERACTTION interaction = Key::HoldAction)
    {
        // Bypasses the learner, so the assignment matches by Qt key code and not by place, and it
        // carries no modifier conditions from a learn. With the default HoldAction its target is
        // on just while the key is down, which lets a test see whether a press got through.
        Key* a = device->createInputAssignment(number);
        a->setDestinationPath(destination);
        a->setAssignmentKey(key);
        a->setKeyInteractionType(interaction);
        return a;
    }

    void send(QEvent::Type type, int key, int virtualKey)
    {
        // A negative virtualKey becomes native scan code 0, which stands for an event that does
        // not tell the key's place.
        const unsigned native = virtualKey < 0 ? 0u : platformkeys::nativeScanCodeFromVirtualKey(virtualKey);
        // The event claims no modifiers even in tests that hold some: those are set with
        // rig.setControlState, and that is where learning and the conditions find them.
        const QKeyEvent event(type, key, Qt::NoModifier, native, 0, 0);
        const KeyPressEvent converted = KeyPressEvent::fromQKeyEvent(event);
        device->keyPressEvent(&converted);
    }
    void press(int key, int virtualKey = -1) { send(QEvent::KeyPress, key, virtualKey); }
    void release(int key, int virtualKey = -1) { send(QEvent::KeyRelease, key, virtualKey); }
    // Leaves a HoldAction target off again, so a test that wants to see such a target on must use
    // press and look before the release.
    void tap(int key, int virtualKey = -1)
    {
        press(key, virtualKey);
        release(key, virtualKey);
    }

    bool isOn(const char* path) { return rig.controller(path)->value() > 0.5f; }
    KeyboardDevice::AssignmentList assignments() { return device->getInputAssignmentList(); }
    // Returns null when no assignment has the number. Use it rather than a list position where the
    // order in the device's list is not the point of the test.
    Key* numbered(int number)
    {
        for (Key* a : assignments()) {
            if (a->assignmentIndex() == number)
                return a;
        }
        return nullptr;
    }
    // Keeps the order of the device's list, so comparing the result with a vector checks order as
    // well as content.
    std::vector<int> numbers()
    {
        std::vector<int> result;
        for (Key* a : assignments())
            result.push_back(a->assignmentIndex());
        return result;
    }

    // The order of these members matters. The initializers below use rig and engine, so those come
    // first, and destruction runs backwards: the device goes while the learner it is registered
    // with, and the rig's property map, still exist.
    QTemporaryDir folder;
    AssignmentRig rig;
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", rig.map(), nullptr)};
    zem::refptr<AssignmentLearner> learner {new AssignmentLearner(engine.get(), rig.map())};
    std::unique_ptr<KeyboardDevice> device;
};

TEST_F(KeyboardLearn, TheNextKeyBecomesAnAssignmentAndReplacesTheKeysOthers)
{
    // This one is bound to the Q key code, while the learn below stores Q's place. It must still
    // be recognised as the same key and removed. A toggle is used so that a press leaking through
    // would leave kCue on.
    add(1, Qt::Key_Q, kCue, Key::ToggleValues);
    add(2, Qt::Key_F5, kOther);
    startLearning(kPlay);

    // F5 is not learned: it reaches its own assignment and learning goes on.
    press(Qt::Key_F5);
    EXPECT_TRUE(isOn(kOther));
    release(Qt::Key_F5);
    EXPECT_FALSE(isOn(kOther));
    EXPECT_TRUE(learning());
    EXPECT_EQ(numbers(), (std::vector<int> {1, 2}));

    // Number 1 goes because it holds the learned key; number 2, on F5, survives and stays ahead of
    // the new assignment in the list. Both targets must still be off, since the learn takes this
    // press for itself.
    press(Qt::Key_Q, kVirtualQ);
    EXPECT_FALSE(isOn(kCue)) << "the learned key reached the assignment it replaces";
    EXPECT_FALSE(isOn(kPlay)) << "the learned key was not consumed";
    EXPECT_FALSE(learning());
    EXPECT_EQ(numbers(), (std::vector<int> {2, kFirstId}));
    Key* learned = numbered(kFirstId);
    ASSERT_NE(learned, nullptr);
    EXPECT_EQ(learned->getDestinationPath(), kPlay);
    EXPECT_EQ(learned->getKeyInteractionType(), Key::ToggleValues);
    // Learned with no modifier held, the key wants none: Ctrl + Q is another key.
    for (const char* modifier : {"Shift", "Control", "Alt"})
        EXPECT_EQ(learned->getConditionState(modifier), "Released") << modifier;
    release(Qt::Key_Q, kVirtualQ);

    // The first press after the learn acts normally. The template's ToggleValues keeps kPlay on
    // past the release, so a whole tap can be checked afterwards.
    tap(Qt::Key_Q, kVirtualQ);
    EXPECT_TRUE(isOn(kPlay));
    EXPECT_FALSE(isOn(kCue));
}

/** A key pressed while learning and the key number it is learned by. */
struct LearnedKeyCase
{
    const char* name;
    int key;
    // The physical place, or -1 when the event reports none.
    int virtualKey;
    bool useScanCode;
    // A place when useScanCode is true, otherwise a Qt key code.
    int learnedKey;
};

// The place wins over the letter: Key_A arriving from place 12 is stored as 12, just like Key_Q
// from there, so the binding stays on the same physical key in another layout. Without a place,
// Key_Q itself is stored and useScanCode is false.
TEST_F(KeyboardLearn, EveryKeyWithAPlaceIsLearnedByItElseByItsKeyCode)
{
    const std::vector<LearnedKeyCase> cases = {
        {"Q key", Qt::Key_Q, kVirtualQ, true, kVirtualQ},
        {"AZERTY A on the Q key", Qt::Key_A, kVirtualQ, true, kVirtualQ},
        {"Tab is learnable", Qt::Key_Tab, kVirtualTab, true, kVirtualTab},
        // The place of virtual key 0 is kept by a number of its own: 0 is no key.
        {"the A key", Qt::Key_A, kVirtualA, true, platformkeys::kPlaceOfVirtualKeyZero},
        {"AZERTY Q on the A key", Qt::Key_Q, kVirtualA, true, platformkeys::kPlaceOfVirtualKeyZero},
        {"the E key", Qt::Key_E, kVirtualE, true, kVirtualE},
        {"no place", Qt::Key_Q, -1, false, Qt::Key_Q},
    };
    for (const LearnedKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->deleteAllAssignments(true);
        startLearning(kPlay);
        press(c.key, c.virtualKey);
        // Fatal on purpose, because front() on an empty list is undefined. It ends the whole test,
        // not just this case.
        ASSERT_EQ(assignments().size(), 1);
        EXPECT_EQ(assignments().front()->getUseScanCode(), c.useScanCode);
        EXPECT_EQ(assignments().front()->getAssignmentKey(), c.learnedKey);
        EXPECT_FALSE(learning());
        release(c.key, c.virtualKey);
    }
}

/** A key that learning passes on, where it is, and what the learner says of it. */
struct PassedKeyCase
{
    int key;
    int virtualKey;
    // The key's name as the learner reports it, or empty when it passes the key on without a word,
    // as it does for Shift, Control and Alt. Caps Lock is reported.
    const char* refused;
};

// Runs the table twice, for a control's learn and for a snapshot's, since the two are armed
// through different properties but must refuse the same keys. F5 appears with and without a place
// to show that the refusal does not depend on one.
TEST_F(KeyboardLearn, KeysLearningPassesOnAreSaidToBeUnlearnableButTheModifiers)
{
    const std::vector<PassedKeyCase> cases = {
        {Qt::Key_Return, 36, "Return"},
        {Qt::Key_Enter, 76, "Enter"},
        {Qt::Key_Delete, 117, "Delete"},
        {Qt::Key_F1, 122, "F1"},
        {Qt::Key_F5, 96, "F5"},
        {Qt::Key_F12, 111, "F12"},
        {Qt::Key_F5, -1, "F5"},
        {Qt::Key_Shift, 56, ""},
        {Qt::Key_Control, 59, ""},
        {Qt::Key_Alt, 58, ""},
        {Qt::Key_CapsLock, 57, "Caps Lock"},
    };
    for (const bool snapshot : {false, true}) {
        SCOPED_TRACE(snapshot ? "a snapshot's key" : "a control's key");
        for (const PassedKeyCase& c : cases) {
            SCOPED_TRACE(c.key);
            // Each case on a learn of its own: a new learn forgets what the last was told.
            if (snapshot)
                learnerText("LearnSnapShot")->setString(kSnapshot);
            else
                startLearning(kPlay);
            // The previous case may have left a refusal behind; arming the learner anew must have
            // emptied it before the key arrives.
            EXPECT_TRUE(text("LearnKeyRefused").isEmpty());
            tap(c.key, c.virtualKey);
            EXPECT_TRUE(assignments().isEmpty());
            EXPECT_TRUE(snapshot ? !text("LearnSnapShot").isEmpty() : learning());
            EXPECT_EQ(text("LearnKeyRefused"), QLatin1String(c.refused));
            // Nothing owns these keys. This text is filled when a key is refused because of the
            // assignment it already has, as for a snapshot's key.
            EXPECT_TRUE(text("LearnKeyRefusedBy").isEmpty());
            // The refused key left the learn armed, so it is ended by hand; the next case then
            // begins with a fresh write of the path.
            learnerText(snapshot ? "LearnSnapShot" : "LearnPath")->setString(QString());
        }
    }
}

/** Modifiers held while a control's key is learned, and whether the key then needs them. */
struct HeldModifierCase
{
    const char* name;
    std::vector<const char*> held;
    // The text expected in "LearnedKey". Its modifier order is fixed by the learner: Shift comes
    // before Ctrl.
    const char* learnedKey;
};

TEST_F(KeyboardLearn, ModifiersHeldWithAControlsKeyArePartOfIt)
{
    const std::vector<HeldModifierCase> cases = {
        {"Ctrl", {"Control"}, "Ctrl + Q"},
        {"Shift", {"Shift"}, "Shift + Q"},
        {"Alt", {"Alt"}, "Alt + Q"},
        {"Ctrl and Shift", {"Shift", "Control"}, "Shift + Ctrl + Q"},
        {"none", {}, "Q"},
    };
    for (const HeldModifierCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->deleteAllAssignments(true);
        // The checks below count toggles, so each case has to start with play off, whatever the
        // last one left.
        rig.controller(kPlay)->setValue(0.0f, 1, 0);
        startLearning(kPlay);
        // The modifiers go down after the learn is armed. What counts is their state when the key
        // arrives, not when learning began.
        for (const char* modifier : c.held)
            rig.setControlState(modifier, 1);
        tap(Qt::Key_Q, kVirtualQ);
        ASSERT_EQ(assignments().size(), 1);
        EXPECT_EQ(text("LearnedKey"), QLatin1String(c.learnedKey));
        Key* learned = assignments().front();
        for (const char* modifier : {"Shift", "Control", "Alt"}) {
            // Converting to std::string makes std::find compare characters; two const char
            // pointers would be compared by address.
            const bool held = std::find(c.held.begin(), c.held.end(), std::string(modifier)) != c.held.end();
            EXPECT_EQ(learned->hasCondition(modifier, "Pressed"), held) << modifier;
        }

        // With them held the key toggles; without them, when it needs them, nothing.
        tap(Qt::Key_Q, kVirtualQ);
        EXPECT_TRUE(isOn(kPlay));
        for (const char* modifier : c.held)
            rig.setControlState(modifier, 0);
        // For Ctrl, the tap with it held turned play on and this one, without it, is ignored, so
        // play stays on. For no modifier, both taps act: on, then off again. Hence play ends on
        // exactly when modifiers were held during the learn.
        tap(Qt::Key_Q, kVirtualQ);
        EXPECT_EQ(isOn(kPlay), !c.held.empty());
    }
}

TEST_F(KeyboardLearn, EscapeEndsLearningAndBackspaceAlsoForgets)
{
    // A HoldAction on Escape itself would turn kOther on if the press that cancels learning were
    // also dispatched.
    add(1, Qt::Key_Escape, kOther);
    add(2, Qt::Key_W, kPlay);
    startLearning(kPlay);
    press(Qt::Key_Escape);
    EXPECT_FALSE(isOn(kOther)) << "Escape was not consumed";
    EXPECT_FALSE(learning());
    release(Qt::Key_Escape);
    // Shows that the cancel took effect: an armed learner would have made a new assignment from Q
    // and dropped number 2, but the numbers stay as they were.
    tap(Qt::Key_Q, kVirtualQ);
    EXPECT_EQ(numbers(), (std::vector<int> {1, 2}));

    startLearning(kPlay);
    // Forgetting goes by target: number 2 leads to kPlay, the path being learned, and is removed,
    // while number 1 leads elsewhere and stays.
    tap(Qt::Key_Backspace);
    EXPECT_FALSE(learning());
    EXPECT_EQ(numbers(), (std::vector<int> {1})) << "the target's assignment was not forgotten";
}

// One key press yields a pair on the same place, told apart by the Shift condition. The plain one
// takes its interaction from KeyAssignment and the shifted one from ShiftKeyAssignment, which is
// why kCue holds while kPlay toggles.
TEST_F(KeyboardLearn, ShiftTargetGivesConsecutiveNumbersOnBothShiftStates)
{
    startLearning(kPlay, kCue);
    tap(Qt::Key_Q, kVirtualQ);
    EXPECT_FALSE(learning());

    Key* plain = numbered(kFirstId);
    Key* shifted = numbered(kFirstId + 1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(shifted, nullptr);
    EXPECT_EQ(assignments().size(), 2);
    EXPECT_EQ(plain->getDestinationPath(), kPlay);
    EXPECT_EQ(plain->getConditionState("Shift"), "Released");
    EXPECT_EQ(shifted->getDestinationPath(), kCue);
    EXPECT_EQ(shifted->getConditionState("Shift"), "Pressed");
    EXPECT_EQ(shifted->getKeyInteractionType(), Key::HoldAction);
    EXPECT_EQ(shifted->getAssignmentKey(), kVirtualQ);

    tap(Qt::Key_Q, kVirtualQ);
    EXPECT_TRUE(isOn(kPlay));
    EXPECT_FALSE(isOn(kCue));
    rig.setControlState("Shift", 1);
    press(Qt::Key_Q, kVirtualQ);
    EXPECT_TRUE(isOn(kCue));
    // Play was switched on by the tap before Shift went down. Had the plain toggle answered this
    // press too, play would now be off.
    EXPECT_TRUE(isOn(kPlay)) << "the plain layer acted with Shift held";
    release(Qt::Key_Q, kVirtualQ);
    EXPECT_FALSE(isOn(kCue));
}

/** What a button type makes of the plain and the Shift assignment on two faders. */
struct ButtonTypeCase
{
    int buttonType;
    Key::KEY_INTERACTTION plain;
    float plainResolution;
    Key::KEY_INTERACTTION shifted;
    float shiftedResolution;
};

// Type 0 leaves both templates alone. Types 1 and 2 replace just the plain interaction, with
// DecValue or IncValue at resolution 1. Types 3 and 4 also replace the Shift layer's, making the
// two step in opposite directions.
TEST_F(KeyboardLearn, ButtonTypesOverrideTheTemplates)
{
    // The templates: IncValue by 0.05 plain, ResetValue by 0.2 shifted.
    const std::vector<ButtonTypeCase> cases = {
        {0, Key::IncValue, 0.05f, Key::ResetValue, 0.2f}, {1, Key::DecValue, 1.0f, Key::ResetValue, 0.2f},
        {2, Key::IncValue, 1.0f, Key::ResetValue, 0.2f},  {3, Key::IncValue, 1.0f, Key::DecValue, 1.0f},
        {4, Key::DecValue, 1.0f, Key::IncValue, 1.0f},
    };
    for (const ButtonTypeCase& c : cases) {
        SCOPED_TRACE("button type " + std::to_string(c.buttonType));
        device->deleteAllAssignments(true);
        startLearning(kLevel, kLevelShifted, c.buttonType);
        press(Qt::Key_Q, kVirtualQ);
        ASSERT_EQ(assignments().size(), 2);
        // The Shift assignment stands first in the device's list. The fatal check on the plain
        // one's destination stops the test if that order changes, before the two are compared with
        // each other's values.
        Key* shifted = assignments().at(0);
        Key* plain = assignments().at(1);
        ASSERT_EQ(plain->getDestinationPath(), kLevel);
        EXPECT_EQ(plain->getKeyInteractionType(), c.plain);
        EXPECT_FLOAT_EQ(plain->getResolution(), c.plainResolution);
        EXPECT_EQ(shifted->getKeyInteractionType(), c.shifted);
        EXPECT_FLOAT_EQ(shifted->getResolution(), c.shiftedResolution);
        // A button type steps over the fader's whole range; the Shift layer only where it steps too.
        const bool plainFull = c.buttonType > 0;
        // Types 0 to 2 leave ResetValue on the Shift layer, which therefore does not get the
        // fader's range of -12 to 12.
        const bool shiftedFull = c.buttonType >= 3;
        EXPECT_EQ(plain->getRangeMax() == 12.0f && plain->getRangeMin() == -12.0f, plainFull);
        EXPECT_EQ(shifted->getRangeMax() == 12.0f && shifted->getRangeMin() == -12.0f, shiftedFull);
        release(Qt::Key_Q, kVirtualQ);
    }
}

// A key cannot deliver a continuous value, so a learn limited to those must let Q through to its
// own assignment. The learn limited to on/off values does take the key, and replaces that
// assignment.
TEST_F(KeyboardLearn, OnlyContinuousLearningLeavesTheKeyboardUnarmed)
{
    add(1, Qt::Key_Q, kOther);
    startLearning(kLevel, QString(), 0, "LearnPathOnlyContValue");
    press(Qt::Key_Q, kVirtualQ);
    EXPECT_TRUE(isOn(kOther));
    EXPECT_EQ(numbers(), (std::vector<int> {1}));
    release(Qt::Key_Q, kVirtualQ);
    // The keyboard never answered this learn, so nothing has emptied its path; it must go before
    // the next kind of learn is tried.
    learnerText("LearnPathOnlyContValue")->setString(QString());

    startLearning(kPlay, QString(), 0, "LearnPathOnlyOnOffValue");
    press(Qt::Key_Q, kVirtualQ);
    EXPECT_FALSE(isOn(kOther));
    ASSERT_EQ(assignments().size(), 1);
    EXPECT_EQ(assignments().front()->getDestinationPath(), kPlay);
    EXPECT_TRUE(text("LearnPathOnlyOnOffValue").isEmpty());
}

// Looking up a mistyped or vanished path must not create it. The second path lies under a deck, so
// the same name under another deck is checked as well.
TEST_F(KeyboardLearn, APathToNothingLearnsNothingAndMakesNoProperty)
{
    add(1, Qt::Key_Q, kOther);
    for (const char* nowhere : {"/Engine/Test/Nowhere", "/Engine/Deck1/Nowhere"}) {
        SCOPED_TRACE(nowhere);
        startLearning(nowhere);
        press(Qt::Key_Q, kVirtualQ);
        EXPECT_TRUE(isOn(kOther)) << "the key did not pass on";
        release(Qt::Key_Q, kVirtualQ);
        EXPECT_TRUE(learning());
        EXPECT_EQ(numbers(), (std::vector<int> {1}));
        EXPECT_FALSE(rig.map()->propertyExists(nowhere));
        EXPECT_FALSE(rig.map()->propertyExists("/Engine/Deck2/Nowhere"));
        // A failed attempt must not leave its half-made record in the property map either; this
        // looks at the first number and at one further along.
        for (int id : {kFirstId, kFirstId + 4})
            EXPECT_FALSE(rig.map()->propertyExists(QStringLiteral("/Engine/Device0/Assignment%1").arg(id).toUtf8()));
    }
    learnerText("LearnPath")->setString(QString());

    // A Shift target to nothing leaves only the plain layer, without a Shift condition.
    device->deleteAllAssignments(true);
    startLearning(kPlay, "/Engine/Test/NoShift");
    press(Qt::Key_Q, kVirtualQ);
    ASSERT_EQ(assignments().size(), 1);
    EXPECT_EQ(assignments().front()->getDestinationPath(), kPlay);
    // Differs from a learn with an empty Shift target, where the key requires Shift, Control and
    // Alt released: here the condition list is empty, so the key works whatever is held.
    EXPECT_TRUE(assignments().front()->getConditionList()->empty());
    EXPECT_FALSE(rig.map()->propertyExists("/Engine/Test/NoShift"));
}

TEST_F(KeyboardLearn, AKeptShiftLayerKeepsItsNumberWhileLearningGoesOn)
{
    // No template for a list: the plain assignment is dropped, its Shift layer kept,
    // the key consumed and learning goes on.
    startLearning(kList, kCue);
    press(Qt::Key_Q, kVirtualQ);
    EXPECT_TRUE(learning());
    ASSERT_EQ(assignments().size(), 1);
    Key* kept = assignments().front();
    EXPECT_EQ(kept->getDestinationPath(), kCue);
    EXPECT_EQ(kept->getConditionState("Shift"), "Pressed");
    release(Qt::Key_Q, kVirtualQ);
    ASSERT_EQ(assignments().size(), 1) << "the release's Shift layer did not replace the press's";
    // Fetched again because the release made a new record in place of the one the earlier pointer
    // names.
    kept = assignments().front();
    EXPECT_EQ(kept->getConditionState("Shift"), "Pressed");

    // With a template the next key is learned: its numbers pass the kept one by.
    writeTemplates(R"(<DiscreteValue KeyInteraction="IncValue"/>)");
    press(Qt::Key_W, kVirtualW);
    EXPECT_FALSE(learning());
    const std::vector<int> all = numbers();
    // The kept Shift layer on Q, plus a plain and a Shift assignment on W. The kept one is on
    // another key, so learning W does not remove it even though its target, kCue, is the same.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), 3u) << "a number was handed out twice";
    EXPECT_EQ(numbered(kFirstId)->getDestinationPath(), kList);
    EXPECT_EQ(kept->getAssignmentKey(), kVirtualQ) << "the kept record was overwritten";
    release(Qt::Key_W, kVirtualW);

    // The surviving record still has to work, not merely be listed: Shift with Q holds kCue on.
    rig.setControlState("Shift", 1);
    press(Qt::Key_Q, kVirtualQ);
    EXPECT_TRUE(isOn(kCue));
}

TEST_F(KeyboardLearn, AKeyOfASnapshotIsNotLearned)
{
    // Unlike an ordinary assignment, which a learn on its key replaces, one that belongs to a
    // snapshot protects the key. The press recalls the snapshot and the learner stays armed for
    // another key.
    Key* recall = add(1, Qt::Key_S, kSnapshot);
    recall->setTellExpression(true);
    startLearning(kPlay);
    press(Qt::Key_S, kVirtualS);
    EXPECT_TRUE(isOn(kSnapshot));
    EXPECT_TRUE(learning());
    EXPECT_EQ(numbers(), (std::vector<int> {1}));
    // The user hears why, and whose key it is.
    EXPECT_EQ(text("LearnKeyRefused"), QStringLiteral("S"));
    EXPECT_EQ(text("LearnKeyRefusedBy"), QLatin1String(kSnapshot));
}

// Follows one snapshot through its life: learned with Control held, recalled, bound to a new key,
// cancelled, and forgotten. Control is already down before the learn starts, and its own key event
// must not end it.
TEST_F(KeyboardLearn, SnapshotKeysKeepTheModifiersHeldWhileLearned)
{
    rig.setControlState("Control", 1);
    learnerText("LearnSnapShot")->setString(kSnapshot);
    tap(Qt::Key_Control);
    EXPECT_TRUE(assignments().isEmpty()) << "a modifier was learned";
    press(Qt::Key_S, kVirtualS);
    EXPECT_FALSE(isOn(kSnapshot)) << "the learned key was not consumed";
    EXPECT_TRUE(text("LearnSnapShot").isEmpty());
    ASSERT_EQ(assignments().size(), 1);
    Key* snapshot = assignments().front();
    EXPECT_EQ(snapshot->assignmentIndex(), kFirstId);
    EXPECT_TRUE(snapshot->isSnapshotAssignment());
    EXPECT_EQ(snapshot->getDestinationPath(), kSnapshot);
    // By its place, as a control's key is.
    EXPECT_TRUE(snapshot->getUseScanCode());
    EXPECT_EQ(snapshot->getAssignmentKey(), kVirtualS);
    EXPECT_EQ(snapshot->getKeyInteractionType(), Key::HoldAction);
    EXPECT_EQ(snapshot->getConditionState("Shift"), "Released");
    EXPECT_EQ(snapshot->getConditionState("Control"), "Pressed");
    EXPECT_EQ(snapshot->getConditionState("Alt"), "Released");
    EXPECT_EQ(rig.translator<TwoStateTranslator>(kSnapshot)->learnedExpression(), "Cntr/Cmnd + S");
    release(Qt::Key_S, kVirtualS);

    // Control is still held, so the condition is met and the snapshot is on while S is down. The
    // same press with Control released must do nothing.
    press(Qt::Key_S, kVirtualS);
    EXPECT_TRUE(isOn(kSnapshot));
    release(Qt::Key_S, kVirtualS);
    rig.setControlState("Control", 0);
    press(Qt::Key_S, kVirtualS);
    EXPECT_FALSE(isOn(kSnapshot));
    release(Qt::Key_S, kVirtualS);

    // The snapshot keeps one key: learning another replaces it.
    learnerText("LearnSnapShot")->setString(kSnapshot);
    // Sent without a place, so D is stored by its key code, in contrast to S above.
    tap(Qt::Key_D);
    ASSERT_EQ(assignments().size(), 1);
    EXPECT_EQ(assignments().front()->getAssignmentKey(), int(Qt::Key_D));
    EXPECT_EQ(assignments().front()->getConditionState("Control"), "Released");
    // Numbers move on by two from one learn to the next, even when no Shift assignment was made:
    // the first key took kFirstId, this one kFirstId + 2.
    EXPECT_EQ(assignments().front()->assignmentIndex(), kFirstId + 2);

    // Escape ends snapshot learning and keeps the key; Backspace forgets it.
    learnerText("LearnSnapShot")->setString(kSnapshot);
    tap(Qt::Key_Escape);
    EXPECT_TRUE(text("LearnSnapShot").isEmpty());
    // Learning has ended, so F must leave the binding on D untouched.
    tap(Qt::Key_F);
    EXPECT_EQ(assignments().front()->getAssignmentKey(), int(Qt::Key_D));
    learnerText("LearnSnapShot")->setString(kSnapshot);
    tap(Qt::Key_Backspace);
    EXPECT_TRUE(text("LearnSnapShot").isEmpty());
    EXPECT_TRUE(assignments().isEmpty());
}

/** Re-learning one assignment (on the Q key code) by key or by scan code, and its outcome. */
struct DedicatedCase
{
    const char* name;
    // Chooses which request is raised: true asks for the key's place, false for its Qt key code.
    bool byScanCode;
    int key;
    int virtualKey;
    bool useScanCode;
    int learnedKey;
    // Whether the request is still set after the press, which is so for Escape and not for the
    // other cases.
    bool stillArmed;
};

// Changes the key of an existing assignment in place, leaving its number and target alone. Asking
// for a key code accepts F5, which ordinary learning refuses. Asking for a place when the event
// has none ends the request but keeps Q.
TEST_F(KeyboardLearn, ReLearningOneAssignmentsKey)
{
    const std::vector<DedicatedCase> cases = {
        {"by key", false, Qt::Key_W, kVirtualW, false, Qt::Key_W, false},
        {"by key, F5 allowed", false, Qt::Key_F5, -1, false, Qt::Key_F5, false},
        {"by scan code", true, Qt::Key_W, kVirtualW, true, kVirtualW, false},
        {"by scan code, E", true, Qt::Key_E, kVirtualE, true, kVirtualE, false},
        {"by scan code, A", true, Qt::Key_A, kVirtualA, true, platformkeys::kPlaceOfVirtualKeyZero, false},
        {"by scan code, none: unchanged", true, Qt::Key_W, -1, false, Qt::Key_Q, false},
        {"Escape passes on", false, Qt::Key_Escape, -1, false, Qt::Key_Q, true},
    };
    for (const DedicatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->deleteAllAssignments(true);
        rig.controller(kPlay)->setValue(0.0f, 1, 0);
        Key* a = add(1, Qt::Key_Q, kPlay);
        const char* request = c.byScanCode ? "LearnCodeToDedicatedAssignment" : "LearnKeyToDedicatedAssignment";
        // What the editor's record does: it names itself to the learner.
        if (c.byScanCode)
            a->setLearnCode(true);
        else
            a->setLearnKey(true);
        // The request holds the property path of the assignment, and number 1 on this device gives
        // the ending Assignment1.
        ASSERT_EQ(text(request), "/Engine/Device0/Assignment1");

        press(c.key, c.virtualKey);
        EXPECT_EQ(a->getUseScanCode(), c.useScanCode);
        EXPECT_EQ(a->getAssignmentKey(), c.learnedKey);
        EXPECT_EQ(!text(request).isEmpty(), c.stillArmed);
        EXPECT_FALSE(isOn(kPlay)) << "the learned key was not consumed";
        release(c.key, c.virtualKey);
        if (c.stillArmed)
            learnerText(request)->setString(QString());

        // Disarmed: the next key is dispatched, not learned.
        const int before = a->getAssignmentKey();
        tap(Qt::Key_R);
        EXPECT_EQ(a->getAssignmentKey(), before);
    }
}

// The learner refers to the assignment by path, so the record can vanish while the request is
// armed. The next key must then neither touch the deleted record nor create a new one.
TEST_F(KeyboardLearn, ReLearningStopsWhenItsAssignmentGoes)
{
    Key* a = add(1, Qt::Key_Q, kPlay);
    a->setLearnKey(true);
    device->deleteAssignment("/Engine/Device0/Assignment1");
    tap(Qt::Key_W, kVirtualW);
    EXPECT_TRUE(assignments().isEmpty());
    learnerText("LearnKeyToDedicatedAssignment")->setString(QString());
}

TEST_F(KeyboardLearn, TheDeviceIsRegisteredForItsLifetime)
{
    ASSERT_EQ(learner->registeredDevices().size(), 1u);
    EXPECT_EQ(learner->registeredDevices().front(), device.get());
    // Destroying the device must take it out of the learner's list, which would otherwise keep a
    // dangling pointer. The fixture relies on this at teardown, where the learner outlives the
    // device.
    device.reset();
    EXPECT_TRUE(learner->registeredDevices().empty());
}

} // namespace KeyboardLearnTest_cpp

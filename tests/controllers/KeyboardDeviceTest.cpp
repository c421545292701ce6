// The keyboard as a controller: real QKeyEvents turned into key events, which
// assignments of the key index they reach (key codes before scan codes,
// snapshots before the rest), modifier keys driving control states through
// their assignments, and the upkeep of the assignment list (delete, delete
// all, same-source deletion, forget).
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/devices/KeyPressEvent.h"
#include "controllers/devices/KeyboardDevice.h"
#include "foundation/state/Property.h"
#include "foundation/state/State.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "platform/keys/VirtualKeys.h"
#include "tests/controllers/support/AssignmentRig.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KeyboardDeviceTest_cpp {

using controllerstest::AssignmentRig;
using Key = KeyInputAssignment;

// xkb keycodes (evdev + 8) of physical keys and the virtual key codes they stand for.
constexpr unsigned kNativeQ = 24;
// This key's virtual code is 0, a real key and not "none". The repeated-release case therefore
// expects 0 in scanCode, while a key without a usable native code gives -1.
constexpr unsigned kNativeA = 38;
constexpr unsigned kNativeLeftShift = 50;
constexpr int kVirtualQ = 12;
constexpr int kVirtualLeftShift = 56;

// The expected values below are brace lists in member order: type, key, scanCode, reserved,
// autoRepeat. A new, wider or padded member changes the size and stops the build here, before such
// a list can be read wrongly.
static_assert(sizeof(KeyPressEvent) == 5 * 4, "five 32-bit integers");

/** What a QKeyEvent of this kind turns into. */
struct ConversionCase
{
    const char* name;
    QEvent::Type type;
    int key;
    unsigned nativeScanCode;
    bool autoRepeat;
    // Type is Qt's own number for the event, 6 for QEvent::KeyPress and 7 for QEvent::KeyRelease.
    // {7, Qt::Key_A, 0, 0, 1} thus reads as a repeated release of the key with virtual code 0.
    KeyPressEvent expected;
};

// The key field follows the keyboard layout, the scanCode field the physical place. Native code 24
// gives 12 whether the key prints Q or A. Native codes 0 and 300 have no virtual key and must give
// -1, since 0 would name the A key.
TEST(KeyPressEventConversion, RealKeyEventsGiveTheFiveFields)
{
    const std::vector<ConversionCase> cases = {
        {"press of Q", QEvent::KeyPress, Qt::Key_Q, kNativeQ, false, {6, Qt::Key_Q, kVirtualQ, 0, 0}},
        {"AZERTY A on the Q key", QEvent::KeyPress, Qt::Key_A, kNativeQ, false, {6, Qt::Key_A, kVirtualQ, 0, 0}},
        {"repeated release", QEvent::KeyRelease, Qt::Key_A, kNativeA, true, {7, Qt::Key_A, 0, 0, 1}},
        {"left Shift",
         QEvent::KeyPress,
         Qt::Key_Shift,
         kNativeLeftShift,
         false,
         {6, Qt::Key_Shift, kVirtualLeftShift, 0, 0}},
        {"no native code", QEvent::KeyPress, Qt::Key_Q, 0, false, {6, Qt::Key_Q, -1, 0, 0}},
        {"code beyond the table", QEvent::KeyPress, Qt::Key_Q, 300, false, {6, Qt::Key_Q, -1, 0, 0}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The two zeros after the native scan code are Qt's native virtual key and native
        // modifiers. With both left at 0, the scan code must be derived from nativeScanCode alone.
        const QKeyEvent event(c.type, c.key, Qt::NoModifier, c.nativeScanCode, 0, 0, QString(), c.autoRepeat);
        const KeyPressEvent converted = KeyPressEvent::fromQKeyEvent(event);
        EXPECT_EQ(converted.type, c.expected.type);
        EXPECT_EQ(converted.key, c.expected.key);
        EXPECT_EQ(converted.scanCode, c.expected.scanCode);
        EXPECT_EQ(converted.reserved, 0);
        EXPECT_EQ(converted.autoRepeat, c.expected.autoRepeat);
    }
}

/** One key assignment of a test: its key, whether that is a scan code, whether it recalls a snapshot. */
struct KeyBinding
{
    // The number means nothing without the flag after it: 81 is Qt::Key_Q as a key code but the
    // keypad's "=" as a scan code. With the defaults, {Qt::Key_Q} is a plain key-code assignment.
    int key;
    bool scanCode = false;
    bool snapshot = false;
};

/** The keyboard device as the handler makes it, in a map with the control states and deck switches. */
class KeyboardDeviceFixture : public ::testing::Test
{
protected:
    KeyboardDeviceFixture()
    {
        rig.registerControlStates();
        rig.registerDeckSwitches();
        // The device index 0 shows up in the assignments' paths,
        // "/Engine/Device0/Assignment<number>", and the name "Keyboard" becomes the name of each
        // assignment the tests look at.
        device = std::make_unique<KeyboardDevice>(0, "Keyboard", rig.map(), nullptr, nullptr);
    }

    /** "/Engine/Test/Target<index>", an on/off value made on first use. */
    QString target(int index)
    {
        const QString path = QStringLiteral("/Engine/Test/Target%1").arg(index);
        // Type -1 means that nothing stands behind the path yet. The check lets target() be called
        // again and again for one index, as add() and isOn() do, without making the value a second
        // time.
        if (rig.property(path)->state().type() == -1)
            rig.makeTwoState(path);
        return path;
    }
    // The values are 0 or 1, so 0.5 separates them. Asking about an index not used before makes
    // its target.
    bool isOn(int index) { return rig.controller(target(index))->value() > 0.5f; }

    /** A holding assignment numbered number on key, driving target(number). */
    Key* add(int number, const KeyBinding& binding, Key::KEY_INTERACTTION interaction = Key::HoldAction)
    {
        // The device owns the assignment and deletes it with itself or through its delete methods,
        // so a test must not use the returned pointer after that. HoldAction keeps the target on
        // while the key is down and turns it off on release.
        Key* a = device->createInputAssignment(number);
        a->setDestinationPath(target(number));
        a->setAssignmentKey(binding.key);
        a->setUseScanCode(binding.scanCode);
        a->setKeyInteractionType(interaction);
        // Telling its expression is what makes an assignment count as a snapshot here: it then
        // silences others of its key, and its key's name appears as the learned expression of its
        // target.
        if (binding.snapshot)
            a->setTellExpression(true);
        return a;
    }
    // The condition has to exist before its state can be set by name. Further calls add to the
    // assignment's conditions, so two calls give it two.
    static void addCondition(Key* a, const char* name, const char* state)
    {
        a->addCondition(name);
        a->setConditionState(name, state);
    }

    /** Hands the device a real key event of this kind, as the GUI's key handling would. */
    void send(QEvent::Type type, int key, unsigned nativeScanCode, bool autoRepeat = false)
    {
        // The modifiers are always Qt::NoModifier, even while a test holds Shift. A condition on
        // Shift can thus be met only through the control state, not through what Qt reports.
        const QKeyEvent event(type, key, Qt::NoModifier, nativeScanCode, 0, 0, QString(), autoRepeat);
        const KeyPressEvent converted = KeyPressEvent::fromQKeyEvent(event);
        // The converted event is a local, so the pointer is good only for the duration of this
        // call.
        device->keyPressEvent(&converted);
    }
    void press(int key, unsigned nativeScanCode, bool autoRepeat = false)
    {
        send(QEvent::KeyPress, key, nativeScanCode, autoRepeat);
    }
    void release(int key, unsigned nativeScanCode) { send(QEvent::KeyRelease, key, nativeScanCode); }

    // Keeps the order of the list, which is the order of creation. Comparing the result with a
    // vector therefore checks the order as well as the members.
    std::vector<int> numbersOf(const KeyboardDevice::AssignmentList& list) const
    {
        std::vector<int> numbers;
        for (Key* a : list)
            numbers.push_back(a->assignmentIndex());
        return numbers;
    }

    // Declared before the device so that it is destroyed after it: the device deletes its
    // assignments on destruction and needs the rig's map for that.
    AssignmentRig rig;
    std::unique_ptr<KeyboardDevice> device;
};

using KeyboardDeviceDispatch = KeyboardDeviceFixture;

/** Assignments numbered 0..n-1, one press, and which of them reacted. */
struct DispatchCase
{
    const char* name;
    std::vector<KeyBinding> assignments;
    int key;
    unsigned nativeScanCode;
    // One entry per assignment, at the same index. It holds the state expected while the key is
    // down; after the release all are expected off.
    std::vector<bool> reacts;
};

// A press looks up its key code first and its scan code only if no key-code assignment answered. Q
// on its usual place carries 81 and 12: a key-code 81 assignment reacts and a scan-code 12 one
// stays off. On AZERTY the same place carries 65 and 12, nothing answers 65, and the scan-code one
// reacts.
TEST_F(KeyboardDeviceDispatch, KeyCodesBeforeScanCodesAndSnapshotsBeforeTheRest)
{
    const int virtualKeypadEquals = 81; // the scan code numbered like Qt::Key_Q
    // The reverse lookup gives the native code that converts back to 81. If it were 0, the press
    // would convert to -1 and could not reach the assignment.
    const unsigned nativeKeypadEquals = platformkeys::nativeScanCodeFromVirtualKey(virtualKeypadEquals);
    ASSERT_NE(nativeKeypadEquals, 0u);
    // The collision cases rest on both numbers being 81: the two kinds then share an index entry,
    // and only the scan-code flag tells them apart. If they differed, those cases would pass
    // without testing anything.
    ASSERT_EQ(int(Qt::Key_Q), virtualKeypadEquals);

    const std::vector<DispatchCase> cases = {
        {"key code", {{Qt::Key_Q}}, Qt::Key_Q, kNativeQ, {true}},
        {"another key", {{Qt::Key_Q}}, Qt::Key_W, kNativeQ + 1, {false}},
        {"scan code, Q on the key", {{kVirtualQ, true}}, Qt::Key_Q, kNativeQ, {true}},
        {"scan code, AZERTY A on the key", {{kVirtualQ, true}}, Qt::Key_A, kNativeQ, {true}},
        {"scan code, AZERTY Q on the A key", {{kVirtualQ, true}}, Qt::Key_Q, kNativeA, {false}},
        {"key code and scan code of one key: the key code",
         {{Qt::Key_Q}, {kVirtualQ, true}},
         Qt::Key_Q,
         kNativeQ,
         {true, false}},
        {"the same on AZERTY: the scan code", {{Qt::Key_Q}, {kVirtualQ, true}}, Qt::Key_A, kNativeQ, {false, true}},
        {"scan code numbered like a key code: shares its entry, ignores it",
         {{Qt::Key_Q}, {virtualKeypadEquals, true}},
         Qt::Key_Q,
         kNativeQ,
         {true, false}},
        {"that scan code's own key",
         {{Qt::Key_Q}, {virtualKeypadEquals, true}},
         Qt::Key_Equal,
         nativeKeypadEquals,
         {false, true}},
        {"a scan code numbered like the key's key code hides not the key's own scan code",
         {{kVirtualQ, true}, {virtualKeypadEquals, true}},
         Qt::Key_Q,
         kNativeQ,
         {true, false}},
        {"nor a snapshot's",
         {{kVirtualQ, true}, {virtualKeypadEquals, true, true}},
         Qt::Key_Q,
         kNativeQ,
         {true, false}},
        {"snapshot silences the key's others",
         {{Qt::Key_Q}, {Qt::Key_Q, false, true}, {Qt::Key_Q}},
         Qt::Key_Q,
         kNativeQ,
         {false, true, false}},
        {"snapshot by scan code silences the scan-code others",
         {{kVirtualQ, true}, {kVirtualQ, true, true}},
         Qt::Key_A,
         kNativeQ,
         {false, true}},
        {"a snapshot of the other way silences nothing",
         {{Qt::Key_Q}, {virtualKeypadEquals, true, true}},
         Qt::Key_Q,
         kNativeQ,
         {true, false}},
        {"a snapshot on the scan code leaves the key code's entry alone",
         {{Qt::Key_Q}, {kVirtualQ, true, true}},
         Qt::Key_Q,
         kNativeQ,
         {true, false}},
        {"key 0 is never indexed", {{0, true}}, Qt::Key_A, kNativeA, {false}},
        {"the place of virtual key 0, by its own number",
         {{platformkeys::kPlaceOfVirtualKeyZero, true}},
         Qt::Key_A,
         kNativeA,
         {true}},
        {"that place on AZERTY, where it prints Q",
         {{platformkeys::kPlaceOfVirtualKeyZero, true}},
         Qt::Key_Q,
         kNativeA,
         {true}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // True removes the snapshots too. One left from the case before could silence this case's
        // assignments.
        device->deleteAllAssignments(true);
        for (size_t i = 0; i < c.assignments.size(); ++i) {
            add(int(i), c.assignments[i]);
            // Targets belong to the rig and outlive the deleted assignments, so each is set back
            // to off before the press.
            rig.controller(target(int(i)))->setValue(0.0f, 1, 0);
        }
        // The reactions must be read between press and release, because a holding assignment turns
        // its target off again on release.
        press(c.key, c.nativeScanCode);
        for (size_t i = 0; i < c.reacts.size(); ++i)
            EXPECT_EQ(isOn(int(i)), c.reacts[i]) << "assignment " << i;
        release(c.key, c.nativeScanCode);
        for (size_t i = 0; i < c.reacts.size(); ++i)
            EXPECT_FALSE(isOn(int(i))) << "assignment " << i << " after the release";
    }
}

TEST_F(KeyboardDeviceDispatch, NothingToDispatchIsNoFault)
{
    press(Qt::Key_Q, kNativeQ);
    release(Qt::Key_Q, kNativeQ);
    // A null event is accepted and ignored, just as a key without assignments is.
    device->keyPressEvent(nullptr);
    EXPECT_TRUE(device->getInputAssignmentList().isEmpty());
}

TEST_F(KeyboardDeviceDispatch, RepeatsReachOnlyRepeatingKeysAndOtherTypesNone)
{
    const QString level = QStringLiteral("/Engine/Test/Level");
    rig.makeFader(level, 0.5f);
    // add() first points the assignment at target(1); the next lines redirect it to the fader and
    // set the size of its step.
    Key* plain = add(1, {Qt::Key_Up}, Key::IncValue);
    plain->setDestinationPath(level);
    plain->setResolution(0.1f);
    auto* fader = rig.controller(level);
    // The fader spans 24 units over its 0 to 1 value, so 0.1 units is about 0.00417. The first
    // press should give about 0.50417 and the accepted repeat about 0.50833, far enough apart for
    // the 1e-5 tolerance.
    const float step = 0.1f / 24.0f; // the resolution is in the fader's units, -12 to 12

    // Native code 0 converts to scan code -1, so only the key code can find the assignment.
    press(Qt::Key_Up, 0);
    EXPECT_NEAR(fader->value(), 0.5f + step, 1e-5);
    press(Qt::Key_Up, 0, true);
    EXPECT_NEAR(fader->value(), 0.5f + step, 1e-5) << "a repeat reached a key without auto-repeat";
    plain->setAutoRepeat(true);
    press(Qt::Key_Up, 0, true);
    EXPECT_NEAR(fader->value(), 0.5f + 2 * step, 1e-5);
    // ShortcutOverride is sent as a non-repeat to an assignment that would accept either, so the
    // event type alone must stop it.
    send(QEvent::ShortcutOverride, Qt::Key_Up, 0);
    EXPECT_NEAR(fader->value(), 0.5f + 2 * step, 1e-5) << "an event neither press nor release acted";
}

TEST_F(KeyboardDeviceDispatch, ModifierKeysMoveTheirControlStatesThroughAssignments)
{
    // The keyboard has no modifier logic of its own: the mapping binds Shift
    // to its control state, which other keys' conditions then read.
    Key* shift = add(1, {Qt::Key_Shift});
    // Replaces target(1) from add() with the control state. Holding is the right interaction here:
    // the state is 1 while Shift is down and returns to 0 on release.
    shift->setDestinationPath("/Engine/ControlStates/Shift");
    Key* shifted = add(2, {Qt::Key_Q});
    addCondition(shifted, "Shift", "Pressed");
    auto* shiftState = rig.controller("/Engine/ControlStates/Shift");

    // Shift's state is still 0, so the "Pressed" condition fails even though the key matches.
    press(Qt::Key_Q, kNativeQ);
    EXPECT_FALSE(isOn(2));
    release(Qt::Key_Q, kNativeQ);

    press(Qt::Key_Shift, kNativeLeftShift);
    EXPECT_FLOAT_EQ(shiftState->value(), 1.0f);
    press(Qt::Key_Q, kNativeQ);
    EXPECT_TRUE(isOn(2));
    // Q goes up before Shift, while its condition still holds, so target 2 is off again before the
    // last check.
    release(Qt::Key_Q, kNativeQ);
    release(Qt::Key_Shift, kNativeLeftShift);
    EXPECT_FLOAT_EQ(shiftState->value(), 0.0f);
    press(Qt::Key_Q, kNativeQ);
    EXPECT_FALSE(isOn(2));
}

TEST_F(KeyboardDeviceDispatch, ANewKeyInTheRecordMovesTheAssignmentInTheIndex)
{
    Key* a = add(1, {Qt::Key_Q});
    // add() has already indexed the assignment under Q. The setter must take it out of that entry
    // and put it into W's; doing only the second would leave both keys working.
    a->setAssignmentKey(Qt::Key_W);

    press(Qt::Key_Q, kNativeQ);
    EXPECT_FALSE(isOn(1)) << "the old key still reaches it";
    press(Qt::Key_W, kNativeQ + 1);
    EXPECT_TRUE(isOn(1));
}

/** Deletes an assignment when the property it observes changes, as the editor may. */
class DeletingObserver : public Property::Observer
{
public:
    void stateChanged(Property*) override
    {
        // std::exchange clears the pointer before the deletion starts, so another notification,
        // even one arriving during it, cannot delete the assignment twice.
        if (device && victim)
            device->deleteInputAssignment(std::exchange(victim, nullptr));
    }
    // Neither pointer is owned. While either is null, notifications do nothing.
    KeyboardDevice* device = nullptr;
    Key* victim = nullptr;
};

TEST_F(KeyboardDeviceDispatch, AnAssignmentDeletedByAnEarlierOneOfTheKeyIsSkipped)
{
    add(1, {Qt::Key_Q});
    Key* later = add(2, {Qt::Key_Q});
    DeletingObserver observer;
    // Registered while device and victim are still null, so a notification before the press cannot
    // delete anything.
    rig.property(target(1))->addObserver(&observer);
    observer.device = device.get();
    observer.victim = later;

    // Assignment 1 reacts first and turns target 1 on, which makes the observer delete assignment
    // 2 in the middle of the dispatch. The device must notice that before it reaches the second
    // one, or it would use a deleted object.
    press(Qt::Key_Q, kNativeQ);
    EXPECT_TRUE(isOn(1));
    EXPECT_FALSE(isOn(2));
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {1}));
    // The property lives in the rig and outlasts this local observer, so it must not keep a
    // pointer to it.
    rig.property(target(1))->removeObserver(&observer);
}

using KeyboardDeviceUpkeep = KeyboardDeviceFixture;

TEST_F(KeyboardDeviceUpkeep, CreateListAndDeleteAssignments)
{
    Key* first = add(5, {Qt::Key_Q});
    add(3, {Qt::Key_W});
    Key* third = add(9, {Qt::Key_E});
    EXPECT_EQ(first->getPathToProperty(), "/Engine/Device0/Assignment5");
    EXPECT_EQ(first->name(), "Keyboard");
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {5, 3, 9}));

    // A path that names no assignment, the empty one included, returns false and leaves the list
    // as it was.
    EXPECT_FALSE(device->deleteAssignment("/Engine/Device0/Assignment4"));
    EXPECT_FALSE(device->deleteAssignment(""));
    EXPECT_EQ(device->getInputAssignmentList().size(), 3);

    EXPECT_TRUE(device->deleteAssignment("/Engine/Device0/Assignment3"));
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {5, 9}));
    // Gone from the list is not enough: dispatch goes through the index, so a press shows whether
    // the entry was removed there too.
    press(Qt::Key_W, kNativeQ + 1);
    EXPECT_FALSE(isOn(3)) << "a deleted assignment is still in the index";
    EXPECT_EQ(rig.property("/Engine/Device0/Assignment3")->state().type(), -1);

    // Deletes by pointer instead of by path; third must not be used from here on.
    device->deleteInputAssignment(third);
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {5}));
    press(Qt::Key_E, 0);
    EXPECT_FALSE(isOn(9));
    // Checks that the two deletions left the survivor's own index entry intact.
    press(Qt::Key_Q, kNativeQ);
    EXPECT_TRUE(isOn(5));
}

TEST_F(KeyboardDeviceUpkeep, DeleteAllKeepsSnapshotsUnlessAskedAndTellsTheDestinations)
{
    add(1, {Qt::Key_Q});
    add(2, {Qt::Key_W});
    add(3, {Qt::Key_E, false, true});
    auto* snapshotTarget = rig.translator<TwoStateTranslator>(target(3));
    EXPECT_EQ(snapshotTarget->learnedExpression(), "E");

    // False spares the snapshots: 1 and 2 go, 3 stays and still answers its key.
    device->deleteAllAssignments(false);
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {3}));
    press(Qt::Key_Q, kNativeQ);
    EXPECT_FALSE(isOn(1));
    press(Qt::Key_E, 0);
    EXPECT_TRUE(isOn(3));

    device->deleteAllAssignments(true);
    EXPECT_TRUE(device->getInputAssignmentList().isEmpty());
    // Deleting all tells the destination, which resets its label. Deleting by path only marks it,
    // as "!! E" in the next test.
    EXPECT_EQ(snapshotTarget->learnedExpression(), "Unassigned");
}

TEST_F(KeyboardDeviceUpkeep, DeletingOneAssignmentLeavesItsLabelMarked)
{
    // deleteAssignment does not tell the destination: the label stays, marked.
    add(3, {Qt::Key_E, false, true});
    EXPECT_TRUE(device->deleteAssignment("/Engine/Device0/Assignment3"));
    EXPECT_EQ(rig.translator<TwoStateTranslator>(target(3))->learnedExpression(), "!! E");
}

/** Same-source deletion: which of the assignments 1..7 survive a mode. */
struct SameSourceCase
{
    // Mode 0 deletes everything of the same source. Mode 1 deletes only what also has the same
    // conditions (2 and 3). Mode 2 deletes non-snapshots whatever their conditions, and snapshots
    // with the same ones (1, 2, 3, 7). Mode 3 deletes only snapshots with the same conditions (3).
    // Mode 4 deletes nothing.
    int mode;
    std::vector<int> survivors;
};

// In each mode the reference itself survives, and so do 5 and 6: they carry the numbers 12 and 81,
// but with the other meaning of the number. Assignment 7 shows that conditions must match exactly,
// as one extra makes them different.
TEST_F(KeyboardDeviceUpkeep, SameSourceDeletionByMode)
{
    // The reference (0) listens to the Q key's scan code with Shift held; the
    // given key is Q's key code. Key-code assignments compare the given key,
    // scan-code ones the reference's key.
    const std::vector<SameSourceCase> cases = {
        {0, {0, 5, 6}},
        {1, {0, 1, 4, 5, 6, 7}},
        {2, {0, 4, 5, 6}},
        {3, {0, 1, 2, 4, 5, 6, 7}},
        {4, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const SameSourceCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // Each mode deletes some assignments, so the whole set is built anew, under the same
        // numbers.
        device->deleteAllAssignments(true);
        Key* reference = add(0, {kVirtualQ, true});
        addCondition(reference, "Shift", "Pressed");
        add(1, {Qt::Key_Q});                                               // same source, no conditions
        addCondition(add(2, {Qt::Key_Q}), "Shift", "Pressed");             // same source, same conditions
        addCondition(add(3, {kVirtualQ, true, true}), "Shift", "Pressed"); // snapshot, same conditions
        add(4, {kVirtualQ, true, true});                                   // snapshot, other conditions
        addCondition(add(5, {kVirtualQ}), "Shift", "Pressed");             // key code 12: another key
        addCondition(add(6, {Qt::Key_Q, true}), "Shift", "Pressed");       // scan code 81: another key
        Key* more = add(7, {Qt::Key_Q});                                   // more conditions than the reference
        addCondition(more, "Shift", "Pressed");
        addCondition(more, "Alt", "Released");

        device->deleteAssignmentsWithSameSource(reference, Qt::Key_Q, c.mode);
        EXPECT_EQ(numbersOf(device->getInputAssignmentList()), c.survivors);
    }

    // Only a key assignment is a reference.
    controllerstest::ProbeInputAssignment probe(rig.map(), nullptr);
    // Mode 4 left all eight in place. Mode 0 deletes the most, so an unchanged count shows that
    // the probe and the null reference are turned away before any comparison.
    const int before = device->getInputAssignmentList().size();
    device->deleteAssignmentsWithSameSource(&probe, Qt::Key_Q, 0);
    device->deleteAssignmentsWithSameSource(nullptr, Qt::Key_Q, 0);
    EXPECT_EQ(device->getInputAssignmentList().size(), before);
}

TEST_F(KeyboardDeviceUpkeep, AKeyByItsKeyCodeTakesNoScanCodeOfTheSameNumber)
{
    // E by its key code (an earlier mapping's, or the editor's learn by key), 69, which is
    // also the keypad's "+" scan code.
    const int virtualKeypadPlus = 69;
    ASSERT_EQ(int(Qt::Key_E), virtualKeypadPlus);
    Key* reference = add(0, {Qt::Key_E});
    add(1, {virtualKeypadPlus, true});
    add(2, {Qt::Key_E});
    // Mode 0 removes 2, which shares the key code 69. Assignment 1 has the same number as a scan
    // code and must stay; comparing numbers alone would delete it as well.
    device->deleteAssignmentsWithSameSource(reference, Qt::Key_E, 0);
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {0, 1}));
}

TEST_F(KeyboardDeviceUpkeep, SameSourceDeletionTellsAndReindexes)
{
    Key* reference = add(0, {Qt::Key_Q});
    add(1, {Qt::Key_Q, false, true});
    // Mode 0 takes snapshots too, so assignment 1 goes. Unlike deleteAssignment, this way of
    // deleting tells the destination, hence "Unassigned" and not a marked label.
    device->deleteAssignmentsWithSameSource(reference, Qt::Key_Q, 0);
    EXPECT_EQ(rig.translator<TwoStateTranslator>(target(1))->learnedExpression(), "Unassigned");
    press(Qt::Key_Q, kNativeQ);
    EXPECT_TRUE(isOn(0)) << "the deleted snapshot still silences the reference";
}

TEST_F(KeyboardDeviceUpkeep, SnapshotKeyQueries)
{
    add(1, {Qt::Key_Q, false, true});
    add(2, {kVirtualQ + 1, true, true});
    add(3, {Qt::Key_E});

    // The arguments are a key code, a scan code and whether scan-code assignments count.
    // Assignment 2 listens to scan code 13, so the next two calls, alike but for the flag, give
    // false and then true.
    EXPECT_TRUE(device->_keyIsAssignedToSnapshotAssignment(Qt::Key_Q, 99, false));
    EXPECT_FALSE(device->_keyIsAssignedToSnapshotAssignment(Qt::Key_W, kVirtualQ + 1, false));
    EXPECT_TRUE(device->_keyIsAssignedToSnapshotAssignment(Qt::Key_W, kVirtualQ + 1, true));
    // E is assigned, but not to a snapshot. The last two queries show the reverse: the
    // non-snapshot one finds E and does not find Q, which only a snapshot uses.
    EXPECT_FALSE(device->_keyIsAssignedToSnapshotAssignment(Qt::Key_E, 0, true));
    EXPECT_TRUE(device->_keyIsAssignedToNonSnapshotAssignment(Qt::Key_E, 0, false));
    EXPECT_FALSE(device->_keyIsAssignedToNonSnapshotAssignment(Qt::Key_Q, 0, true));
}

TEST_F(KeyboardDeviceUpkeep, ForgetByPathShiftPathAndDeck)
{
    rig.makeDeckTwoStates("/Engine/Deck%1/Deck/Play");
    rig.makeTwoState("/Engine/Test/Play");
    rig.makeTwoState("/Engine/Test/Cue");
    Key* plain = add(1, {Qt::Key_Q});
    plain->setDestinationPath("/Engine/Test/Play");
    Key* shifted = add(2, {Qt::Key_W});
    shifted->setDestinationPath("/Engine/Test/Cue");
    addCondition(shifted, "Shift", "Pressed");
    Key* unshifted = add(3, {Qt::Key_E});
    unshifted->setDestinationPath("/Engine/Test/Cue");
    Key* deckSwitching = add(4, {Qt::Key_R});
    deckSwitching->setDestinationPath("/Engine/Deck1/Deck/Play");
    // With deck switching on, the deck number in the destination does not tie the assignment to
    // Deck1; assignment 5 has the same destination without it.
    deckSwitching->setAutoDeckSwitch(1);
    Key* fixedDeck = add(5, {Qt::Key_T});
    fixedDeck->setDestinationPath("/Engine/Deck1/Deck/Play");

    // The second path removes only assignments to it that require Shift pressed: 2 goes, while 3,
    // with the same destination and no condition, stays. The unconditioned assignment 1 to the
    // third path stays as well.
    device->forget("", "/Engine/Test/Cue", "/Engine/Test/Play");
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {1, 3, 4, 5}));
    // Forgetting Deck3's path removes assignment 4, although its destination says Deck1, because
    // it switches decks. The fixed assignment 5 is not affected.
    device->forget("/Engine/Deck3/Deck/Play", "", "");
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {1, 3, 5}));
    device->forget("/Engine/Test/Play", "", "");
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {3, 5}));
    press(Qt::Key_Q, kNativeQ);
    EXPECT_FALSE(rig.controller("/Engine/Test/Play")->value() > 0.5f);

    // An empty path matches nothing. The next call removes assignment 5 by its exact destination
    // and leaves only 3.
    device->propertyDeleted("");
    device->propertyDeleted("/Engine/Deck1/Deck/Play");
    EXPECT_EQ(numbersOf(device->getInputAssignmentList()), (std::vector<int> {3}));
    press(Qt::Key_T, 0);
    EXPECT_FALSE(rig.controller("/Engine/Deck1/Deck/Play")->value() > 0.5f);
}

TEST_F(KeyboardDeviceUpkeep, DestroyingTheDeviceDeletesItsAssignments)
{
    add(1, {Qt::Key_Q});
    add(2, {Qt::Key_W, false, true});
    // The rig lives on, so the paths and the label can still be read after the device is gone.
    // Snapshots are deleted too, and their label is marked, as after a single deletion, not reset
    // to "Unassigned".
    device.reset();
    EXPECT_EQ(rig.property("/Engine/Device0/Assignment1")->state().type(), -1);
    EXPECT_EQ(rig.property("/Engine/Device0/Assignment2")->state().type(), -1);
    EXPECT_EQ(rig.translator<TwoStateTranslator>(target(2))->learnedExpression(), "!! W");
}

} // namespace KeyboardDeviceTest_cpp

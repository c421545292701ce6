// The application-wide key hook with keys as the window system hands them over (spontaneous
// events carrying native scan codes): what it reports, what it lets through to the focused
// widget, modifiers across its start and an application switch, Caps Lock, and a key's way
// through the client into a real controller layer. ctest runs it offscreen and, where
// xvfb-run exists, once more in an X server.
#include "app/client/PellorClient.h"
#include "app/keyboard/KeyboardHandler.h"
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyboardDevice.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "platform/keys/VirtualKeys.h"
#include "tests/app/support/ClientNodeRig.h"
#include "tests/app/support/KeyInjection.h"
#include "tests/common/GuiTestMain.h"

#include <qpa/qplatformnativeinterface.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>

#include <dlfcn.h>
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KeyHookTest_cpp {

using apptest::ReportedKey;
namespace xkeys = apptest::xkeys;

/** A hook, what it reports, and a window with a focused widget to type into. */
class KeyHook : public ::testing::Test
{
protected:
    // The override is set through free functions and not on the hook, so it would outlast this
    // test and decide the Caps Lock state of the next one.
    ~KeyHook() override { platformkeys::clearCapsLockOverride(); }

    /** The keys that reached the focused widget, as (type, key) pairs. */
    std::vector<std::pair<QEvent::Type, int>> arrived() const
    {
        // Leaves out the text and whatever else was recorded, so that a test can compare with a
        // plain list of pairs.
        std::vector<std::pair<QEvent::Type, int>> keys;
        for (const apptest::ArrivedKey& key : window.sink->arrived)
            keys.emplace_back(key.type, key.key);
        return keys;
    }
    QString typedText() const
    {
        // Only presses count, since each typed key also brings a release and a would otherwise be
        // read as aa.
        QString text;
        for (const apptest::ArrivedKey& key : window.sink->arrived) {
            if (key.type == QEvent::KeyPress)
                text += key.text;
        }
        return text;
    }

    // The order matters: the recorder is made from the hook and so has to come after it, and is
    // destroyed before it.
    apptest::KeyWindow window;
    std::unique_ptr<Pellor::KeyboardHandler> hook = std::make_unique<Pellor::KeyboardHandler>();
    apptest::HookRecorder recorder {hook.get()};
};

constexpr auto kPress = QEvent::KeyPress;
constexpr auto kRelease = QEvent::KeyRelease;

// One key as it arrives and as it must be reported. A native scan code is the kernel's key code
// plus 8, so the digit 1, code 2, arrives as 10. The expected scanCode is the virtual code of the
// place, here 18, or -1 for a place that has none.
struct ScanCodeCase
{
    const char* name;
    int key;
    unsigned nativeScanCode;
    int scanCode;
};

// Each key is pressed and released, and both reports must carry the same code. D, for instance,
// arrives as 40 and is reported as 2, while the digit 2 arrives as 11 and is reported as 19.
TEST_F(KeyHook, EveryKeyReportsTheVirtualCodeOfItsPlaceDigitsToo)
{
    const std::vector<ScanCodeCase> cases = {
        // The digit row has codes of its own: renumbered (1 as 2, 0 as 11) they were the
        // codes of the letters D to B.
        {"1", Qt::Key_1, 10, 18},
        {"2", Qt::Key_2, 11, 19},
        {"3", Qt::Key_3, 12, 20},
        {"4", Qt::Key_4, 13, 21},
        {"5", Qt::Key_5, 14, 23},
        {"6", Qt::Key_6, 15, 22},
        {"7", Qt::Key_7, 16, 26},
        {"8", Qt::Key_8, 17, 28},
        {"9", Qt::Key_9, 18, 25},
        {"0", Qt::Key_0, 19, 29},
        {"D", Qt::Key_D, 40, 2},
        {"B", Qt::Key_B, 56, 11},
        {"Q", Qt::Key_Q, xkeys::kQ, 12},
        {"Escape", Qt::Key_Escape, xkeys::kEscape, 53},
        // No key there on the original platform.
        {"unknown", Qt::Key_F35, 0, -1},
    };
    for (const ScanCodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.keys.clear();
        window.press(c.key, c.nativeScanCode);
        window.release(c.key, c.nativeScanCode);
        // The fields are pressed or released, the Qt key, the virtual code and whether it is an
        // automatic repeat.
        EXPECT_EQ(recorder.keys,
                  (std::vector<ReportedKey> {{true, c.key, c.scanCode, false}, {false, c.key, c.scanCode, false}}));
    }
    // Looked at once for the whole table, so it also holds for the key without a code: being
    // unknown does not let it through to the widget.
    EXPECT_TRUE(arrived().empty()) << "reported keys are consumed";
}

// The hook does not swallow repeats but hands them on with their mark, the last field of the
// middle report. What to do with them is decided further on, in the assignment.
TEST_F(KeyHook, AnAutomaticRepeatIsReportedAsOne)
{
    window.press(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));
    window.press(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"), true);
    window.release(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));
    EXPECT_EQ(recorder.keys,
              (std::vector<ReportedKey> {
                  {true, Qt::Key_1, 18, false}, {true, Qt::Key_1, 18, true}, {false, Qt::Key_1, 18, false}}));
}

// With the server's detectable auto-repeat a held key comes as press, press, press and one
// release, instead of a release and a press for each repeat. The first check takes the hook's word
// for it, the rest asks the server.
TEST_F(KeyHook, AnXServerSendsAHeldKeysRepeatsAsPressesAlone)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X server";
    EXPECT_TRUE(hook->repeatsArePresses());
    // Asked of the server over Qt's own connection, where the setting holds.
    void* display = QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("display");
    ASSERT_NE(display, nullptr);
    using GetDetectableAutoRepeat = int (*)(void*, int*);
    // Looked up by name among the libraries already loaded, so the test needs no Xlib header. The
    // signature above stands in for the real one, with the display as a plain pointer and Xlib's
    // Bool as int.
    const auto get = reinterpret_cast<GetDetectableAutoRepeat>(dlsym(RTLD_DEFAULT, "XkbGetDetectableAutoRepeat"));
    ASSERT_NE(get, nullptr);
    int supported = 0;
    // The return value says that the mode is on, the out parameter that the server supports it;
    // both have to be true.
    EXPECT_TRUE(get(display, &supported) != 0 && supported != 0);
}

// A modifier key and the native scan code it arrives with; the virtual code is worked out by the
// test that needs it.
struct ModifierCase
{
    const char* name;
    int key;
    unsigned nativeScanCode;
};

// Shift stands first, and the test with synthetic events takes the front entry as its modifier.
const std::vector<ModifierCase> kModifiers = {
    {"Shift", Qt::Key_Shift, xkeys::kLeftShift},
    {"Control", Qt::Key_Control, xkeys::kLeftControl},
    {"Alt", Qt::Key_Alt, xkeys::kLeftAlt},
    {"Meta", Qt::Key_Meta, xkeys::kLeftMeta},
};

// A release without a press that the hook has seen would let go of something nobody pressed, so it
// goes to the widget instead. The second half shows that the same key is reported in full once its
// press was seen too.
TEST_F(KeyHook, AModifierReleaseWhosePressCameBeforeTheHookIsNotReported)
{
    for (const ModifierCase& c : kModifiers) {
        SCOPED_TRACE(c.name);
        recorder.keys.clear();
        // The widget keeps the release from the case before, and the comparison below expects
        // exactly one event.
        window.sink->arrived.clear();
        window.release(c.key, c.nativeScanCode);
        EXPECT_TRUE(recorder.keys.empty());
        EXPECT_EQ(arrived(), (std::vector<std::pair<QEvent::Type, int>> {{kRelease, c.key}})) << "passed on";

        // Pressed and released under the hook: both count.
        window.press(c.key, c.nativeScanCode);
        window.release(c.key, c.nativeScanCode);
        // Taken from the key table, because this test is about which events are reported and not
        // about their numbers.
        const int scanCode = platformkeys::virtualKeyFromNativeScanCode(c.nativeScanCode);
        EXPECT_EQ(recorder.keys,
                  (std::vector<ReportedKey> {{true, c.key, scanCode, false}, {false, c.key, scanCode, false}}));
    }
}

// Once another application is active, the release of the held key may go there and never be seen
// here, and Shift would stay down. So the hook reports the release itself at the switch, just
// once, and no longer counts the key as held.
TEST_F(KeyHook, ShiftHeldAcrossAnApplicationSwitchIsReleasedOnceAtTheSwitch)
{
    window.press(Qt::Key_Shift, xkeys::kLeftShift);
    // Drops the report of the press, so that what follows is counted from the switch on. It is not
    // cleared again, and the size stays 1 through the rest of the test.
    recorder.keys.clear();
    apptest::KeyWindow::deactivateApplication();
    EXPECT_EQ(recorder.keys, (std::vector<ReportedKey> {{false, Qt::Key_Shift, 56, false}}));

    window.activate();
    apptest::KeyWindow::deactivateApplication();
    EXPECT_EQ(recorder.keys.size(), 1u) << "a second switch reports nothing more";

    window.activate();
    window.sink->arrived.clear();
    // Since the switch the hook no longer holds Shift as pressed, so this release is treated like
    // one whose press it never saw: not reported, but passed on to the widget.
    window.release(Qt::Key_Shift, xkeys::kLeftShift);
    EXPECT_EQ(recorder.keys.size(), 1u) << "the physical release comes too late";
    EXPECT_EQ(arrived(), (std::vector<std::pair<QEvent::Type, int>> {{kRelease, Qt::Key_Shift}}));
}

// Disabling the hook hands typing to the widget, but a modifier that was reported as pressed would
// stay down for the receiver if its release were withheld. So releases of Shift, Control and Alt
// are still reported and consumed; that of Meta goes to the widget.
TEST_F(KeyHook, DisabledTypingReachesTheWidgetWhileModifierReleasesAreStillReported)
{
    for (const ModifierCase& c : kModifiers)
        window.press(c.key, c.nativeScanCode);
    // Comes after the presses, so that the hook has seen them while it was enabled.
    hook->setEnabled(false);
    recorder.keys.clear();
    window.sink->arrived.clear();

    window.type(Qt::Key_A, xkeys::kA, QStringLiteral("a"));
    window.type(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));
    window.type(Qt::Key_Return, xkeys::kReturn, QStringLiteral("\r"));
    EXPECT_EQ(typedText(), QStringLiteral("a1\r"));
    EXPECT_TRUE(recorder.keys.empty());

    for (const ModifierCase& c : kModifiers) {
        SCOPED_TRACE(c.name);
        recorder.keys.clear();
        window.sink->arrived.clear();
        window.release(c.key, c.nativeScanCode);
        // Meta is the one exception in the table: no report, and its release arrives at the
        // widget.
        const bool reported = c.key != Qt::Key_Meta;
        EXPECT_EQ(recorder.keys.size(), reported ? 1u : 0u);
        // A failed EXPECT does not end the test, so the list is checked again before its first
        // entry is read.
        if (reported && !recorder.keys.empty()) {
            EXPECT_FALSE(recorder.keys.front().pressed);
            EXPECT_EQ(recorder.keys.front().key, c.key);
        }
        EXPECT_EQ(window.sink->arrived.size(), reported ? 0u : 1u) << "reported releases are consumed";
    }

    // A press while disabled goes to the widget, but its release is reported all the same.
    recorder.keys.clear();
    window.sink->arrived.clear();
    window.press(Qt::Key_Shift, xkeys::kLeftShift);
    EXPECT_TRUE(recorder.keys.empty());
    EXPECT_EQ(arrived(), (std::vector<std::pair<QEvent::Type, int>> {{kPress, Qt::Key_Shift}}));
    window.release(Qt::Key_Shift, xkeys::kLeftShift);
    // Press and release part ways here: the widget got the press, the recorder gets the release.
    EXPECT_EQ(recorder.keys.size(), 1u);
}

// A passed key belongs to the widget with both its press and its release, even though the hook is
// enabled.
TEST_F(KeyHook, PassedKeysReachTheWidgetUnreported)
{
    hook->setPassedKeys({Qt::Key_Return});
    window.type(Qt::Key_Return, xkeys::kReturn, QStringLiteral("\r"));
    EXPECT_TRUE(recorder.keys.empty());
    EXPECT_EQ(arrived(),
              (std::vector<std::pair<QEvent::Type, int>> {{kPress, Qt::Key_Return}, {kRelease, Qt::Key_Return}}));

    // Only those: the next key is the mapping's.
    window.type(Qt::Key_A, xkeys::kA, QStringLiteral("a"));
    // Press and release of A are reported, while the widget's count stays at the two events of
    // Return.
    EXPECT_EQ(recorder.keys.size(), 2u);
    EXPECT_EQ(window.sink->arrived.size(), 2u);
}

// Events that the program sends itself are not spontaneous, and that alone keeps them from being
// reported: they carry the same native scan codes as real keys. Four arrive in each round, press
// and release of A and of Shift.
TEST_F(KeyHook, SyntheticKeyEventsAreNeverReported)
{
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        hook->setEnabled(enabled);
        window.sink->arrived.clear();
        for (const ModifierCase& c : {ModifierCase {"A", Qt::Key_A, xkeys::kA}, kModifiers.front()}) {
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.nativeScanCode, 0, 0);
            QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, c.nativeScanCode, 0, 0);
            QCoreApplication::sendEvent(window.sink, &press);
            QCoreApplication::sendEvent(window.sink, &release);
        }
        // The recorder is not cleared between the rounds, so in the second one this covers both.
        EXPECT_TRUE(recorder.keys.empty());
        EXPECT_EQ(window.sink->arrived.size(), 4u);
    }
}

// Caps Lock goes its own way, whether the hook is enabled or not: each press and each release
// gives the signal, and the key is neither reported nor passed on.
TEST_F(KeyHook, CapsLockIsOnlyTheCapsLockSignalAndNeverReachesTheWidget)
{
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        hook->setEnabled(enabled);
        // Even a key named here as passed must not reach the widget if it is Caps Lock.
        hook->setPassedKeys({Qt::Key_CapsLock});
        recorder.capsLocks = 0;

        // An injected key event does not switch the system's lock, so the state that capsLock is
        // to return is set by hand before the key comes.
        platformkeys::overrideCapsLock(true);
        window.press(Qt::Key_CapsLock, xkeys::kCapsLock);
        EXPECT_TRUE(hook->capsLock());
        window.release(Qt::Key_CapsLock, xkeys::kCapsLock);
        platformkeys::overrideCapsLock(false);
        window.type(Qt::Key_CapsLock, xkeys::kCapsLock);
        EXPECT_FALSE(hook->capsLock());

        // Press and release with the lock on, then press and release with it off.
        EXPECT_EQ(recorder.capsLocks, 4);
        EXPECT_TRUE(recorder.keys.empty());
        EXPECT_TRUE(window.sink->arrived.empty());
    }
}

/** The keyboard target of an assignment: an on/off property the keyboard device drives. */
const char* const kTarget = "/Engine/Test/KeyTarget";

/** The client over a real engine whose controller layer has one keyboard assignment. */
class KeyHookToController : public KeyHook
{
protected:
    // The engine has to be up before a property is placed in it. The hook is connected to the
    // client last, so no key can arrive while the rig is still being built. The target starts in
    // its off state.
    KeyHookToController()
    {
        rig.start(rig.addOutput("Out", 2));
        rig.initEngine();
        rig.property(kTarget)->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
        rig.client->setKeyboardHandler(hook.get());
    }

    // The flag decides how the key number is read. The value of Qt::Key_1 is 49: as a key code it
    // means the digit 1, but as the code of a place it would mean the space bar, and the digit's
    // place is 18. The device owns the assignment; the pointer is good until the device deletes
    // it.
    KeyInputAssignment* assign(int key, bool byScanCode)
    {
        KeyboardDevice* keyboard = rig.client->engine()->controllerDeviceHandler()->keyboardDevice();
        // The factory mapping gives the digits to the decks; this test's assignment is alone.
        keyboard->deleteAllAssignments(false);
        KeyInputAssignment* a = keyboard->createInputAssignment(0);
        a->setDestinationPath(QString::fromLatin1(kTarget));
        a->setAssignmentKey(key);
        a->setUseScanCode(byScanCode);
        // The target is on while the key is down and off once it is released, so a test can see
        // both events arrive. Tests that need another kind set it afterwards.
        a->setKeyInteractionType(KeyInputAssignment::HoldAction);
        return a;
    }

    // Reads the engine's property, so a true here means that the key went all the way through
    // hook, client and keyboard device.
    bool targetOn() const { return rig.translator<TwoStateTranslator>(kTarget)->state(); }

    // Declared in the derived class, so it is destroyed before the hook of the base class that its
    // client was given.
    apptest::ClientNodeRig rig;
};

// The assigned number is the code of a place when byScanCode is true, else a Qt key code.
struct ControllerCase
{
    const char* name;
    int assignedKey;
    bool byScanCode;
};

// The same physical key is bound once by its place and once by its key code, and must behave
// alike: on at the press, off at the release, and untouched by a marked repeat until the
// assignment allows repeats.
TEST_F(KeyHookToController, TheDigitOneReachesTheControllerLayerWithTheCodeOfItsPlace)
{
    const std::vector<ControllerCase> cases = {
        {"by scan code", 18, true},
        {"by key code", Qt::Key_1, false},
    };
    for (const ControllerCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyInputAssignment* a = assign(c.assignedKey, c.byScanCode);

        window.press(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));
        // The numbers in the messages are the values of QEvent::KeyPress, 6, and
        // QEvent::KeyRelease, 7.
        EXPECT_TRUE(targetOn()) << "a press (6) holds";
        window.release(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));
        EXPECT_FALSE(targetOn()) << "a release (7) lets go";
        // The assignment takes no repeats, so a repeat must arrive marked as one.
        window.press(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"), true);
        EXPECT_FALSE(targetOn()) << "an automatic repeat arrives as one";
        // The very event that had no effect above now switches the target on, which shows that it
        // did arrive before and was held back for its mark.
        a->setAutoRepeat(true);
        window.press(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"), true);
        EXPECT_TRUE(targetOn());
        window.release(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));

        // Other keys do not reach this assignment: Q, nor D, whose code the digit once had.
        for (const auto& [key, nativeScanCode] : {std::pair<int, unsigned> {Qt::Key_Q, xkeys::kQ}, {Qt::Key_D, 40u}}) {
            window.press(key, nativeScanCode);
            EXPECT_FALSE(targetOn()) << "key 0x" << std::hex << key;
            window.release(key, nativeScanCode);
        }

        // The pointer is not used after this; the next case makes its own assignment.
        rig.client->engine()->controllerDeviceHandler()->keyboardDevice()->deleteInputAssignment(a);
    }
    EXPECT_TRUE(window.sink->arrived.empty());
}

// One way of holding a key: what the assignment does with it, whether it accepts repeats, and in
// which form the repeats arrive.
struct HeldKeyCase
{
    const char* name;
    KeyInputAssignment::KEY_INTERACTTION interaction;
    bool autoRepeatFlag;
    // Marked: release and press pairs flagged as repeats; else presses alone, unmarked.
    bool markedRepeats;
    // A toggle is switched by the press alone and stays on after the release; a hold goes off with
    // it.
    bool onAfterTheHold;
};

// Repeats come in two forms, and neither may count as a new press. Marked ones are told by their
// flag, even where the assignment allows repeats. Unmarked ones look just like a first press, and
// only the missing release in between gives them away.
TEST_F(KeyHookToController, AHeldKeyIsOnePressAndOneReleaseHoweverLongItIsHeld)
{
    // Value 1 first, as a learned on/off switch such as PLAY has it: every press switches.
    const std::vector<HeldKeyCase> cases = {
        {"a toggle with the repeat flag, marked repeats", KeyInputAssignment::ToggleValues, true, true, true},
        {"a toggle, repeats the server does not mark", KeyInputAssignment::ToggleValues, false, false, true},
        {"a hold with the repeat flag, marked repeats", KeyInputAssignment::HoldAction, true, true, false},
        {"a hold, repeats the server does not mark", KeyInputAssignment::HoldAction, false, false, false},
    };
    for (const HeldKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from off, so that the first press of a toggle has to switch on.
        rig.translator<TwoStateTranslator>(kTarget)->setValue(0.0f);
        KeyInputAssignment* a = assign(18, true);
        a->setKeyInteractionType(c.interaction);
        a->setKeyValue1(1.0f);
        a->setKeyValue2(0.0f);
        a->setAutoRepeat(c.autoRepeatFlag);

        window.press(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));
        EXPECT_TRUE(targetOn()) << "the press";
        // If a repeat counted, a toggle would be off after the first and on again after the
        // second, so the state is checked in each round and not just at the end.
        for (int repeat = 0; repeat < 3; ++repeat) {
            if (c.markedRepeats)
                window.send(kRelease, Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"), true);
            // Looked at before the press that follows, which could switch a wrongly released hold
            // on again and hide it.
            EXPECT_TRUE(targetOn()) << "repeat " << repeat << " let go";
            window.press(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"), c.markedRepeats);
            EXPECT_TRUE(targetOn()) << "repeat " << repeat << " switched over";
        }
        window.release(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));
        EXPECT_EQ(targetOn(), c.onAfterTheHold) << "the release";

        // The next press is a press again.
        window.press(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));
        // The release in between has ended the hold, so this press counts: the toggle, still on,
        // goes off, and the hold, which was off, comes on.
        EXPECT_EQ(targetOn(), !c.onAfterTheHold) << "the next press";
        window.release(Qt::Key_1, xkeys::kDigit1, QStringLiteral("1"));
        rig.client->engine()->controllerDeviceHandler()->keyboardDevice()->deleteInputAssignment(a);
    }
    EXPECT_TRUE(window.sink->arrived.empty());
}

/** How a key of the table comes to a control: learned in learn mode, learned through the
    mapping editor's "learn the key" (learn mode passes it on), or not at all. */
enum class KeyWay
{
    // The default in the table below. Only the function keys and the two Enter keys differ from
    // it.
    Learned,
    Editor,
    Never
};

/** One key of a standard keyboard: how the window system hands it over (a US layout), the
    number the mapping file keeps (its place's code, or the key code where the place is not
    used), and its name. */
struct StandardKey
{
    // Also the text that the learner has to show for the key, so it must match
    // AssignmentLearner::keyName to the letter.
    const char* name;
    int key;
    // The kernel's code for the key. The window system's native scan code is 8 higher, and that is
    // added where the key is sent.
    unsigned evdev;
    int stored;
    bool byPlace;
    KeyWay way = KeyWay::Learned;
};

// The order counts, as the keys are learned one after the other. The index of a key also forms the
// path of its target, and for the function keys the number of the assignment.
std::vector<StandardKey> standardKeyboard()
{
    // Every key is learned by its place; A's, virtual key 0, is kept by a number of its own.
    std::vector<StandardKey> keys = {
        // The number pad first, Num Lock on: the key codes of the main block's keys, and
        // scan codes numbered like key codes learned later ("." is 65, A's key code).
        {"Num 0", Qt::Key_0, KEY_KP0, 82, true},
        {"Num 1", Qt::Key_1, KEY_KP1, 83, true},
        {"Num 2", Qt::Key_2, KEY_KP2, 84, true},
        {"Num 3", Qt::Key_3, KEY_KP3, 85, true},
        {"Num 4", Qt::Key_4, KEY_KP4, 86, true},
        {"Num 5", Qt::Key_5, KEY_KP5, 87, true},
        {"Num 6", Qt::Key_6, KEY_KP6, 88, true},
        {"Num 7", Qt::Key_7, KEY_KP7, 89, true},
        {"Num 8", Qt::Key_8, KEY_KP8, 91, true},
        {"Num 9", Qt::Key_9, KEY_KP9, 92, true},
        {"Num .", Qt::Key_Period, KEY_KPDOT, 65, true},
        {"Num /", Qt::Key_Slash, KEY_KPSLASH, 75, true},
        {"Num *", Qt::Key_Asterisk, KEY_KPASTERISK, 67, true},
        {"Num -", Qt::Key_Minus, KEY_KPMINUS, 78, true},
        {"Num +", Qt::Key_Plus, KEY_KPPLUS, 69, true},
        {"Num Lock", Qt::Key_NumLock, KEY_NUMLOCK, 71, true},
        {"A", Qt::Key_A, KEY_A, platformkeys::kPlaceOfVirtualKeyZero, true},
        {"B", Qt::Key_B, KEY_B, 11, true},
        {"C", Qt::Key_C, KEY_C, 8, true},
        {"D", Qt::Key_D, KEY_D, 2, true},
        {"E", Qt::Key_E, KEY_E, 14, true},
        {"F", Qt::Key_F, KEY_F, 3, true},
        {"G", Qt::Key_G, KEY_G, 5, true},
        {"H", Qt::Key_H, KEY_H, 4, true},
        {"I", Qt::Key_I, KEY_I, 34, true},
        {"J", Qt::Key_J, KEY_J, 38, true},
        {"K", Qt::Key_K, KEY_K, 40, true},
        {"L", Qt::Key_L, KEY_L, 37, true},
        {"M", Qt::Key_M, KEY_M, 46, true},
        {"N", Qt::Key_N, KEY_N, 45, true},
        {"O", Qt::Key_O, KEY_O, 31, true},
        {"P", Qt::Key_P, KEY_P, 35, true},
        {"Q", Qt::Key_Q, KEY_Q, 12, true},
        {"R", Qt::Key_R, KEY_R, 15, true},
        {"S", Qt::Key_S, KEY_S, 1, true},
        {"T", Qt::Key_T, KEY_T, 17, true},
        {"U", Qt::Key_U, KEY_U, 32, true},
        {"V", Qt::Key_V, KEY_V, 9, true},
        {"W", Qt::Key_W, KEY_W, 13, true},
        {"X", Qt::Key_X, KEY_X, 7, true},
        {"Y", Qt::Key_Y, KEY_Y, 16, true},
        {"Z", Qt::Key_Z, KEY_Z, 6, true},
        {"1", Qt::Key_1, KEY_1, 18, true},
        {"2", Qt::Key_2, KEY_2, 19, true},
        {"3", Qt::Key_3, KEY_3, 20, true},
        {"4", Qt::Key_4, KEY_4, 21, true},
        {"5", Qt::Key_5, KEY_5, 23, true},
        {"6", Qt::Key_6, KEY_6, 22, true},
        {"7", Qt::Key_7, KEY_7, 26, true},
        {"8", Qt::Key_8, KEY_8, 28, true},
        {"9", Qt::Key_9, KEY_9, 25, true},
        {"0", Qt::Key_0, KEY_0, 29, true},
        {"-", Qt::Key_Minus, KEY_MINUS, 27, true},
        {"=", Qt::Key_Equal, KEY_EQUAL, 24, true},
        {"[", Qt::Key_BracketLeft, KEY_LEFTBRACE, 33, true},
        {"]", Qt::Key_BracketRight, KEY_RIGHTBRACE, 30, true},
        {";", Qt::Key_Semicolon, KEY_SEMICOLON, 41, true},
        {"'", Qt::Key_Apostrophe, KEY_APOSTROPHE, 39, true},
        {"`", Qt::Key_QuoteLeft, KEY_GRAVE, 50, true},
        {"\\", Qt::Key_Backslash, KEY_BACKSLASH, 42, true},
        {",", Qt::Key_Comma, KEY_COMMA, 43, true},
        {".", Qt::Key_Period, KEY_DOT, 47, true},
        {"/", Qt::Key_Slash, KEY_SLASH, 44, true},
        {"Space", Qt::Key_Space, KEY_SPACE, 49, true},
        {"Tab", Qt::Key_Tab, KEY_TAB, 48, true},
        {"Up", Qt::Key_Up, KEY_UP, 126, true},
        {"Down", Qt::Key_Down, KEY_DOWN, 125, true},
        {"Left", Qt::Key_Left, KEY_LEFT, 123, true},
        {"Right", Qt::Key_Right, KEY_RIGHT, 124, true},
        {"Enter", Qt::Key_Enter, KEY_KPENTER, 0, true, KeyWay::Never},
        {"Return", Qt::Key_Return, KEY_ENTER, 0, true, KeyWay::Never},
    };
    // The three arrays run side by side, one entry for each key from F1 to F12. The places follow
    // no order, 122 for F1 but 96 for F5, so they have to be listed.
    const int functionPlaces[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    // Listed as well, because the kernel's codes jump from 68 for F10 to 87 for F11, while Qt's
    // run on from Key_F1 without a gap.
    const unsigned functionKeys[] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4,  KEY_F5,  KEY_F6,
                                     KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};
    static const char* const functionNames[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int n = 0; n < 12; ++n)
        keys.push_back({functionNames[n], Qt::Key_F1 + n, functionKeys[n], functionPlaces[n], true, KeyWay::Editor});
    return keys;
}

// Takes the whole table through one life of a mapping: learn each key for a switch of its own,
// store, delete, restore, then press each key and look at every switch. Running the keys together
// instead of one by one is what brings out two keys that share a number or take each other's
// assignment.
TEST_F(KeyHookToController, EveryKeyOfAStandardKeyboardIsLearnedStoredReadBackNamedAndActs)
{
    ControllerDeviceHandler* handler = rig.client->engine()->controllerDeviceHandler();
    KeyboardDevice* keyboard = handler->keyboardDevice();
    const auto learnerText = [&](const char* name) {
        // The learner's state is read through the engine's properties, as an interface would show
        // it.
        return rig.text((std::string("/Engine/AssignmentLearner/") + name).c_str());
    };
    const auto setLearnerText = [&](const char* name, const QString& text) {
        rig.translator<StringTranslator>((std::string("/Engine/AssignmentLearner/") + name).c_str())->setString(text);
    };
    const std::vector<StandardKey> keys = standardKeyboard();
    // One switch for each key, by its index: /Engine/Test/Key0 belongs to the first, Num 0.
    const auto targetOf = [](std::size_t i) { return QStringLiteral("/Engine/Test/Key%1").arg(i); };
    const auto typeKey = [&](const StandardKey& k) {
        // The kernel's code plus 8 gives the native scan code: A is 30 and arrives as 38.
        window.press(k.key, k.evdev + 8);
        window.release(k.key, k.evdev + 8);
    };

    // Press: each key learned for a switch of its own, as learn mode and the editor learn.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const StandardKey& k = keys[i];
        SCOPED_TRACE(k.name);
        const QString target = targetOf(i);
        rig.property(target.toUtf8().constData())
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
        // A path put here starts learn mode: the next key it can learn is assigned to that target.
        setLearnerText("LearnPath", target);
        typeKey(k);
        if (k.way == KeyWay::Learned) {
            EXPECT_EQ(learnerText("LearnOutcome"), QStringLiteral("Learned"));
            EXPECT_EQ(learnerText("LearnedKey"), QLatin1String(k.name)) << "the bar names another key";
            continue;
        }
        // A refused key does not end learn mode. The path stays, and the learner names the key it
        // would not take, so that the user is not left waiting without a reason.
        EXPECT_EQ(learnerText("LearnPath"), target) << "learn mode took a key it cannot learn";
        EXPECT_EQ(learnerText("LearnKeyRefused"), QLatin1String(k.name)) << "learn mode waits without a word";
        // Learn mode has to be ended by hand here, or the key typed next would go to it again and
        // not to the assignment made below.
        setLearnerText("LearnPath", QString());
        if (k.way == KeyWay::Never)
            continue;
        KeyInputAssignment* edited = keyboard->createInputAssignment(int(600000 + i));
        edited->setDestinationPath(target);
        edited->setKeyInteractionType(KeyInputAssignment::ToggleValues);
        // The first press has to switch on, and the switch has to stay on after the release, since
        // the last part types the key whole and only then looks at the targets.
        edited->setKeyValue1(1.0f);
        edited->setKeyValue2(0.0f);
        // From here on the assignment waits for a key, and the next one typed becomes its own.
        // This way also takes the function keys that learn mode has just refused.
        edited->setLearnCode(true);
        typeKey(k);
        EXPECT_TRUE(learnerText("LearnCodeToDedicatedAssignment").isEmpty());
    }

    // Store and read back: the file holds each key's number once, and the keys come back.
    const QString file = handler->userAssignmentFolder().filePath(QStringLiteral("KeyboardAssignments.xml"));
    ASSERT_TRUE(handler->storeKeyboardAssignments(file));
    // Empties the device, so that whatever is found below can only have come from the file.
    keyboard->deleteAllAssignments(true);
    ASSERT_TRUE(handler->restoreKeyboardAssignments(file));
    // Found again by target path, which is different for each key. The numbers cannot serve for
    // this, as they are what is being tested.
    std::map<QString, KeyInputAssignment*> readBack;
    for (KeyInputAssignment* a : keyboard->getInputAssignmentList())
        readBack[a->getDestinationPath()] = a;

    for (std::size_t i = 0; i < keys.size(); ++i) {
        const StandardKey& k = keys[i];
        // Enter and Return were refused and never assigned, so the file has nothing of theirs.
        if (k.way == KeyWay::Never)
            continue;
        SCOPED_TRACE(k.name);
        const auto found = readBack.find(targetOf(i));
        ASSERT_NE(found, readBack.end()) << "not in the file";
        KeyInputAssignment* a = found->second;
        // Store and read back: the number of the key's place (or its key code).
        EXPECT_EQ(a->getAssignmentKey(), k.stored);
        EXPECT_EQ(a->getUseScanCode(), k.byPlace);
        // Name: what the bar calls the key read back.
        EXPECT_EQ(AssignmentLearner::keyName(a->getAssignmentKey(), a->getUseScanCode()), QLatin1String(k.name));
        // Act: the key switches its own control and no other.
        for (std::size_t j = 0; j < keys.size(); ++j)
            rig.translator<TwoStateTranslator>(targetOf(j).toUtf8().constData())->setValue(0.0f);
        typeKey(k);
        // Looks at all switches and not only the key's own. Num 1 and the 1 of the main block both
        // arrive as Qt::Key_1, and a mapping that went by the key code would move both or the
        // wrong one.
        for (std::size_t j = 0; j < keys.size(); ++j) {
            if (keys[j].way != KeyWay::Never) {
                EXPECT_EQ(rig.translator<TwoStateTranslator>(targetOf(j).toUtf8().constData())->state(), i == j)
                    << keys[j].name << "'s control";
            }
        }
    }
    // Every key was typed at least once, Enter and Return too, and the widget has seen none of
    // them.
    EXPECT_TRUE(window.sink->arrived.empty());
}

/** A key of the main block, the number pad and the rest, and what the window system calls it
    under a US and under a French (AZERTY) layout. */
struct LayoutKey
{
    // The same under both layouts, as it names the physical key; only the Qt key changes. The key
    // with KEY_Q is Key_Q under US and Key_A under French.
    unsigned evdev;
    int us;
    int french;
};

// The rows that matter most are those where a key code moves to another place, such as Q with A, W
// with Z, and M with the semicolon. The number pad's 1 is Key_1 under both, just like the US
// digit, so only its place can tell the two apart.
const LayoutKey kLayoutKeys[] = {
    {KEY_GRAVE, Qt::Key_QuoteLeft, Qt::Key_twosuperior},
    {KEY_1, Qt::Key_1, Qt::Key_Ampersand},
    {KEY_2, Qt::Key_2, Qt::Key_Eacute},
    {KEY_3, Qt::Key_3, Qt::Key_QuoteDbl},
    {KEY_4, Qt::Key_4, Qt::Key_Apostrophe},
    {KEY_5, Qt::Key_5, Qt::Key_ParenLeft},
    {KEY_6, Qt::Key_6, Qt::Key_Minus},
    {KEY_7, Qt::Key_7, Qt::Key_Egrave},
    {KEY_8, Qt::Key_8, Qt::Key_Underscore},
    {KEY_9, Qt::Key_9, Qt::Key_Ccedilla},
    {KEY_0, Qt::Key_0, Qt::Key_Agrave},
    {KEY_MINUS, Qt::Key_Minus, Qt::Key_ParenRight},
    {KEY_EQUAL, Qt::Key_Equal, Qt::Key_Equal},
    {KEY_Q, Qt::Key_Q, Qt::Key_A},
    {KEY_W, Qt::Key_W, Qt::Key_Z},
    {KEY_E, Qt::Key_E, Qt::Key_E},
    {KEY_R, Qt::Key_R, Qt::Key_R},
    {KEY_T, Qt::Key_T, Qt::Key_T},
    {KEY_Y, Qt::Key_Y, Qt::Key_Y},
    {KEY_U, Qt::Key_U, Qt::Key_U},
    {KEY_I, Qt::Key_I, Qt::Key_I},
    {KEY_O, Qt::Key_O, Qt::Key_O},
    {KEY_P, Qt::Key_P, Qt::Key_P},
    {KEY_LEFTBRACE, Qt::Key_BracketLeft, Qt::Key_Dead_Circumflex},
    {KEY_RIGHTBRACE, Qt::Key_BracketRight, Qt::Key_Dollar},
    {KEY_A, Qt::Key_A, Qt::Key_Q},
    {KEY_S, Qt::Key_S, Qt::Key_S},
    {KEY_D, Qt::Key_D, Qt::Key_D},
    {KEY_F, Qt::Key_F, Qt::Key_F},
    {KEY_G, Qt::Key_G, Qt::Key_G},
    {KEY_H, Qt::Key_H, Qt::Key_H},
    {KEY_J, Qt::Key_J, Qt::Key_J},
    {KEY_K, Qt::Key_K, Qt::Key_K},
    {KEY_L, Qt::Key_L, Qt::Key_L},
    {KEY_SEMICOLON, Qt::Key_Semicolon, Qt::Key_M},
    {KEY_APOSTROPHE, Qt::Key_Apostrophe, Qt::Key_Ugrave},
    {KEY_BACKSLASH, Qt::Key_Backslash, Qt::Key_Asterisk},
    {KEY_102ND, Qt::Key_Less, Qt::Key_Less},
    {KEY_Z, Qt::Key_Z, Qt::Key_W},
    {KEY_X, Qt::Key_X, Qt::Key_X},
    {KEY_C, Qt::Key_C, Qt::Key_C},
    {KEY_V, Qt::Key_V, Qt::Key_V},
    {KEY_B, Qt::Key_B, Qt::Key_B},
    {KEY_N, Qt::Key_N, Qt::Key_N},
    {KEY_M, Qt::Key_M, Qt::Key_Comma},
    {KEY_COMMA, Qt::Key_Comma, Qt::Key_Semicolon},
    {KEY_DOT, Qt::Key_Period, Qt::Key_Colon},
    {KEY_SLASH, Qt::Key_Slash, Qt::Key_Exclam},
    {KEY_SPACE, Qt::Key_Space, Qt::Key_Space},
    {KEY_TAB, Qt::Key_Tab, Qt::Key_Tab},
    {KEY_UP, Qt::Key_Up, Qt::Key_Up},
    {KEY_LEFT, Qt::Key_Left, Qt::Key_Left},
    {KEY_KP1, Qt::Key_1, Qt::Key_1},
    {KEY_KPDOT, Qt::Key_Period, Qt::Key_Period},
    {KEY_KPPLUS, Qt::Key_Plus, Qt::Key_Plus},
};

struct LayoutSwitch
{
    const char* name;
    // The keys are pressed under the other layout afterwards, so this one flag sets both halves of
    // the test.
    bool learnedUnderFrench;
};

// A mapping must survive a change of the layout: the key at a place goes on working its control,
// whatever character the layout prints on it. Both directions are tried, each first learning the
// whole list and then pressing it.
TEST_F(KeyHookToController, EveryKeyOfTheUsAndFrenchLayoutsIsKeptByItsPlaceAndActsByItUnderTheOther)
{
    KeyboardDevice* keyboard = rig.client->engine()->controllerDeviceHandler()->keyboardDevice();
    const auto targetOf = [](std::size_t i) { return QStringLiteral("/Engine/Test/Place%1").arg(i); };
    const auto switchOf = [&](std::size_t i) {
        return rig.translator<TwoStateTranslator>(targetOf(i).toUtf8().constData());
    };
    // Kept for the whole test, as it is both the way to start learn mode and the sign that it has
    // ended: the string is empty once a key was learned.
    const auto learnPath = rig.translator<StringTranslator>("/Engine/AssignmentLearner/LearnPath");
    for (std::size_t i = 0; i < std::size(kLayoutKeys); ++i)
        rig.property(targetOf(i).toUtf8().constData())
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);

    for (const LayoutSwitch& layouts : {LayoutSwitch {"learned under US, pressed under French", false},
                                        LayoutSwitch {"learned under French, pressed under US", true}}) {
        SCOPED_TRACE(layouts.name);
        // Without this the assignments from the first direction would still be there in the second
        // and could answer in place of newly learned ones.
        keyboard->deleteAllAssignments(true);
        const auto keyUnder = [](const LayoutKey& k, bool french) { return french ? k.french : k.us; };
        for (std::size_t i = 0; i < std::size(kLayoutKeys); ++i) {
            const LayoutKey& k = kLayoutKeys[i];
            SCOPED_TRACE(k.evdev);
            // The target is named first and the key typed after it, just as in the test above;
            // only the layout that names the key is new.
            learnPath->setString(targetOf(i));
            window.press(keyUnder(k, layouts.learnedUnderFrench), k.evdev + 8);
            window.release(keyUnder(k, layouts.learnedUnderFrench), k.evdev + 8);
            ASSERT_TRUE(learnPath->string().isEmpty()) << "the key was not learned";
        }
        // Each kept by its place, as the key table numbers it.
        std::map<QString, KeyInputAssignment*> learned;
        for (KeyInputAssignment* a : keyboard->getInputAssignmentList())
            learned[a->getDestinationPath()] = a;
        for (std::size_t i = 0; i < std::size(kLayoutKeys); ++i) {
            SCOPED_TRACE(kLayoutKeys[i].evdev);
            const auto found = learned.find(targetOf(i));
            // Each key was seen to be learned above, so a target missing here has lost its
            // assignment to a key learned after it.
            ASSERT_NE(found, learned.end()) << "taken by a later key";
            EXPECT_TRUE(found->second->getUseScanCode());
            // Worked out in the same two steps for each key: native scan code to virtual code,
            // then to the stored place. For KEY_Q, 16 plus 8 is 24, whose virtual code and place
            // are 12.
            EXPECT_EQ(
                found->second->getAssignmentKey(),
                platformkeys::placeOfVirtualKey(platformkeys::virtualKeyFromNativeScanCode(kLayoutKeys[i].evdev + 8)));
        }
        // Under the other layout each key works its own control and no other.
        for (std::size_t i = 0; i < std::size(kLayoutKeys); ++i) {
            const LayoutKey& k = kLayoutKeys[i];
            SCOPED_TRACE(k.evdev);
            // All back to off, because a learned key switches its target over and leaves it there,
            // so the one from the round before is still on.
            for (std::size_t j = 0; j < std::size(kLayoutKeys); ++j)
                switchOf(j)->setValue(0.0f);
            // The same place with the other layout's key code. Learned under US and pressed under
            // French, the key at KEY_Q arrives as Key_A and must still work the control of KEY_Q,
            // not that of KEY_A.
            window.press(keyUnder(k, !layouts.learnedUnderFrench), k.evdev + 8);
            window.release(keyUnder(k, !layouts.learnedUnderFrench), k.evdev + 8);
            for (std::size_t j = 0; j < std::size(kLayoutKeys); ++j)
                EXPECT_EQ(switchOf(j)->state(), i == j) << "the control of key " << kLayoutKeys[j].evdev;
        }
    }
    EXPECT_TRUE(window.sink->arrived.empty());
}

/** A key pressed on a mapping file of an earlier version, and the control it must work. */
struct EarlierMappingCase
{
    const char* name;
    int key;
    unsigned nativeScanCode;
    // Null when the key must not work any of the controls.
    const char* target;
};

// The file mixes two numberings: with UseScanCode the number is a place, without it a Qt key code.
// So 50 is the digit 2 and not the place of the backquote, and 65 is the letter A and not the
// place of the number pad's point.
TEST_F(KeyHookToController, AKeyboardMappingWrittenByAnEarlierVersionKeepsWorking)
{
    ControllerDeviceHandler* handler = rig.client->engine()->controllerDeviceHandler();
    // The controls that are checked. The Shift entry of the file points to a path of the engine's
    // own and is left out.
    const char* const targets[] = {"/Engine/Test/Q", "/Engine/Test/Space", "/Engine/Test/Up", "/Engine/Test/F5",
                                   "/Engine/Test/D", "/Engine/Test/Two",   "/Engine/Test/A"};
    for (const char* target : targets)
        rig.property(target)->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
    // As the earlier version wrote it: keys by the code of their place, A and the digits of
    // the factory mapping by key code. Its 2 was D's place, and stays D's. A key code stays
    // one: it was learned under a layout the file does not name, so it acts by the character
    // as it did, until the key is learned again (by its place).
    const QString file = handler->userAssignmentFolder().filePath(QStringLiteral("KeyboardAssignments.xml"));
    // The folder may not be there yet, and opening a file for writing does not create it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    {
        // The inner block closes the file at its end, which writes the buffered text out before
        // the handler reads it.
        QFile earlier(file);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE PellorKeyboardAssignments>
<PellorKeyboardAssignments>
 <KeyAssignment DestinationPath="/Engine/Test/Q" Key="12" KeyInteraction="HoldAction" UseScanCode="True"/>
 <KeyAssignment DestinationPath="/Engine/Test/Space" Key="49" KeyInteraction="HoldAction" UseScanCode="True"/>
 <KeyAssignment DestinationPath="/Engine/Test/Up" Key="126" KeyInteraction="HoldAction" UseScanCode="True"/>
 <KeyAssignment DestinationPath="/Engine/Test/F5" Key="96" KeyInteraction="HoldAction" UseScanCode="True"/>
 <KeyAssignment DestinationPath="/Engine/Test/D" Key="2" KeyInteraction="HoldAction" UseScanCode="True"/>
 <KeyAssignment DestinationPath="/Engine/Test/Two" Key="50" KeyInteraction="HoldAction"/>
 <KeyAssignment DestinationPath="/Engine/Test/A" Key="65" KeyInteraction="HoldAction"/>
 <KeyAssignment DestinationPath="/Engine/ControlStates/Shift" Key="16777248" KeyInteraction="HoldAction"/>
</PellorKeyboardAssignments>
)");
    }
    ASSERT_TRUE(handler->restoreKeyboardAssignments(file));
    // The seven targets and the Shift entry, so no line of the file was dropped. Shift is stored
    // as 16777248, the value of Qt::Key_Shift.
    ASSERT_EQ(handler->keyboardDevice()->getInputAssignmentList().size(), 8);

    // The last case fits two entries at once: Q's by the place, 12, and A's by the key code, 65.
    // Only A's control may answer. The digit 1 must work nothing, although D's place was once
    // counted as its own.
    const EarlierMappingCase cases[] = {
        {"Q", Qt::Key_Q, xkeys::kQ, "/Engine/Test/Q"},
        {"Space", Qt::Key_Space, KEY_SPACE + 8, "/Engine/Test/Space"},
        {"Up", Qt::Key_Up, KEY_UP + 8, "/Engine/Test/Up"},
        {"F5", Qt::Key_F5, KEY_F5 + 8, "/Engine/Test/F5"},
        {"D", Qt::Key_D, KEY_D + 8, "/Engine/Test/D"},
        {"1, which never was D's", Qt::Key_1, xkeys::kDigit1, nullptr},
        {"2 by its key code", Qt::Key_2, KEY_2 + 8, "/Engine/Test/Two"},
        {"A by its key code", Qt::Key_A, xkeys::kA, "/Engine/Test/A"},
        {"and where AZERTY prints A, on Q's place", Qt::Key_A, xkeys::kQ, "/Engine/Test/A"},
    };
    for (const EarlierMappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        window.press(c.key, c.nativeScanCode);
        // The null check comes before strcmp, which must not be given a null pointer; for the
        // digit 1 each target is then expected to be off.
        for (const char* target : targets)
            EXPECT_EQ(rig.translator<TwoStateTranslator>(target)->state(),
                      c.target != nullptr && !strcmp(target, c.target))
                << target;
        // The entries are of the hold kind, so the release must bring all targets back to off,
        // which also clears the way for the next case.
        window.release(c.key, c.nativeScanCode);
        for (const char* target : targets)
            EXPECT_FALSE(rig.translator<TwoStateTranslator>(target)->state()) << target << " after the release";
    }
}

} // namespace KeyHookTest_cpp

// The hook is tried on a window with a focused widget, so a widget application is asked for here
// too.
int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}

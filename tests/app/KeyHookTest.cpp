// The application-wide key hook with keys as the window system hands them over (spontaneous
// events carrying native scan codes): what it reports, what it lets through to the focused
// widget, modifiers across its start and an application switch, Caps Lock, and a key's way
// through the client into a real controller layer. ctest runs it offscreen and, where
// xvfb-run exists, once more in an X server.
#include "app/client/PellorClient.h"
#include "app/keyboard/KeyboardHandler.h"
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyboardDevice.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "platform/keys/VirtualKeys.h"
#include "tests/app/support/ClientNodeRig.h"
#include "tests/app/support/KeyInjection.h"
#include "tests/common/GuiTestMain.h"

#include <qpa/qplatformnativeinterface.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KeyHookTest_cpp {

using apptest::ReportedKey;
namespace xkb = apptest::xkb;

/** A hook, what it reports, and a window with a focused widget to type into. */
class KeyHook : public ::testing::Test
{
protected:
    ~KeyHook() override { platformkeys::clearCapsLockOverride(); }

    /** The keys that reached the focused widget, as (type, key) pairs. */
    std::vector<std::pair<QEvent::Type, int>> arrived() const
    {
        std::vector<std::pair<QEvent::Type, int>> keys;
        for (const apptest::ArrivedKey& key : window.sink->arrived)
            keys.emplace_back(key.type, key.key);
        return keys;
    }
    QString typedText() const
    {
        QString text;
        for (const apptest::ArrivedKey& key : window.sink->arrived) {
            if (key.type == QEvent::KeyPress)
                text += key.text;
        }
        return text;
    }

    apptest::KeyWindow window;
    std::unique_ptr<Pellor::KeyboardHandler> hook = std::make_unique<Pellor::KeyboardHandler>();
    apptest::HookRecorder recorder {hook.get()};
};

constexpr auto kPress = QEvent::KeyPress;
constexpr auto kRelease = QEvent::KeyRelease;

struct ScanCodeCase
{
    const char* name;
    int key;
    unsigned nativeScanCode;
    int scanCode;
};

TEST_F(KeyHook, DigitsReportTheirPcScanCodesOtherKeysTheirVirtualCodes)
{
    const std::vector<ScanCodeCase> cases = {
        {"1", Qt::Key_1, 10, 2},
        {"2", Qt::Key_2, 11, 3},
        {"3", Qt::Key_3, 12, 4},
        {"4", Qt::Key_4, 13, 5},
        {"5", Qt::Key_5, 14, 6},
        {"6", Qt::Key_6, 15, 7},
        {"7", Qt::Key_7, 16, 8},
        {"8", Qt::Key_8, 17, 9},
        {"9", Qt::Key_9, 18, 10},
        {"0", Qt::Key_0, 19, 11},
        // Not in the correction: the original platform's code stays.
        {"Q", Qt::Key_Q, xkb::kQ, 12},
        {"Escape", Qt::Key_Escape, xkb::kEscape, 53},
        // No key there on the original platform.
        {"unknown", Qt::Key_F35, 0, -1},
    };
    for (const ScanCodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.keys.clear();
        window.press(c.key, c.nativeScanCode);
        window.release(c.key, c.nativeScanCode);
        EXPECT_EQ(recorder.keys,
                  (std::vector<ReportedKey> {{true, c.key, c.scanCode, false}, {false, c.key, c.scanCode, false}}));
    }
    EXPECT_TRUE(arrived().empty()) << "reported keys are consumed";
}

TEST_F(KeyHook, AnAutomaticRepeatIsReportedAsOne)
{
    window.press(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));
    window.press(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"), true);
    window.release(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));
    EXPECT_EQ(recorder.keys,
              (std::vector<ReportedKey> {
                  {true, Qt::Key_1, 2, false}, {true, Qt::Key_1, 2, true}, {false, Qt::Key_1, 2, false}}));
}

TEST_F(KeyHook, AnXServerSendsAHeldKeysRepeatsAsPressesAlone)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X server";
    EXPECT_TRUE(hook->repeatsArePresses());
    // Asked of the server over Qt's own connection, where the setting holds.
    void* display = QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("display");
    ASSERT_NE(display, nullptr);
    using GetDetectableAutoRepeat = int (*)(void*, int*);
    const auto get = reinterpret_cast<GetDetectableAutoRepeat>(dlsym(RTLD_DEFAULT, "XkbGetDetectableAutoRepeat"));
    ASSERT_NE(get, nullptr);
    int supported = 0;
    EXPECT_TRUE(get(display, &supported) != 0 && supported != 0);
}

struct ModifierCase
{
    const char* name;
    int key;
    unsigned nativeScanCode;
};

const std::vector<ModifierCase> kModifiers = {
    {"Shift", Qt::Key_Shift, xkb::kLeftShift},
    {"Control", Qt::Key_Control, xkb::kLeftControl},
    {"Alt", Qt::Key_Alt, xkb::kLeftAlt},
    {"Meta", Qt::Key_Meta, xkb::kLeftMeta},
};

TEST_F(KeyHook, AModifierReleaseWhosePressCameBeforeTheHookIsNotReported)
{
    for (const ModifierCase& c : kModifiers) {
        SCOPED_TRACE(c.name);
        recorder.keys.clear();
        window.sink->arrived.clear();
        window.release(c.key, c.nativeScanCode);
        EXPECT_TRUE(recorder.keys.empty());
        EXPECT_EQ(arrived(), (std::vector<std::pair<QEvent::Type, int>> {{kRelease, c.key}})) << "passed on";

        // Pressed and released under the hook: both count.
        window.press(c.key, c.nativeScanCode);
        window.release(c.key, c.nativeScanCode);
        const int scanCode = platformkeys::virtualKeyFromNativeScanCode(c.nativeScanCode);
        EXPECT_EQ(recorder.keys,
                  (std::vector<ReportedKey> {{true, c.key, scanCode, false}, {false, c.key, scanCode, false}}));
    }
}

TEST_F(KeyHook, ShiftHeldAcrossAnApplicationSwitchIsReleasedOnceAtTheSwitch)
{
    window.press(Qt::Key_Shift, xkb::kLeftShift);
    recorder.keys.clear();
    apptest::KeyWindow::deactivateApplication();
    EXPECT_EQ(recorder.keys, (std::vector<ReportedKey> {{false, Qt::Key_Shift, 56, false}}));

    window.activate();
    apptest::KeyWindow::deactivateApplication();
    EXPECT_EQ(recorder.keys.size(), 1u) << "a second switch reports nothing more";

    window.activate();
    window.sink->arrived.clear();
    window.release(Qt::Key_Shift, xkb::kLeftShift);
    EXPECT_EQ(recorder.keys.size(), 1u) << "the physical release comes too late";
    EXPECT_EQ(arrived(), (std::vector<std::pair<QEvent::Type, int>> {{kRelease, Qt::Key_Shift}}));
}

TEST_F(KeyHook, DisabledTypingReachesTheWidgetWhileModifierReleasesAreStillReported)
{
    for (const ModifierCase& c : kModifiers)
        window.press(c.key, c.nativeScanCode);
    hook->setEnabled(false);
    recorder.keys.clear();
    window.sink->arrived.clear();

    window.type(Qt::Key_A, xkb::kA, QStringLiteral("a"));
    window.type(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));
    window.type(Qt::Key_Return, xkb::kReturn, QStringLiteral("\r"));
    EXPECT_EQ(typedText(), QStringLiteral("a1\r"));
    EXPECT_TRUE(recorder.keys.empty());

    for (const ModifierCase& c : kModifiers) {
        SCOPED_TRACE(c.name);
        recorder.keys.clear();
        window.sink->arrived.clear();
        window.release(c.key, c.nativeScanCode);
        const bool reported = c.key != Qt::Key_Meta;
        EXPECT_EQ(recorder.keys.size(), reported ? 1u : 0u);
        if (reported && !recorder.keys.empty()) {
            EXPECT_FALSE(recorder.keys.front().pressed);
            EXPECT_EQ(recorder.keys.front().key, c.key);
        }
        EXPECT_EQ(window.sink->arrived.size(), reported ? 0u : 1u) << "reported releases are consumed";
    }

    // A press while disabled goes to the widget, but its release is reported all the same.
    recorder.keys.clear();
    window.sink->arrived.clear();
    window.press(Qt::Key_Shift, xkb::kLeftShift);
    EXPECT_TRUE(recorder.keys.empty());
    EXPECT_EQ(arrived(), (std::vector<std::pair<QEvent::Type, int>> {{kPress, Qt::Key_Shift}}));
    window.release(Qt::Key_Shift, xkb::kLeftShift);
    EXPECT_EQ(recorder.keys.size(), 1u);
}

TEST_F(KeyHook, PassedKeysReachTheWidgetUnreported)
{
    hook->setPassedKeys({Qt::Key_Return});
    window.type(Qt::Key_Return, xkb::kReturn, QStringLiteral("\r"));
    EXPECT_TRUE(recorder.keys.empty());
    EXPECT_EQ(arrived(),
              (std::vector<std::pair<QEvent::Type, int>> {{kPress, Qt::Key_Return}, {kRelease, Qt::Key_Return}}));

    // Only those: the next key is the mapping's.
    window.type(Qt::Key_A, xkb::kA, QStringLiteral("a"));
    EXPECT_EQ(recorder.keys.size(), 2u);
    EXPECT_EQ(window.sink->arrived.size(), 2u);
}

TEST_F(KeyHook, SyntheticKeyEventsAreNeverReported)
{
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        hook->setEnabled(enabled);
        window.sink->arrived.clear();
        for (const ModifierCase& c : {ModifierCase {"A", Qt::Key_A, xkb::kA}, kModifiers.front()}) {
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.nativeScanCode, 0, 0);
            QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, c.nativeScanCode, 0, 0);
            QCoreApplication::sendEvent(window.sink, &press);
            QCoreApplication::sendEvent(window.sink, &release);
        }
        EXPECT_TRUE(recorder.keys.empty());
        EXPECT_EQ(window.sink->arrived.size(), 4u);
    }
}

TEST_F(KeyHook, CapsLockIsOnlyTheCapsLockSignalAndNeverReachesTheWidget)
{
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        hook->setEnabled(enabled);
        hook->setPassedKeys({Qt::Key_CapsLock});
        recorder.capsLocks = 0;

        platformkeys::overrideCapsLock(true);
        window.press(Qt::Key_CapsLock, xkb::kCapsLock);
        EXPECT_TRUE(hook->capsLock());
        window.release(Qt::Key_CapsLock, xkb::kCapsLock);
        platformkeys::overrideCapsLock(false);
        window.type(Qt::Key_CapsLock, xkb::kCapsLock);
        EXPECT_FALSE(hook->capsLock());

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
    KeyHookToController()
    {
        rig.start(rig.addOutput("Out", 2));
        rig.initEngine();
        rig.property(kTarget)->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
        rig.client->setKeyboardHandler(hook.get());
    }

    KeyInputAssignment* assign(int key, bool byScanCode)
    {
        KeyboardDevice* keyboard = rig.client->engine()->controllerDeviceHandler()->keyboardDevice();
        // The factory mapping gives the digits to the decks; this test's assignment is alone.
        keyboard->deleteAllAssignments(false);
        KeyInputAssignment* a = keyboard->createInputAssignment(0);
        a->setDestinationPath(QString::fromLatin1(kTarget));
        a->setAssignmentKey(key);
        a->setUseScanCode(byScanCode);
        a->setKeyInteractionType(KeyInputAssignment::HoldAction);
        return a;
    }

    bool targetOn() const { return rig.translator<TwoStateTranslator>(kTarget)->state(); }

    apptest::ClientNodeRig rig;
};

struct ControllerCase
{
    const char* name;
    int assignedKey;
    bool byScanCode;
};

TEST_F(KeyHookToController, TheDigitOneReachesTheControllerLayerWithScanCodeTwo)
{
    const std::vector<ControllerCase> cases = {
        {"by scan code", 2, true},
        {"by key code", Qt::Key_1, false},
    };
    for (const ControllerCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyInputAssignment* a = assign(c.assignedKey, c.byScanCode);

        window.press(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));
        EXPECT_TRUE(targetOn()) << "a press (6) holds";
        window.release(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));
        EXPECT_FALSE(targetOn()) << "a release (7) lets go";
        // The assignment takes no repeats, so a repeat must arrive marked as one.
        window.press(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"), true);
        EXPECT_FALSE(targetOn()) << "an automatic repeat arrives as one";
        a->setAutoRepeat(true);
        window.press(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"), true);
        EXPECT_TRUE(targetOn());
        window.release(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));

        // Another key does not reach this assignment.
        window.press(Qt::Key_Q, xkb::kQ, QStringLiteral("q"));
        EXPECT_FALSE(targetOn());
        window.release(Qt::Key_Q, xkb::kQ, QStringLiteral("q"));

        rig.client->engine()->controllerDeviceHandler()->keyboardDevice()->deleteInputAssignment(a);
    }
    EXPECT_TRUE(window.sink->arrived.empty());
}

struct HeldKeyCase
{
    const char* name;
    KeyInputAssignment::KEY_INTERACTTION interaction;
    bool autoRepeatFlag;
    // Marked: release and press pairs flagged as repeats; else presses alone, unmarked.
    bool markedRepeats;
    bool onAfterTheHold;
};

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
        rig.translator<TwoStateTranslator>(kTarget)->setValue(0.0f);
        KeyInputAssignment* a = assign(2, true);
        a->setKeyInteractionType(c.interaction);
        a->setKeyValue1(1.0f);
        a->setKeyValue2(0.0f);
        a->setAutoRepeat(c.autoRepeatFlag);

        window.press(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));
        EXPECT_TRUE(targetOn()) << "the press";
        for (int repeat = 0; repeat < 3; ++repeat) {
            if (c.markedRepeats)
                window.send(kRelease, Qt::Key_1, xkb::kDigit1, QStringLiteral("1"), true);
            EXPECT_TRUE(targetOn()) << "repeat " << repeat << " let go";
            window.press(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"), c.markedRepeats);
            EXPECT_TRUE(targetOn()) << "repeat " << repeat << " switched over";
        }
        window.release(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));
        EXPECT_EQ(targetOn(), c.onAfterTheHold) << "the release";

        // The next press is a press again.
        window.press(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));
        EXPECT_EQ(targetOn(), !c.onAfterTheHold) << "the next press";
        window.release(Qt::Key_1, xkb::kDigit1, QStringLiteral("1"));
        rig.client->engine()->controllerDeviceHandler()->keyboardDevice()->deleteInputAssignment(a);
    }
    EXPECT_TRUE(window.sink->arrived.empty());
}

} // namespace KeyHookTest_cpp

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}

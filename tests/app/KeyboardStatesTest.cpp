// The GUI's keyboard focus states, judged by where keys from the window system go: to the
// keyboard mapping (the hook reports them) or to the focused widget. The stack of states,
// their ids and logged refusals, the handles and the script root that forwards to the main
// window's states, the main window's "Default" state, and Caps Lock mirrored into the
// control state. ctest runs it offscreen and, where xvfb-run exists, once more in an X
// server, where Caps Lock is also read from the server's keyboard.
#include "app/gui/PellorGUI.h"
#include "app/keyboard/KeyboardHandler.h"
#include "app/keyboard/PellorKeyboardHandler.h"
#include "app/keyboard/PellorKeyboardState.h"
#include "app/script/PellorScriptRoot.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "controls/base/ControllerStates.h"
#include "foundation/state/Property.h"
#include "foundation/translators/StringListTranslator.h"
#include "platform/keys/VirtualKeys.h"
#include "tests/app/support/KeyInjection.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/FreshHome.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KeyboardStatesTest_cpp {

namespace xkeys = apptest::xkeys;

/** Where a typed key went. */
enum Where
{
    // Reported by the hook as a press and a release, and not seen by the focused widget.
    Mapping,
    Widget,
    // Neither side got the complete pair. Caps Lock ends here, because the recorder counts it
    // apart from the ordinary keys.
    Nowhere
};

const char* whereName(Where where)
{
    return where == Mapping ? "mapping" : where == Widget ? "widget" : "nowhere";
}

/** A key pressed and released on the window of a test. */
struct TypedKey
{
    // Used in failure messages only; the key is sent by its Qt code together with its native scan
    // code.
    const char* name;
    int key;
    unsigned nativeScanCode;
};

const TypedKey kEscape = {"Escape", Qt::Key_Escape, xkeys::kEscape};
const TypedKey kA = {"A", Qt::Key_A, xkeys::kA};

/** Types keys into a window and tells where they went. */
class KeyRouting
{
public:
    // The recorder is attached to the hook here and stays for the life of this object, so the hook
    // must outlive it.
    explicit KeyRouting(Pellor::KeyboardHandler* hook)
        : m_recorder(hook)
    {
    }

    // Sends one press and one release and compares two logs: what the hook reported and what the
    // window's sink received. A side counts as the destination only when it holds both events. The
    // two checks inside fail the running test without stopping it, and the returned value still
    // tells where the pair went.
    Where type(const TypedKey& key)
    {
        // Both logs keep growing across keys, so without clearing them the comparison with 2 would
        // hold for the first key only.
        m_recorder.keys.clear();
        window.sink->arrived.clear();
        window.type(key.key, key.nativeScanCode);
        const bool reported = m_recorder.keys.size() == 2;
        const bool arrived = window.sink->arrived.size() == 2;
        EXPECT_FALSE(reported && arrived) << key.name;
        // A single report means the two halves parted ways. A modifier whose release alone reaches
        // the mapping would fail here, so such a case has to send its events through the window
        // directly.
        EXPECT_TRUE(m_recorder.keys.empty() || reported) << key.name << ": press and release go the same way";
        return reported ? Mapping : arrived ? Widget : Nowhere;
    }
    // Counts Caps Lock events, not keystrokes: one press and release add 2. Typing another key
    // does not reset it.
    int capsLocks() const { return m_recorder.capsLocks; }

    apptest::KeyWindow window;

private:
    apptest::HookRecorder m_recorder;
};

/** Whether key, typed, goes where expected. */
::testing::AssertionResult goes(KeyRouting& routing, const TypedKey& key, Where expected)
{
    // Types the key exactly once; the result is kept so that the failure message can name the
    // actual destination without sending the key again.
    const Where where = routing.type(key);
    if (where == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << key.name << " went to the " << whereName(where) << ", not the "
                                         << whereName(expected);
}

/** The states over a map holding the controller layer's Caps Lock state. */
class KeyboardStates : public ::testing::Test
{
protected:
    // The map needs this property before any Caps Lock event is sent, since capsLockText() looks
    // it up by path and uses the result without a null check.
    KeyboardStates() { controls::registerControlState(map.get(), "CapsLock", "Unlocked,Locked"); }
    // The override is set through free functions and would outlast the fixture, so it is cleared
    // even after tests that never set it.
    ~KeyboardStates() override { platformkeys::clearCapsLockOverride(); }

    QString capsLockText() const { return map->getProperty("/Engine/ControlStates/CapsLock")->translator()->string(); }

    // The declaration order matters: the map takes the factory, the handler takes the map, and the
    // key routing takes the handler's hook. Destruction runs backwards, so the recorder goes
    // before the hook it is attached to.
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    PellorKeyboardHandler handler {map.get()};
    KeyRouting keys {handler.keyHook()};
};

TEST_F(KeyboardStates, WithNothingRaisedOnlyMetaPrintAndCapsLockPass)
{
    // No state has been created yet, so these destinations come from what the handler does with an
    // empty stack.
    const std::vector<std::pair<TypedKey, Where>> cases = {
        {{"Meta", Qt::Key_Meta, xkeys::kLeftMeta}, Widget},
        {{"Print", Qt::Key_Print, xkeys::kPrint}, Widget},
        // Taken by the hook for itself, whatever the list says.
        {{"Caps Lock", Qt::Key_CapsLock, xkeys::kCapsLock}, Nowhere},
        {kEscape, Mapping},
        {kA, Mapping},
        {{"Return", Qt::Key_Return, xkeys::kReturn}, Mapping},
        // The mapping's Control: a learned key may need it held.
        {{"Control", Qt::Key_Control, xkeys::kLeftControl}, Mapping},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_TRUE(goes(keys, key, expected));
}

TEST_F(KeyboardStates, TheTopOfTheStackDecides)
{
    // Ids are handed out from 1 upwards in a fresh handler, which leaves 0 free to mean no state.
    const int defaultState = handler.createState(QStringLiteral("Default"));
    const int dialog = handler.createState(QStringLiteral("Dialog"));
    const int all = handler.createState(QStringLiteral("All"));
    EXPECT_EQ(defaultState, 1);
    EXPECT_EQ(dialog, 2);
    EXPECT_EQ(all, 3);

    enum Op
    {
        Raise,
        Reset
    };
    struct Step
    {
        const char* what;
        Op op;
        int id;
        // Escape and A together tell the states apart: Default sends both to the mapping, Dialog
        // lets only Escape through to the widget, and All lets both through.
        Where escape;
        Where a;
    };
    // The stack, bottom to top, after the steps: Default; Default, Dialog; Default; Default;
    // Default, All; All, Default; All; All, Dialog; Dialog, All; Dialog; empty. Raising a state
    // already in the stack moves it instead of adding a second entry, which is why one reset of
    // All near the end uncovers Dialog and not another All.
    const std::vector<Step> steps = {
        {"raise Default", Raise, defaultState, Mapping, Mapping},
        {"raise Dialog over it", Raise, dialog, Widget, Mapping},
        {"reset Dialog", Reset, dialog, Mapping, Mapping},
        {"reset Dialog again", Reset, dialog, Mapping, Mapping},
        {"raise All", Raise, all, Widget, Widget},
        {"raise Default over All", Raise, defaultState, Mapping, Mapping},
        {"reset Default", Reset, defaultState, Widget, Widget},
        {"raise Dialog", Raise, dialog, Widget, Mapping},
        {"raise All, raised below, to the top", Raise, all, Widget, Widget},
        {"reset All: Dialog is the top, All no longer in the stack", Reset, all, Widget, Mapping},
        {"reset Dialog: empty stack", Reset, dialog, Mapping, Mapping},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.op == Raise)
            handler.raiseState(step.id);
        else
            handler.resetState(step.id);
        EXPECT_TRUE(goes(keys, kEscape, step.escape));
        EXPECT_TRUE(goes(keys, kA, step.a));
    }
}

TEST_F(KeyboardStates, AllDisablesTheHookButModifierReleasesStillReachTheMapping)
{
    handler.raiseState(handler.createState(QStringLiteral("All")));
    EXPECT_TRUE(goes(keys, kA, Widget));
    // A recorder of its own is used because KeyRouting::type() expects a press and a release to go
    // the same way, and here they do not.
    apptest::HookRecorder recorder(handler.keyHook());
    keys.window.press(Qt::Key_Shift, xkeys::kLeftShift);
    keys.window.release(Qt::Key_Shift, xkeys::kLeftShift);
    // The press went past the mapping, the release did not. A modifier pressed before All was
    // raised would otherwise stay held in the mapping after it is let go.
    ASSERT_EQ(recorder.keys.size(), 1u);
    EXPECT_FALSE(recorder.keys.front().pressed);
}

TEST_F(KeyboardStates, ADestroyedIdIsGivenOutAgain)
{
    const int first = handler.createState(QStringLiteral("Default"));
    const int second = handler.createState(QStringLiteral("Dialog"));
    const int third = handler.createState(QStringLiteral("Dialog"));
    // Raised before it is destroyed, so that the Escape check can tell a state that left the stack
    // from one still on top.
    handler.raiseState(second);
    handler.destroyState(second);
    EXPECT_TRUE(goes(keys, kEscape, Mapping)) << "a raised state destroyed leaves the stack";
    handler.destroyState(first);
    // Ids 2 and then 1 were freed, so they come back as 1 and then 2. With no freed id left, the
    // next one is 4, following the highest id given out so far.
    EXPECT_EQ(handler.createState(QStringLiteral("Dialog")), first) << "the most recently freed first";
    EXPECT_EQ(handler.createState(QStringLiteral("Dialog")), second);
    EXPECT_EQ(handler.createState(QStringLiteral("Dialog")), third + 1);
}

TEST_F(KeyboardStates, InvalidIdsAreLoggedAndChangeNothing)
{
    const int dialog = handler.createState(QStringLiteral("Dialog"));
    const int destroyed = handler.createState(QStringLiteral("All"));
    handler.destroyState(destroyed);
    // Dialog stays raised through the whole loop. Escape going to the widget after a refused call
    // shows that neither the stack nor its top state was touched.
    handler.raiseState(dialog);

    struct Call
    {
        const char* signature;
        // The three methods share one signature, so a pointer to member lets one loop drive them
        // with the same bad ids.
        void (PellorKeyboardHandler::*call)(const int);
    };
    const std::vector<Call> calls = {
        {"void PellorKeyboardHandler::destroyState(const int)", &PellorKeyboardHandler::destroyState},
        {"void PellorKeyboardHandler::raiseState(const int)", &PellorKeyboardHandler::raiseState},
        {"void PellorKeyboardHandler::resetState(const int)", &PellorKeyboardHandler::resetState},
    };
    for (const Call& call : calls) {
        // Zero, a negative number, an id that was valid and then freed, and one that was never
        // given out.
        for (int id : {0, -1, destroyed, 99}) {
            SCOPED_TRACE(std::string(call.signature) + " " + std::to_string(id));
            // A new capture for each call, so a count of 1 means that this very call logged the
            // message once.
            LogCapture log;
            (handler.*call.call)(id);
            EXPECT_EQ(log.count(QStringLiteral("Invalid keyboard state id: %1").arg(id)), 1);
            EXPECT_EQ(log.count(QString::fromLatin1(call.signature)), 1);
            EXPECT_EQ(log.count(QStringLiteral("GUI:")), 1);
            EXPECT_TRUE(goes(keys, kEscape, Widget));
        }
    }
    // The destroyed id was not taken back a second time.
    EXPECT_EQ(handler.createState(QStringLiteral("Dialog")), destroyed);
    // Had the refused destroyState() put id 2 on the free list again, this call would return 2 a
    // second time and two live states would share an id. A result of 3 shows the list held it
    // once.
    EXPECT_EQ(handler.createState(QStringLiteral("Dialog")), destroyed + 1);
}

TEST_F(KeyboardStates, AStateOfAnUnknownNameGetsTheDefaultList)
{
    struct Case
    {
        const char* name;
        int messages;
    };
    // An unknown name is logged but still yields a usable state, and an empty name does the same
    // silently. Dialog is the control case, whose Escape goes the other way.
    for (const Case& c : {Case {"Textfield", 1}, Case {"", 0}, Case {"Dialog", 0}}) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const int id = handler.createState(QString::fromLatin1(c.name));
        EXPECT_GT(id, 0);
        EXPECT_EQ(log.count(QStringLiteral("No state named:")), c.messages);
        if (c.messages > 0) {
            EXPECT_TRUE(log.contains(QStringLiteral(
                "GUI: int PellorKeyboardHandler::createState(const QString &) No state named: \"Textfield\"")))
                << log.messages().join('\n').toStdString();
        }
        handler.raiseState(id);
        const bool dialog = QLatin1String(c.name) == QLatin1String("Dialog");
        EXPECT_TRUE(goes(keys, kEscape, dialog ? Widget : Mapping));
        // Meta reaching the widget shows that the state got the default list rather than an empty
        // one, under which Escape would go to the mapping just the same.
        EXPECT_TRUE(goes(keys, TypedKey {"Meta", Qt::Key_Meta, xkeys::kLeftMeta}, Widget));
        // Also takes the state off the stack, so the next name starts from an empty one.
        handler.destroyState(id);
    }
}

TEST_F(KeyboardStates, CapsLockIsMirroredIntoTheControlState)
{
    struct Step
    {
        const char* what;
        bool on;
        QEvent::Type type;
        const char* expected;
    };
    // The releases matter: a mirror that merely flipped on each event would read Unlocked after
    // the second step. The text has to follow the lock's actual state at the time of the event.
    const std::vector<Step> steps = {
        {"switched on", true, QEvent::KeyPress, "Locked"},
        {"released, still on", true, QEvent::KeyRelease, "Locked"},
        {"switched off", false, QEvent::KeyPress, "Unlocked"},
        {"released, still off", false, QEvent::KeyRelease, "Unlocked"},
    };
    EXPECT_EQ(capsLockText(), QStringLiteral("Unlocked"));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Set before the event is sent, because the lock is read while the event is handled.
        platformkeys::overrideCapsLock(step.on);
        keys.window.send(step.type, Qt::Key_CapsLock, xkeys::kCapsLock);
        EXPECT_EQ(capsLockText(), QString::fromLatin1(step.expected));
    }
    // Four events were sent, two presses and two releases, and the hook reports each of them.
    EXPECT_EQ(keys.capsLocks(), 4);
    EXPECT_TRUE(keys.window.sink->arrived.empty());
}

// With a null map there is no control state to write to; the hook must still take the key and keep
// track of the lock.
TEST(KeyboardStatesWithoutMap, CapsLockChangesNothing)
{
    PellorKeyboardHandler handler(nullptr);
    KeyRouting keys(handler.keyHook());
    platformkeys::overrideCapsLock(true);
    keys.window.type(Qt::Key_CapsLock, xkeys::kCapsLock);
    // Cleared by hand, as this test has no fixture to do it, and before the checks: capsLock() is
    // still expected to be true once the override is gone.
    platformkeys::clearCapsLockOverride();
    EXPECT_EQ(keys.capsLocks(), 2);
    EXPECT_TRUE(handler.keyHook()->capsLock());
}

/** The X library's Caps Lock lock of the server's core keyboard, for the X server run. */
class XCapsLock
{
public:
    // The library is loaded at run time, so the test program needs no link to it and can start
    // where it is absent. If the library, a symbol or the display cannot be had, m_display stays
    // null and usable() returns false.
    XCapsLock()
    {
        m_library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr)
            return;
        m_open = reinterpret_cast<void* (*)(const char*)>(dlsym(m_library, "XOpenDisplay"));
        m_close = reinterpret_cast<int (*)(void*)>(dlsym(m_library, "XCloseDisplay"));
        m_lock = reinterpret_cast<int (*)(void*, unsigned, unsigned, unsigned)>(dlsym(m_library, "XkbLockModifiers"));
        m_sync = reinterpret_cast<int (*)(void*, int)>(dlsym(m_library, "XSync"));
        // A null name makes XOpenDisplay take the server from the DISPLAY environment variable.
        if (m_open && m_close && m_lock && m_sync)
            m_display = m_open(nullptr);
    }
    ~XCapsLock()
    {
        // The lock belongs to the server and not to this connection, so it is released before
        // closing; otherwise later tests on the same server would start with Caps Lock on.
        if (m_display != nullptr) {
            set(false);
            m_close(m_display);
        }
    }
    bool usable() const { return m_display != nullptr; }
    /** Locks or unlocks Caps Lock in the server, which lights or darkens its indicator. */
    void set(bool on)
    {
        // Call only when usable(), since the function pointers and the display are used unchecked.
        const unsigned kUseCoreKeyboard = 0x0100;
        const unsigned kLockMask = 1u << 1;
        // The third argument selects the modifiers to change and the fourth gives their new state:
        // 2 and 2 lock Caps Lock, 2 and 0 unlock it. Other modifiers are left as they are.
        m_lock(m_display, kUseCoreKeyboard, kLockMask, on ? kLockMask : 0);
        // Waits until the server has handled the request. Without it the change could still sit in
        // this connection's buffer when the lock is read through another one.
        m_sync(m_display, 0);
    }

private:
    void* m_library = nullptr;
    void* (*m_open)(const char*) = nullptr;
    int (*m_close)(void*) = nullptr;
    int (*m_lock)(void*, unsigned, unsigned, unsigned) = nullptr;
    int (*m_sync)(void*, int) = nullptr;
    void* m_display = nullptr;
};

TEST_F(KeyboardStates, CapsLockIsReadFromTheXServersKeyboard)
{
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        GTEST_SKIP() << "needs an X server (the .xvfb run)";
    XCapsLock x;
    // Must stop the test here, because set() would otherwise call through null pointers.
    ASSERT_TRUE(x.usable());
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "locked" : "unlocked");
        x.set(on);
        // No override is set in this test, so the answer has to come from the server.
        EXPECT_EQ(platformkeys::capsLockIsOn(), on);
        keys.window.type(Qt::Key_CapsLock, xkeys::kCapsLock);
        EXPECT_EQ(capsLockText(), on ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
    }
}

/** The main window's states, reached through its script root and the handles. */
class KeyboardStateHandles : public ::testing::Test
{
protected:
    KeyboardStateHandles()
    {
        // Takes in what is logged while the window is built, which is why the window is created in
        // the body and not in a member initializer.
        LogCapture quiet;
        gui = std::make_unique<PellorGUI>(nullptr, map.get(), nullptr, nullptr);
        keys = std::make_unique<KeyRouting>(gui->keyboardHandler()->keyHook());
    }
    ~KeyboardStateHandles() override
    {
        // The recorder is attached to the window's hook, so it has to go first.
        keys.reset();
        LogCapture quiet;
        gui.reset();
    }

    PellorScriptRoot* root() const { return gui->scriptRoot(); }

    // Declared first, so it is in place before the map and the window are built and is destroyed
    // after them.
    controlstest::FreshHome home;
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    std::unique_ptr<PellorGUI> gui;
    std::unique_ptr<KeyRouting> keys;
};

TEST_F(KeyboardStateHandles, TheLastCopyOfAHandleDestroysItsState)
{
    auto first = std::make_unique<PellorKeyboardState>(PellorKeyboardState::create(QStringLiteral("Dialog"), root()));
    const int id = first->id();
    ASSERT_GT(id, 0);
    // Copies share one state and its id. The state lives until the last of them is destroyed or
    // assigned over.
    auto copy = std::make_unique<PellorKeyboardState>(*first);
    PellorKeyboardState assigned;
    EXPECT_TRUE(assigned.isNull());
    assigned = *copy;
    EXPECT_EQ(assigned.id(), id);

    copy->raise();
    // The second raise adds nothing to the stack: the single toggle(false) below is enough to send
    // Escape back to the mapping.
    copy->raise();
    EXPECT_TRUE(goes(*keys, kEscape, Widget));
    first.reset();
    copy.reset();
    EXPECT_TRUE(goes(*keys, kEscape, Widget)) << "one copy left";
    assigned.toggle(false);
    EXPECT_TRUE(goes(*keys, kEscape, Mapping));
    assigned.toggle(true);
    EXPECT_TRUE(goes(*keys, kEscape, Widget));

    // Assigning a null handle drops the last reference, so the state is destroyed while still
    // raised.
    assigned = PellorKeyboardState();
    EXPECT_TRUE(goes(*keys, kEscape, Mapping)) << "the raised state was destroyed and left the stack";
    LogCapture log;
    root()->raiseKeyboardState(id);
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid keyboard state id: %1").arg(id)));
    EXPECT_EQ(root()->createKeyboardState(QStringLiteral("Dialog")), id) << "its id is free again";
}

TEST_F(KeyboardStateHandles, TheScriptRootsAllStateGoesWithIt)
{
    // Creating and destroying a state finds out which id will be given out next without using it
    // up.
    const int next = root()->createKeyboardState(QStringLiteral("Dialog"));
    root()->destroyKeyboardState(next);
    // A second root over the same window makes an "All" state of its own, which takes the
    // id just freed, and gives it back when it goes.
    auto other = std::make_unique<PellorScriptRoot>(map.get(), gui.get(), nullptr);
    const PellorKeyboardState handle = PellorKeyboardState::create(QStringLiteral("All"), other.get());
    // The second root's own state took the freed id, so this handle gets the one after it.
    EXPECT_EQ(handle.id(), next + 1);
    other.reset();
    EXPECT_EQ(root()->createKeyboardState(QStringLiteral("Dialog")), next);

    // A handle whose root is gone does nothing, now or when it goes.
    handle.raise();
    // With an All state raised, A would go to the widget; the mapping getting it shows that the
    // call had no effect.
    EXPECT_TRUE(goes(*keys, kA, Mapping));
    handle.toggle(true);
    EXPECT_TRUE(goes(*keys, kA, Mapping));
}

TEST_F(KeyboardStateHandles, TheMainWindowRaisesDefaultWhileItIsActive)
{
    const PellorKeyboardState all = PellorKeyboardState::create(QStringLiteral("All"), root());
    // Raised beforehand to make the window's Default state visible: over an empty stack A goes to
    // the mapping anyway, and the test could not tell whether Default was raised.
    all.raise();
    EXPECT_TRUE(goes(*keys, kA, Widget));

    gui->show();
    QApplication::setActiveWindow(gui.get());
    ASSERT_TRUE(gui->isActiveWindow());
    EXPECT_TRUE(goes(*keys, kA, Mapping)) << "\"Default\" over \"All\"";
    EXPECT_TRUE(goes(*keys, kEscape, Mapping));

    // Takes the activation away from the main window, which then resets Default and uncovers All
    // again.
    keys->window.activate();
    ASSERT_FALSE(gui->isActiveWindow());
    EXPECT_TRUE(goes(*keys, kA, Widget)) << "\"Default\" reset";
}

TEST_F(KeyboardStateHandles, QmlUsesTheIdsDirectly)
{
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("Pellor"), root());
    // Turns a script error into a test failure that names the expression. A call without a result
    // gives an invalid QVariant, which toInt() would read as 0, so the id is checked to be above
    // 0.
    auto eval = [&engine](const QString& expression) {
        QQmlExpression script(engine.rootContext(), nullptr, expression);
        const QVariant value = script.evaluate();
        EXPECT_FALSE(script.hasError()) << qPrintable(expression) << ": " << qPrintable(script.error().toString());
        return value;
    };
    const int id = eval(QStringLiteral("Pellor.createKeyboardState(\"Dialog\")")).toInt();
    ASSERT_GT(id, 0);
    eval(QStringLiteral("Pellor.raiseKeyboardState(%1)").arg(id));
    EXPECT_TRUE(goes(*keys, kEscape, Widget));
    eval(QStringLiteral("Pellor.resetKeyboardState(%1)").arg(id));
    EXPECT_TRUE(goes(*keys, kEscape, Mapping));
    eval(QStringLiteral("Pellor.raiseKeyboardState(%1)").arg(id));
    // Script code holds a bare id with no handle counting copies, so it has to destroy the state
    // itself. Here that happens while it is raised, and it must leave the stack.
    eval(QStringLiteral("Pellor.destroyKeyboardState(%1)").arg(id));
    EXPECT_TRUE(goes(*keys, kEscape, Mapping));
}

} // namespace KeyboardStatesTest_cpp

int main(int argc, char** argv)
{
    // A widgets application is needed, since the tests create the main window and call
    // QApplication::setActiveWindow().
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}

#pragma once
// The application-wide key hook in front of Qt's key handling.
#include <QList>
#include <QObject>
#include <QSet>
#include <QVector>

namespace Pellor {

/**
    Takes key events before any widget sees them and hands them to the keyboard mapping as
    keyTriggered() signals, with the hardware key number and reliable modifier releases.

    Installed as event filter on the application object by its constructor. Only key
    events from the window system count: synthetic ones pass untouched. While enabled,
    every key not in passedKeys() is consumed and reported; while disabled, keys go to the
    focused widget, except that releases of Shift, Control and Alt are still reported so no
    modifier stays held in the mapping. Caps Lock is always consumed and only reported as
    capsLockTriggered().

    The readers describe the last reported key; keyTriggered() is delivered synchronously,
    so a slot reads the values of the key it was told about. GUI thread only.
*/
class KeyboardHandler : public QObject
{
    Q_OBJECT

public:
    /** One tracked modifier key. */
    struct ModifierInfo
    {
        /** The Qt::KeyboardModifier bit. */
        int modifier = 0;
        /** The Qt::Key code. */
        int key = 0;
        int scanCode = 0;
        bool pressed = false;
    };

    /** Enabled, nothing passed through; filters every event of the application. */
    explicit KeyboardHandler(QObject* parent = nullptr);
    ~KeyboardHandler() override;
    KeyboardHandler(const KeyboardHandler&) = delete;
    KeyboardHandler& operator=(const KeyboardHandler&) = delete;

    /** Prepares the process-wide native key source; must run before the application
        object exists. Here Qt's own key events carry the native codes, so nothing is
        needed. */
    static void installMacApp();

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    /** Qt key codes that go to the focused widget while enabled. */
    void setPassedKeys(const QList<int>& keys);
    QList<int> passedKeys() const { return m_passedKeys; }

    /** One native key event about to be dispatched: remembers its key code (the original
        platform's virtual key code of the physical key) as the scan code of the next
        reported key. Ignored while disabled. */
    void macProcessEvent(bool down, int keyCode, int nativeKeyCode, int modifierFlags, bool repeat);

    bool eventFilter(QObject* watched, QEvent* event) override;

    /** Whether the last reported key was pressed (else released). */
    bool pressed() const { return m_pressed; }
    /** Qt key code of the last reported key. */
    int key() const { return m_key; }
    /** Virtual key code of the last reported key (platform/keys), -1 when none was known. */
    int scanCode() const { return m_scanCode; }
    /** Whether the last reported key is an automatic repeat: marked so by the window
        system, or pressed again while it was still down (some servers repeat presses
        without marking them, and a held key must never reach the mapping as new presses). */
    bool autoRepeat() const { return m_autoRepeat; }
    /** Whether the window system sends a held key's repeats as presses alone, without
        the release before each (asked of an X server at construction). */
    bool repeatsArePresses() const { return m_repeatsArePresses; }
    /** Caps Lock's state after the last Caps Lock key event. */
    bool capsLock() const { return m_capsLock; }

signals:
    void keyTriggered();
    void capsLockTriggered();

private:
    /** The entry of a modifier key, or null. */
    ModifierInfo* _modifierOf(int key);
    void _report();

    bool m_enabled = true;
    bool m_pressed = false;
    int m_key = 0;
    int m_scanCode = -1;
    bool m_autoRepeat = false;
    int m_lastNativeKeyCode = -1;
    bool m_capsLock = false;
    bool m_repeatsArePresses = false;
    /** The physical keys down now (native scan code, or the Qt key without one). */
    QSet<quint32> m_heldKeys;
    QList<int> m_passedKeys;
    QVector<ModifierInfo> m_modifiers;
};

/** Same as KeyboardHandler::installMacApp(). */
void pellorInstallKeyboardHandlerMacApp();
/** Makes handler the one the native key source feeds. */
void pellorSetKeyboardHandlerToMacApp(KeyboardHandler* handler);
/** Forgets handler, when it is the one the native key source feeds. */
void pellorRemoveKeyboardHandlerFromMacApp(KeyboardHandler* handler);
/** The handler the native key source feeds, or null. */
KeyboardHandler* pellorKeyboardHandlerOfMacApp();

} // namespace Pellor

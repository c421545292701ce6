#include "app/keyboard/KeyboardHandler.h"

#include "platform/keys/VirtualKeys.h"

#include <qpa/qplatformnativeinterface.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

constexpr int s_modifierCount = 7;

// The handler the process's native key events go to first.
Pellor::KeyboardHandler* s_macAppKeyboardHandler = nullptr;

/** Qt's own X connection, or null on another platform. */
void* qtXDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native != nullptr ? native->nativeResourceForIntegration("display") : nullptr;
}

} // namespace

namespace Pellor {

KeyboardHandler::KeyboardHandler(QObject* parent)
    : QObject(parent)
    , m_modifiers(s_modifierCount)
{
    m_modifiers[1].modifier = Qt::ShiftModifier;
    m_modifiers[1].key = Qt::Key_Shift;
    m_modifiers[2].modifier = Qt::ControlModifier;
    m_modifiers[2].key = Qt::Key_Control;
    m_modifiers[3].modifier = Qt::AltModifier;
    m_modifiers[3].key = Qt::Key_Alt;
    m_modifiers[4].modifier = Qt::MetaModifier;
    m_modifiers[4].key = Qt::Key_Meta;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    pellorSetKeyboardHandlerToMacApp(this);
    // Otherwise the server sends a held key's repeats as release and press pairs, which Qt
    // marks as repeats only when it sees both together: a missed pair stops a held PLAY.
    m_repeatsArePresses = platformkeys::requestRepeatsAsPresses(qtXDisplay());
}

KeyboardHandler::~KeyboardHandler()
{
    pellorRemoveKeyboardHandlerFromMacApp(this);
}

void KeyboardHandler::installMacApp()
{
    pellorInstallKeyboardHandlerMacApp();
}

void KeyboardHandler::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

void KeyboardHandler::setPassedKeys(const QList<int>& keys)
{
    m_passedKeys = keys;
}

void KeyboardHandler::macProcessEvent(bool, int, int nativeKeyCode, int, bool)
{
    // Reported as the table in platform/keys gives it, digits too: renumbering the digit
    // row (1 as 2, 0 as 11) would give them the codes of the letters D to B.
    if (m_enabled)
        m_lastNativeKeyCode = nativeKeyCode;
}

KeyboardHandler::ModifierInfo* KeyboardHandler::_modifierOf(int key)
{
    for (ModifierInfo& modifier : m_modifiers) {
        if (modifier.modifier != 0 && modifier.key == key)
            return &modifier;
    }
    return nullptr;
}

void KeyboardHandler::_report()
{
    emit keyTriggered();
    m_lastNativeKeyCode = -1;
}

bool KeyboardHandler::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && event->spontaneous()) {
        const auto* keyEvent = static_cast<const QKeyEvent*>(event);
        const bool down = type == QEvent::KeyPress;
        // Qt's event carries the window system's key code, which here stands for the
        // native event the process would have handed over before dispatching it.
        macProcessEvent(down, keyEvent->key(), platformkeys::virtualKeyFromNativeScanCode(keyEvent->nativeScanCode()),
                        static_cast<int>(keyEvent->nativeModifiers()), keyEvent->isAutoRepeat());

        m_pressed = down;
        m_key = keyEvent->key();
        m_scanCode = m_lastNativeKeyCode;
        // A marked repeat's release leaves the key down: its press follows at once.
        const quint32 physical =
            keyEvent->nativeScanCode() != 0 ? keyEvent->nativeScanCode() : (0x80000000u | quint32(m_key));
        m_autoRepeat = keyEvent->isAutoRepeat() || (down && m_heldKeys.contains(physical));
        if (down)
            m_heldKeys.insert(physical);
        else if (!m_autoRepeat)
            m_heldKeys.remove(physical);

        if (ModifierInfo* modifier = _modifierOf(m_key)) {
            modifier->scanCode = m_scanCode;
            // Pressed before we looked, or already reported released at a deactivation.
            if (!down && !modifier->pressed)
                return QObject::eventFilter(watched, event);
            modifier->pressed = down;
        }

        if (m_key == Qt::Key_CapsLock) {
            m_capsLock = platformkeys::capsLockIsOn();
            emit capsLockTriggered();
            return true;
        }

        if (m_enabled) {
            if (m_passedKeys.contains(m_key))
                return QObject::eventFilter(watched, event);
            _report();
            return true;
        }

        // Released modifiers are reported even now, so the mapping never keeps one held.
        if (!down && (m_key == Qt::Key_Shift || m_key == Qt::Key_Control || m_key == Qt::Key_Alt)) {
            _report();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

    if (type == QEvent::ApplicationDeactivate) {
        // The releases will go to the other application; report them now.
        m_heldKeys.clear();
        for (ModifierInfo& modifier : m_modifiers) {
            if (!modifier.pressed)
                continue;
            modifier.pressed = false;
            m_pressed = false;
            m_key = modifier.key;
            m_scanCode = modifier.scanCode;
            m_autoRepeat = false;
            emit keyTriggered();
        }
    }
    return QObject::eventFilter(watched, event);
}

void pellorInstallKeyboardHandlerMacApp() {}

void pellorSetKeyboardHandlerToMacApp(KeyboardHandler* handler)
{
    s_macAppKeyboardHandler = handler;
}

void pellorRemoveKeyboardHandlerFromMacApp(KeyboardHandler* handler)
{
    if (s_macAppKeyboardHandler == handler)
        s_macAppKeyboardHandler = nullptr;
}

KeyboardHandler* pellorKeyboardHandlerOfMacApp()
{
    return s_macAppKeyboardHandler;
}

} // namespace Pellor

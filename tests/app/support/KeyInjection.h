#pragma once
// Keys as the window system delivers them: spontaneous key events with native scan codes
// handed to Qt through its window-system interface, the way the X server's keys arrive,
// at a small window whose one focused widget records what reaches it.
#include "app/keyboard/KeyboardHandler.h"
#include "tests/app/support/WindowSystemKeys.h"

#include <qpa/qwindowsysteminterface.h>

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace apptest {

/** One key event that arrived at a widget. */
struct ArrivedKey
{
    QEvent::Type type;
    int key;
    QString text;
};

/** A focusable widget that keeps every key event it is given. */
class KeySinkWidget : public QWidget
{
public:
    KeySinkWidget() { setFocusPolicy(Qt::StrongFocus); }
    std::vector<ArrivedKey> arrived;

protected:
    void keyPressEvent(QKeyEvent* event) override { arrived.push_back({event->type(), event->key(), event->text()}); }
    void keyReleaseEvent(QKeyEvent* event) override { arrived.push_back({event->type(), event->key(), event->text()}); }
};

/** The last values of a key hook at each keyTriggered(). */
struct ReportedKey
{
    bool pressed;
    int key;
    int scanCode;
    bool autoRepeat;
    bool operator==(const ReportedKey& other) const
    {
        return pressed == other.pressed && key == other.key && scanCode == other.scanCode
            && autoRepeat == other.autoRepeat;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ReportedKey& k)
{
    return out << "{" << (k.pressed ? "press" : "release") << ", key 0x" << std::hex << k.key << std::dec << ", scan "
               << k.scanCode << ", repeat " << k.autoRepeat << "}";
}

/** Everything a key hook reports while it lives. */
class HookRecorder
{
public:
    explicit HookRecorder(Pellor::KeyboardHandler* hook)
        : m_hook(hook)
    {
        QObject::connect(hook, &Pellor::KeyboardHandler::keyTriggered, &m_context, [this] {
            keys.push_back({m_hook->pressed(), m_hook->key(), m_hook->scanCode(), m_hook->autoRepeat()});
        });
        QObject::connect(hook, &Pellor::KeyboardHandler::capsLockTriggered, &m_context, [this] { ++capsLocks; });
    }
    std::vector<ReportedKey> keys;
    int capsLocks = 0;

private:
    Pellor::KeyboardHandler* m_hook;
    QObject m_context;
};

/** A shown, active window holding a focused KeySinkWidget, and keys for it. */
class KeyWindow
{
public:
    KeyWindow()
    {
        m_window.setWindowTitle(QStringLiteral("keys"));
        auto* layout = new QVBoxLayout(&m_window);
        layout->addWidget(sink);
        m_window.resize(200, 100);
        m_window.show();
        activate();
        sink->setFocus();
    }

    /** Makes the window the active one, as a click on it would. */
    void activate() { EXPECT_TRUE(activateAsClicked(&m_window)); }

    /** One key event from the window system, delivered before this returns. */
    void send(QEvent::Type type, int key, unsigned nativeScanCode, const QString& text = QString(),
              bool autoRepeat = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        sendWindowSystemKey(m_window.windowHandle(), type, key, nativeScanCode, text, modifiers, autoRepeat);
    }
    void press(int key, unsigned nativeScanCode, const QString& text = QString(), bool autoRepeat = false)
    {
        send(QEvent::KeyPress, key, nativeScanCode, text, autoRepeat);
    }
    void release(int key, unsigned nativeScanCode, const QString& text = QString())
    {
        send(QEvent::KeyRelease, key, nativeScanCode, text);
    }
    /** Press and release. */
    void type(int key, unsigned nativeScanCode, const QString& text = QString())
    {
        press(key, nativeScanCode, text);
        release(key, nativeScanCode, text);
    }

    /** The application loses the focus to another application. */
    static void deactivateApplication()
    {
        QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(
            Qt::ApplicationInactive);
    }

    QWidget* window() { return &m_window; }

    KeySinkWidget* sink = new KeySinkWidget;

private:
    QWidget m_window;
};

} // namespace apptest

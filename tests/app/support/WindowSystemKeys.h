#pragma once
// Keys as the window system hands them to a window: spontaneous key events with native scan
// codes given to Qt through its window-system interface (a private header of Qt Gui), the way
// the X server's keys arrive, at a window made active as a click on it makes it.
#include "tests/app/support/XKeyCodes.h"
#include "tests/common/ProcessEventsUntil.h"

#include <qpa/qwindowsysteminterface.h>

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace apptest {

/** Makes the window the active one and the application the active application, as a click on
    the window would; whether the window became active within patienceMs. */
inline bool activateAsClicked(QWidget* window, int patienceMs = 60000)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    const bool active = testsupport::processEventsUntil([window] { return window->isActiveWindow(); }, patienceMs);
    QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(
        Qt::ApplicationActive);
    return active;
}

/** One key event from the window system to the window, delivered before this returns. */
inline void sendWindowSystemKey(QWindow* window, QEvent::Type type, int key, unsigned nativeScanCode,
                                const QString& text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                                bool autoRepeat = false)
{
    QWindowSystemInterface::handleExtendedKeyEvent(window, type, key, modifiers, nativeScanCode, 0, 0, text,
                                                   autoRepeat);
    QWindowSystemInterface::flushWindowSystemEvents();
}

/** One key event from the window system to the widget's window, and what it set off handled. */
inline void keyOn(QWidget* window, QEvent::Type type, int key, unsigned nativeScanCode, const QString& text = QString(),
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendWindowSystemKey(window->windowHandle(), type, key, nativeScanCode, text, modifiers);
    QCoreApplication::processEvents();
}

/** A key typed (pressed and let go) on the widget's window, each event handled before the next. */
inline void typeKeyOn(QWidget* window, int key, unsigned nativeScanCode, const QString& text = QString(),
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    keyOn(window, QEvent::KeyPress, key, nativeScanCode, text, modifiers);
    keyOn(window, QEvent::KeyRelease, key, nativeScanCode, text, modifiers);
}

} // namespace apptest

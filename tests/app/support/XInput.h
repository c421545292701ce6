#pragma once
// A user's hands on the X server itself (XTest): keys go to the window that has the server's
// input focus and clicks to the window under the pointer, as a keyboard's and a mouse's do,
// and Qt reads them from its connection as it reads a user's. Each call returns once the
// program has received what was sent.
#include "tests/app/support/XKeyCodes.h"
#include "tests/common/ProcessEventsUntil.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// Xlib's macros that name Qt's own enumerators and types.
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef None
#undef Bool
#undef Status
#undef Expose
#undef Unsorted
#undef CursorShape
#undef FontChange

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QWindow>

#include <gtest/gtest.h>

namespace apptest {

class XInput
{
public:
    XInput()
        : m_display(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        if (m_display != nullptr && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installEventFilter(&m_arrivals);
    }
    ~XInput()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    /** Whether the X server could be reached and fakes input. */
    bool usable() const { return m_display != nullptr; }

    void press(unsigned keycode) { key(keycode, true); }
    void release(unsigned keycode) { key(keycode, false); }
    /** Press and let go. */
    void type(unsigned keycode)
    {
        press(keycode);
        release(keycode);
    }
    /** The key typed with modifier held (an X keycode of Shift, Control or Alt). */
    void typeWith(unsigned modifier, unsigned keycode)
    {
        press(modifier);
        type(keycode);
        release(modifier);
    }

    /** A left click at a point of the screen. */
    void click(const QPoint& global)
    {
        if (!usable())
            return;
        XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
        XSync(m_display, 0);
        for (const bool down : {true, false}) {
            const int before = m_arrivals.buttons;
            XTestFakeButtonEvent(m_display, 1, down ? 1 : 0, CurrentTime);
            XSync(m_display, 0);
            EXPECT_TRUE(testsupport::processEventsUntil([&] { return m_arrivals.buttons > before; }))
                << "the program never received the click at " << global.x() << "," << global.y();
        }
    }

private:
    void key(unsigned keycode, bool down)
    {
        if (!usable())
            return;
        const int before = m_arrivals.keys;
        XTestFakeKeyEvent(m_display, keycode, down ? 1 : 0, CurrentTime);
        XSync(m_display, 0);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return m_arrivals.keys > before; }))
            << "the program never received key " << keycode << (down ? " down" : " up");
    }

    /** Counts what the window system hands to the program's windows; sees it first, before
        any key hook (the filter installed last runs first). */
    struct Arrivals : QObject
    {
        int keys = 0;
        int buttons = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->spontaneous() && watched->isWindowType()) {
                const QEvent::Type type = event->type();
                if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
                    ++keys;
                else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)
                    ++buttons;
            }
            return false;
        }
    };

    Display* m_display = nullptr;
    Arrivals m_arrivals;
};

} // namespace apptest

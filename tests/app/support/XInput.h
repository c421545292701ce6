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

#include <functional>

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
        press(global);
        release();
    }
    /** A left click held down until heldLongEnough() holds, as a hand lets go only after the
        program has done what the press alone sets off. */
    void click(const QPoint& global, const std::function<bool()>& heldLongEnough)
    {
        press(global);
        EXPECT_TRUE(testsupport::processEventsUntil(heldLongEnough)) << "the press alone never did its part";
        release();
    }
    /** A left drag from a point of the screen: pressed there and held until heldLongEnough()
        holds, then the mouse moved by step, steps times, and let go. */
    void drag(const QPoint& from, const QPoint& step, int steps, const std::function<bool()>& heldLongEnough)
    {
        press(from);
        EXPECT_TRUE(testsupport::processEventsUntil(heldLongEnough)) << "the press alone never did its part";
        // Every other step a pixel longer: a control that holds the pointer warps it back after
        // each move, and a move that ends where the last one did reaches the program as none.
        const QPoint longer(step.x() > 0 ? 1 : step.x() < 0 ? -1 : 0, step.y() > 0 ? 1 : step.y() < 0 ? -1 : 0);
        for (int i = 0; i < steps; ++i) {
            const QPoint by = i % 2 == 0 ? step : step + longer;
            moveBy(by.x(), by.y());
        }
        release();
    }

    /** The pointer to a point of the screen and the left button down there. */
    void press(const QPoint& global)
    {
        if (!usable())
            return;
        XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
        XSync(m_display, 0);
        button(true);
    }
    /** The left button up wherever the pointer is. */
    void release() { button(false); }
    /** The mouse moved by (dx, dy), as a hand moves it: from wherever the pointer is. */
    void moveBy(int dx, int dy)
    {
        if (!usable())
            return;
        const int before = m_arrivals.moves;
        XTestFakeRelativeMotionEvent(m_display, dx, dy, CurrentTime);
        XSync(m_display, 0);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return m_arrivals.moves > before; }))
            << "the program never received the mouse's move by " << dx << "," << dy;
    }

private:
    void button(bool down)
    {
        if (!usable())
            return;
        const int before = m_arrivals.buttons;
        XTestFakeButtonEvent(m_display, 1, down ? 1 : 0, CurrentTime);
        XSync(m_display, 0);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return m_arrivals.buttons > before; }))
            << "the program never received the button " << (down ? "down" : "up");
    }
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
        int moves = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->spontaneous() && watched->isWindowType()) {
                const QEvent::Type type = event->type();
                if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
                    ++keys;
                else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)
                    ++buttons;
                else if (type == QEvent::MouseMove)
                    ++moves;
            }
            return false;
        }
    };

    Display* m_display = nullptr;
    Arrivals m_arrivals;
};

} // namespace apptest

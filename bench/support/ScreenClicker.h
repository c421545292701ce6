#pragma once
// A user's mouse at the X server, and an eye on the screen: how long a click takes to show.
#include <memory>
#include <vector>

namespace benchsupport {

/**
    Moves the X server's pointer and presses its left button as a real mouse would (XTest),
    then watches an area of the screen (its pixels read back from the server) until it looks
    different: what the user sees, whatever the program does in between. Its own connection
    to the server (DISPLAY), used by one thread at a time.
*/
class ScreenClicker
{
public:
    ScreenClicker();
    ~ScreenClicker();
    ScreenClicker(const ScreenClicker&) = delete;
    ScreenClicker& operator=(const ScreenClicker&) = delete;

    /** Whether the server could be reached and has the XTest extension. */
    bool isOpen() const;

    /** Puts the pointer at (x, y) on the screen. */
    void moveTo(int x, int y);

    /**
        Presses (press true) or releases the left button, and waits until the screen's
        rectangle (x, y, width, height) looks different from just before: the milliseconds
        from the button's event reaching the server to the change read back; negative when
        nothing changed within timeoutMs.
    */
    double buttonAndWaitForChange(bool press, int x, int y, int width, int height, int timeoutMs);

    /** The screen's rectangle as 32-bit pixels (0xffRRGGBB), row after row; empty when it
        cannot be read. */
    std::vector<unsigned> grab(int x, int y, int width, int height);

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace benchsupport

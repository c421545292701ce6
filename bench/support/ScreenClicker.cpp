/*
 * Injects pointer motion and left-button events through XTest and reads the root window back to
 * see when the picture changes. Each public operation goes through one display connection, opened
 * in the constructor and closed in the destructor; a null display marks the object as unusable,
 * and the operations then return early. Timing relies on the order of snapshot, event, sync and
 * clock start.
 */
#include "bench/support/ScreenClicker.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace benchsupport {

struct ScreenClicker::Connection
{
    Display* display = nullptr;

    /** The rectangle's pixels as the server holds them; empty when they cannot be read. */
    std::vector<char> read(int x, int y, int width, int height) const
    {
        XImage* image =
            XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        // Whole rows are kept, padding included, since the bytes are only compared with another
        // read of the same size, never interpreted as colours.
        std::vector<char> pixels(size_t(image->bytes_per_line) * size_t(height));
        std::memcpy(pixels.data(), image->data, pixels.size());
        XDestroyImage(image);
        return pixels;
    }
};

ScreenClicker::ScreenClicker()
    : m_connection(std::make_unique<Connection>())
{
    m_connection->display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // A server without XTest is treated like no server: closing and nulling here leaves isOpen() a
    // single test.
    if (m_connection->display != nullptr
        && !XTestQueryExtension(m_connection->display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_connection->display);
        m_connection->display = nullptr;
    }
}

ScreenClicker::~ScreenClicker()
{
    if (m_connection->display != nullptr)
        XCloseDisplay(m_connection->display);
}

bool ScreenClicker::isOpen() const
{
    return m_connection->display != nullptr;
}

void ScreenClicker::moveTo(int x, int y)
{
    if (!isOpen())
        return;
    // Screen -1 means the screen the pointer is already on.
    XTestFakeMotionEvent(m_connection->display, -1, x, y, CurrentTime);
    XSync(m_connection->display, False);
}

double ScreenClicker::buttonAndWaitForChange(bool press, int x, int y, int width, int height, int timeoutMs)
{
    if (!isOpen())
        return -1.0;
    using Clock = std::chrono::steady_clock;
    // Taken before the event is sent, or a fast repaint would already be in the reference picture
    // and never count as a change.
    const std::vector<char> before = m_connection->read(x, y, width, height);
    XTestFakeButtonEvent(m_connection->display, 1, press ? True : False, CurrentTime);
    // Once the server has the event: from here on it is the program's.
    XSync(m_connection->display, False);
    const Clock::time_point sent = Clock::now();
    const Clock::time_point deadline = sent + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (m_connection->read(x, y, width, height) != before)
            return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        // The pause between polls, plus the time of a read, bounds how finely the delay is
        // resolved.
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return -1.0;
}

std::vector<unsigned> ScreenClicker::grab(int x, int y, int width, int height)
{
    if (!isOpen())
        return {};
    XImage* image = XGetImage(m_connection->display, DefaultRootWindow(m_connection->display), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<unsigned> pixels;
    pixels.reserve(size_t(width) * size_t(height));
    // XGetPixel copes with the image's depth and byte order, which raw bytes would not; the top
    // byte is then forced to opaque.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back(unsigned(XGetPixel(image, column, row)) | 0xff000000u);
    XDestroyImage(image);
    return pixels;
}

} // namespace benchsupport

// Writes a window of an X server as a PNG once it has come up and settled:
//   zorvane-screengrab <output.png> [<window title> [<seconds to wait>]]
// The title defaults to the program's ("Zorvane"), the wait to 120 s. A window that
// keeps changing (a running meter) is written as it is after ten seconds of watching.
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QThread>

#include <cstdio>
#include <cstring>

// Xlib's macros (None, Bool, Status) would clash with Qt's headers: included last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kPollMs = 250;
constexpr qint64 kSettledMs = 1500;
constexpr qint64 kWatchMs = 10000;

/** The viewable top-level window with exactly that title, or 0. */
Window findWindow(Display* display, const QByteArray& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    // The topmost first: the list runs from the bottom of the stack.
    for (unsigned int i = count; i-- > 0 && found == 0;) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

/** The window's pixels; a null image when the window went away. */
QImage grab(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return QImage();
    XImage* pixels =
        XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return QImage();
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    const int redShift = maskShift(pixels->red_mask);
    const int greenShift = maskShift(pixels->green_mask);
    const int blueShift = maskShift(pixels->blue_mask);
    for (int y = 0; y < attributes.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(pixels, x, y);
            line[x] = qRgb(int((pixel & pixels->red_mask) >> redShift), int((pixel & pixels->green_mask) >> greenShift),
                           int((pixel & pixels->blue_mask) >> blueShift));
        }
    }
    XDestroyImage(pixels);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: zorvane-screengrab <output.png> [<window title> [<seconds to wait>]]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QByteArray title = argc > 2 ? QByteArray(argv[2]) : QByteArray("Zorvane");
    const qint64 waitMs = argc > 3 ? qint64(std::atof(argv[3]) * 1000.0) : 120000;

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "zorvane-screengrab: no X display\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    QImage last;
    qint64 lastChange = 0;
    qint64 firstSeen = -1;
    int result = 1;
    while (clock.elapsed() < waitMs) {
        const Window window = findWindow(display, title);
        const QImage image = window != 0 ? grab(display, window) : QImage();
        if (!image.isNull()) {
            if (firstSeen < 0)
                firstSeen = clock.elapsed();
            if (image != last) {
                last = image;
                lastChange = clock.elapsed();
            }
            const bool settled = clock.elapsed() - lastChange >= kSettledMs;
            if (settled || clock.elapsed() - firstSeen >= kWatchMs) {
                result = last.save(output, "PNG") ? 0 : 1;
                if (result != 0)
                    std::fprintf(stderr, "zorvane-screengrab: cannot write %s\n", argv[1]);
                break;
            }
        }
        QThread::msleep(kPollMs);
    }
    if (firstSeen < 0)
        std::fprintf(stderr, "zorvane-screengrab: no window \"%s\" came up\n", title.constData());
    XCloseDisplay(display);
    return result;
}

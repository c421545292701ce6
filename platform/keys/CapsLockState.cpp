#include "platform/keys/VirtualKeys.h"

#include <dlfcn.h>

#include <atomic>

namespace {

// The few X library entries needed, loaded at run time so that nothing links X: a
// program started without a display (tests, a console) never needs the library.
using XDisplay = void;
using OpenDisplayFn = XDisplay* (*)(const char*);
using CloseDisplayFn = int (*)(XDisplay*);
using InternAtomFn = unsigned long (*)(XDisplay*, const char*, int);
using GetNamedIndicatorFn = int (*)(XDisplay*, unsigned long, int*, int*, void*, int*);
using SetDetectableAutoRepeatFn = int (*)(XDisplay*, int, int*);

struct XKeyboardLibrary
{
    OpenDisplayFn openDisplay = nullptr;
    CloseDisplayFn closeDisplay = nullptr;
    InternAtomFn internAtom = nullptr;
    GetNamedIndicatorFn getNamedIndicator = nullptr;
    SetDetectableAutoRepeatFn setDetectableAutoRepeat = nullptr;

    bool isComplete() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr
            && getNamedIndicator != nullptr;
    }
};

XKeyboardLibrary loadXKeyboardLibrary()
{
    XKeyboardLibrary library;
    // Never closed: the process may hold the library already (Qt's X platform) and a
    // second load costs nothing.
    void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return library;
    library.openDisplay = reinterpret_cast<OpenDisplayFn>(dlsym(handle, "XOpenDisplay"));
    library.closeDisplay = reinterpret_cast<CloseDisplayFn>(dlsym(handle, "XCloseDisplay"));
    library.internAtom = reinterpret_cast<InternAtomFn>(dlsym(handle, "XInternAtom"));
    library.getNamedIndicator = reinterpret_cast<GetNamedIndicatorFn>(dlsym(handle, "XkbGetNamedIndicator"));
    library.setDetectableAutoRepeat =
        reinterpret_cast<SetDetectableAutoRepeatFn>(dlsym(handle, "XkbSetDetectableAutoRepeat"));
    return library;
}

const XKeyboardLibrary& xKeyboardLibrary()
{
    static const XKeyboardLibrary library = loadXKeyboardLibrary();
    return library;
}

bool capsLockIndicatorOfX()
{
    const XKeyboardLibrary& x = xKeyboardLibrary();
    if (!x.isComplete())
        return false;
    // A connection of our own for one question: Caps Lock changes seldom, and Qt's own
    // connection (if any) is not ours to use from here.
    XDisplay* display = x.openDisplay(nullptr);
    if (display == nullptr)
        return false;
    bool on = false;
    const unsigned long name = x.internAtom(display, "Caps Lock", 1);
    if (name != 0) {
        int index = -1;
        int state = 0;
        int real = 0;
        if (x.getNamedIndicator(display, name, &index, &state, nullptr, &real) != 0)
            on = state != 0;
    }
    x.closeDisplay(display);
    return on;
}

// -1: ask the X server; 0 or 1: the tests' answer.
std::atomic<int> s_capsLockOverride {-1};

} // namespace

namespace platformkeys {

bool capsLockIsOn()
{
    const int overridden = s_capsLockOverride.load(std::memory_order_acquire);
    if (overridden >= 0)
        return overridden != 0;
    return capsLockIndicatorOfX();
}

void overrideCapsLock(bool on)
{
    s_capsLockOverride.store(on ? 1 : 0, std::memory_order_release);
}

void clearCapsLockOverride()
{
    s_capsLockOverride.store(-1, std::memory_order_release);
}

bool requestRepeatsAsPresses(void* xDisplay)
{
    const XKeyboardLibrary& x = xKeyboardLibrary();
    if (xDisplay == nullptr || x.setDetectableAutoRepeat == nullptr)
        return false;
    int supported = 0;
    return x.setDetectableAutoRepeat(xDisplay, 1, &supported) != 0 && supported != 0;
}

} // namespace platformkeys

#include "platform/keys/VirtualKeys.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// The X library's keyboard entries, loaded at run time as for Caps Lock: nothing links X,
// and no X header's macros meet the other sources of the library.
using LabelDisplay = void;
using LabelKeySym = unsigned long;
/** The X keyboard extension's state record (XkbStateRec), of which the group is read. */
struct LabelKeyboardState
{
    unsigned char group;
    unsigned char lockedGroup;
    unsigned short baseGroup;
    unsigned short latchedGroup;
    unsigned char mods;
    unsigned char baseMods;
    unsigned char latchedMods;
    unsigned char lockedMods;
    unsigned char compatState;
    unsigned char grabMods;
    unsigned char compatGrabMods;
    unsigned char lookupMods;
    unsigned char compatLookupMods;
    unsigned short pointerButtons;
};
constexpr unsigned int kCoreKeyboard = 0x0100; // XkbUseCoreKbd
constexpr int kSuccess = 0;
using OpenLabelDisplayFn = LabelDisplay* (*)(const char*);
using CloseLabelDisplayFn = int (*)(LabelDisplay*);
using GetKeyboardStateFn = int (*)(LabelDisplay*, unsigned int, LabelKeyboardState*);
using GetKeyboardMappingFn = LabelKeySym* (*)(LabelDisplay*, unsigned char, int, int*);
using FreeFn = int (*)(void*);
// libxkbcommon's table of what each keysym types, where the X library has none to offer.
using KeysymToUtf32Fn = uint32_t (*)(uint32_t);

struct KeyLabelLibrary
{
    OpenLabelDisplayFn openDisplay = nullptr;
    CloseLabelDisplayFn closeDisplay = nullptr;
    GetKeyboardStateFn getState = nullptr;
    GetKeyboardMappingFn getKeyboardMapping = nullptr;
    FreeFn free = nullptr;
    KeysymToUtf32Fn keysymToUtf32 = nullptr;

    bool isComplete() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && getState != nullptr && getKeyboardMapping != nullptr
            && free != nullptr;
    }
};

KeyLabelLibrary loadKeyLabelLibrary()
{
    KeyLabelLibrary library;
    if (void* x = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {
        library.openDisplay = reinterpret_cast<OpenLabelDisplayFn>(dlsym(x, "XOpenDisplay"));
        library.closeDisplay = reinterpret_cast<CloseLabelDisplayFn>(dlsym(x, "XCloseDisplay"));
        library.getState = reinterpret_cast<GetKeyboardStateFn>(dlsym(x, "XkbGetState"));
        library.getKeyboardMapping = reinterpret_cast<GetKeyboardMappingFn>(dlsym(x, "XGetKeyboardMapping"));
        library.free = reinterpret_cast<FreeFn>(dlsym(x, "XFree"));
    }
    if (void* xkb = dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL))
        library.keysymToUtf32 = reinterpret_cast<KeysymToUtf32Fn>(dlsym(xkb, "xkb_keysym_to_utf32"));
    return library;
}

const KeyLabelLibrary& keyLabelLibrary()
{
    static const KeyLabelLibrary library = loadKeyLabelLibrary();
    return library;
}

/** The character a keysym types, or 0. */
char32_t characterOfKeysym(LabelKeySym keysym)
{
    // Latin-1 keysyms are their characters; Unicode ones carry theirs above 0x1000000.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return char32_t(keysym);
    if (keysym >= 0x1000100 && keysym <= 0x110ffff)
        return char32_t(keysym - 0x1000000);
    const KeyLabelLibrary& library = keyLabelLibrary();
    return library.keysymToUtf32 != nullptr ? char32_t(library.keysymToUtf32(uint32_t(keysym))) : 0;
}

/** Whether the key at virtualKey types a character: the letters, digits and punctuation of
    the main block (the ones a US keyboard names by one character, and the ISO key). */
bool typesACharacter(int virtualKey)
{
    const char* name = platformkeys::virtualKeyName(virtualKey);
    return name != nullptr && (std::strlen(name) == 1 || std::strcmp(name, "<>") == 0);
}

} // namespace

namespace platformkeys {

char32_t virtualKeyCharacter(int virtualKey)
{
    if (!typesACharacter(virtualKey))
        return 0;
    const unsigned keycode = nativeScanCodeFromVirtualKey(virtualKey);
    const KeyLabelLibrary& x = keyLabelLibrary();
    if (keycode == 0 || keycode > 255 || !x.isComplete())
        return 0;
    // A connection of our own, kept: Qt's is not ours to use from here. Both questions go
    // to the server each time (nothing is cached on our side), so a layout changed since
    // the last one is answered as it is now.
    static std::mutex connectionMutex;
    static LabelDisplay* display = nullptr;
    const std::lock_guard<std::mutex> lock(connectionMutex);
    if (display == nullptr)
        display = x.openDisplay(nullptr);
    if (display == nullptr)
        return 0;
    LabelKeyboardState state {};
    const int group = x.getState(display, kCoreKeyboard, &state) == kSuccess ? state.group : 0;
    int perKeycode = 0;
    LabelKeySym* keysyms = x.getKeyboardMapping(display, static_cast<unsigned char>(keycode), 1, &perKeycode);
    if (keysyms == nullptr)
        return 0;
    // The core mapping's columns: the first two groups' two levels, then the rest.
    const int column = group == 1 ? 2 : 0;
    LabelKeySym keysym = column < perKeycode ? keysyms[column] : 0;
    if (keysym == 0 && perKeycode > 0)
        keysym = keysyms[0];
    x.free(keysyms);
    const char32_t character = keysym != 0 ? characterOfKeysym(keysym) : 0;
    // A dead key or a space types nothing a DJ can read on its own.
    return character > 0x20 && character != 0x7f ? character : 0;
}

} // namespace platformkeys

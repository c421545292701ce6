#pragma once
// Physical keys as the original platform numbers them, so that keyboard mappings stored
// there and here name the same keys. One table: what the key hook reports of a key, what a
// mapping file stores for it and what the program calls it.

namespace platformkeys {

/**
    The original platform's virtual key code of the physical key behind an xkb keycode
    (QKeyEvent::nativeScanCode() under xcb and Wayland: the evdev code plus 8), or -1 when
    that platform has no key there (an unknown code, 0, or a code above 255).

    The codes follow the position on the keyboard, not the character it types: the key
    right of Tab is the "Q" key (12) on every layout. Several keys may share one code: the
    Print, Scroll Lock and Pause positions are F13, F14 and F15, as on the original
    platform's extended keyboards, where Insert's place holds Help.
*/
int virtualKeyFromNativeScanCode(unsigned nativeScanCode);

/**
    The number a key's place is kept by in a keyboard mapping and compared by: its virtual key
    code, but for the key at code 0 ("A" on a US keyboard), which a mapping cannot keep as 0
    (an assignment's key 0 means no key): that place is kPlaceOfVirtualKeyZero, a code no
    key has. Below 0 (no key there) stays as it is.
*/
constexpr int kPlaceOfVirtualKeyZero = 128;
int placeOfVirtualKey(int virtualKey);

/** The virtual key code of a place as placeOfVirtualKey() gives it. */
int virtualKeyOfPlace(int place);

/**
    The xkb keycode of a key that gives this virtual key code (the lowest when several
    do), or 0 when none does; for synthetic key events.
*/
unsigned nativeScanCodeFromVirtualKey(int virtualKey);

/**
    The name of the key at a virtual key code as a US keyboard labels it ("Q", "1",
    "Num 1", "F5", "Left", "Space"), or null when no key of the table has that code.
    Names follow the position, as the codes do: the key right of Tab is "Q" on every
    layout.
*/
const char* virtualKeyName(int virtualKey);

/**
    The character the keyboard layout in use types on the key at a virtual key code without
    a modifier ('a' on the key right of Tab under AZERTY, '&' on its top-row 1), asked of
    the X server of the display named by DISPLAY at each call; 0 for the keys that type no
    character (Space, Return, arrows, the number pad, F keys), for a dead key, and without
    an X server. The X library is loaded when first needed.
*/
char32_t virtualKeyCharacter(int virtualKey);

/**
    Whether Caps Lock is on: the "Caps Lock" indicator of the X keyboard of the display
    named by DISPLAY, asked of the X server at each call. False without an X server, or
    when its keyboard has no such indicator. The X library is loaded when first needed, so
    programs without X run unchanged. Answers what overrideCapsLock() set, while set.
*/
bool capsLockIsOn();

/** Makes capsLockIsOn() answer on, for tests, until clearCapsLockOverride(). */
void overrideCapsLock(bool on);
void clearCapsLockOverride();

/**
    Asks the X server behind xDisplay (an Xlib Display, e.g. Qt's own) to send a held key's
    repeats as presses alone instead of release and press pairs, which reach a key hook as
    a let-go and a new press whenever the pair is not seen together. True when the server
    does so; false without the X library or a display.
*/
bool requestRepeatsAsPresses(void* xDisplay);

} // namespace platformkeys

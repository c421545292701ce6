/*
 * Checks the translation of native xkb keycodes to virtual key codes, of those codes to key names,
 * and from a virtual code back to a keycode. A table of sample keys pins exact values, sweeps over
 * whole ranges show that codes are neither lost nor doubled and that the two directions agree, and
 * a list of the keys on a standard keyboard ties each code to its name. The last test reads the
 * Caps Lock state with DISPLAY changed for the moment, and clears the override it sets before
 * going on.
 */
#include "platform/keys/VirtualKeys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdlib>
#include <set>
#include <string>

namespace KeysTest_cpp {

// xkb numbers keys from 8 up: the evdev code plus 8.
constexpr unsigned xkb(unsigned evdevCode)
{
    return evdevCode + 8;
}

struct KeyCase
{
    unsigned nativeScanCode;
    // -1 means that the keycode has no virtual key.
    int virtualKey;
    const char* what;
};

// The first rows give the keycode as a bare number, so a wrong offset in xkb() can't hide itself:
// KEY_1 is 2, hence 10, and KEY_Q is 16, hence 24. The last rows probe the limits: 255 is the
// highest keycode, 256 the first beyond it, and 0xffffffff would show a missing range check or a
// conversion to a negative index.
const KeyCase s_cases[] = {
    {10, 18, "digit 1 (raw keycode)"},
    {19, 29, "digit 0 (raw keycode)"},
    {24, 12, "Q position (raw keycode)"},
    {xkb(KEY_A), 0, "A"},
    {xkb(KEY_S), 1, "S"},
    {xkb(KEY_D), 2, "D"},
    {xkb(KEY_F), 3, "F"},
    {xkb(KEY_H), 4, "H"},
    {xkb(KEY_G), 5, "G"},
    {xkb(KEY_Z), 6, "Z"},
    {xkb(KEY_B), 11, "B"},
    {xkb(KEY_T), 17, "T"},
    {xkb(KEY_Y), 16, "Y"},
    {xkb(KEY_5), 23, "digit 5"},
    {xkb(KEY_6), 22, "digit 6"},
    {xkb(KEY_9), 25, "digit 9"},
    {xkb(KEY_ENTER), 36, "Return"},
    {xkb(KEY_TAB), 48, "Tab"},
    {xkb(KEY_SPACE), 49, "Space"},
    {xkb(KEY_BACKSPACE), 51, "backspace"},
    {xkb(KEY_ESC), 53, "Escape"},
    {xkb(KEY_LEFTMETA), 55, "left Meta"},
    {xkb(KEY_LEFTSHIFT), 56, "left Shift"},
    {xkb(KEY_LEFTALT), 58, "left Alt"},
    {xkb(KEY_LEFTCTRL), 59, "left Control"},
    {xkb(KEY_RIGHTCTRL), 62, "right Control"},
    {xkb(KEY_F1), 122, "F1"},
    {xkb(KEY_F2), 120, "F2"},
    {xkb(KEY_F5), 96, "F5"},
    {xkb(KEY_F12), 111, "F12"},
    {xkb(KEY_DELETE), 117, "forward delete"},
    {xkb(KEY_HOME), 115, "Home"},
    {xkb(KEY_PAGEDOWN), 121, "Page Down"},
    {xkb(KEY_LEFT), 123, "left arrow"},
    {xkb(KEY_UP), 126, "up arrow"},
    {xkb(KEY_KP0), 82, "keypad 0"},
    {xkb(KEY_KP7), 89, "keypad 7"},
    {xkb(KEY_KP8), 91, "keypad 8"},
    {xkb(KEY_KPENTER), 76, "keypad Enter"},
    {xkb(KEY_102ND), 10, "ISO key beside left Shift"},
    {0, -1, "zero"},
    {7, -1, "below the xkb range"},
    {xkb(KEY_RESERVED), -1, "evdev reserved"},
    {xkb(KEY_ZENKAKUHANKAKU), -1, "key the original platform lacks"},
    {xkb(KEY_POWER), -1, "power key"},
    {255, -1, "top of the xkb range"},
    {256, -1, "past the xkb range"},
    {0xffffffffu, -1, "far past the range"},
};

TEST(VirtualKeys, AnchorsAndUnknownCodes)
{
    for (const KeyCase& c : s_cases)
        EXPECT_EQ(platformkeys::virtualKeyFromNativeScanCode(c.nativeScanCode), c.virtualKey)
            << c.what << " (keycode " << c.nativeScanCode << ")";
}

// A row typed in wrong (shifted by one, a key left out) leaves a code of the main block
// unreached or reached twice.
TEST(VirtualKeys, MainBlockCodesEachReachedOnce)
{
    // A multiset keeps duplicates, so a code reached from two keycodes counts 2 where a plain set
    // would hide it.
    std::multiset<int> reached;
    for (unsigned code = 0; code < 256; ++code) {
        const int key = platformkeys::virtualKeyFromNativeScanCode(code);
        // Drops -1, the answer for keycodes without a key, and the codes above 53, where sharing
        // is allowed, as with 105 for both Print and F13.
        if (key >= 0 && key <= 53)
            reached.insert(key);
    }
    for (int key = 0; key <= 53; ++key) {
        if (key == 52) { // no key there
            EXPECT_EQ(reached.count(key), 0u);
        } else {
            EXPECT_EQ(reached.count(key), 1u) << "virtual key " << key;
        }
    }
}

struct NamedKey
{
    unsigned evdev;
    const char* name;
};

// A standard keyboard: letters, digits, the number pad, F1-F12, punctuation, arrows, Space, Tab.
const NamedKey s_standardKeys[] = {
    {KEY_A, "A"},
    {KEY_B, "B"},
    {KEY_C, "C"},
    {KEY_D, "D"},
    {KEY_E, "E"},
    {KEY_F, "F"},
    {KEY_G, "G"},
    {KEY_H, "H"},
    {KEY_I, "I"},
    {KEY_J, "J"},
    {KEY_K, "K"},
    {KEY_L, "L"},
    {KEY_M, "M"},
    {KEY_N, "N"},
    {KEY_O, "O"},
    {KEY_P, "P"},
    {KEY_Q, "Q"},
    {KEY_R, "R"},
    {KEY_S, "S"},
    {KEY_T, "T"},
    {KEY_U, "U"},
    {KEY_V, "V"},
    {KEY_W, "W"},
    {KEY_X, "X"},
    {KEY_Y, "Y"},
    {KEY_Z, "Z"},
    {KEY_1, "1"},
    {KEY_2, "2"},
    {KEY_3, "3"},
    {KEY_4, "4"},
    {KEY_5, "5"},
    {KEY_6, "6"},
    {KEY_7, "7"},
    {KEY_8, "8"},
    {KEY_9, "9"},
    {KEY_0, "0"},
    {KEY_KP0, "Num 0"},
    {KEY_KP1, "Num 1"},
    {KEY_KP2, "Num 2"},
    {KEY_KP3, "Num 3"},
    {KEY_KP4, "Num 4"},
    {KEY_KP5, "Num 5"},
    {KEY_KP6, "Num 6"},
    {KEY_KP7, "Num 7"},
    {KEY_KP8, "Num 8"},
    {KEY_KP9, "Num 9"},
    {KEY_KPDOT, "Num ."},
    {KEY_KPSLASH, "Num /"},
    {KEY_KPASTERISK, "Num *"},
    {KEY_KPMINUS, "Num -"},
    {KEY_KPPLUS, "Num +"},
    {KEY_KPENTER, "Enter"},
    {KEY_NUMLOCK, "Num Lock"},
    {KEY_F1, "F1"},
    {KEY_F2, "F2"},
    {KEY_F3, "F3"},
    {KEY_F4, "F4"},
    {KEY_F5, "F5"},
    {KEY_F6, "F6"},
    {KEY_F7, "F7"},
    {KEY_F8, "F8"},
    {KEY_F9, "F9"},
    {KEY_F10, "F10"},
    {KEY_F11, "F11"},
    {KEY_F12, "F12"},
    {KEY_MINUS, "-"},
    {KEY_EQUAL, "="},
    {KEY_LEFTBRACE, "["},
    {KEY_RIGHTBRACE, "]"},
    {KEY_SEMICOLON, ";"},
    {KEY_APOSTROPHE, "'"},
    {KEY_GRAVE, "`"},
    {KEY_BACKSLASH, "\\"},
    {KEY_COMMA, ","},
    {KEY_DOT, "."},
    {KEY_SLASH, "/"},
    {KEY_UP, "Up"},
    {KEY_DOWN, "Down"},
    {KEY_LEFT, "Left"},
    {KEY_RIGHT, "Right"},
    {KEY_SPACE, "Space"},
    {KEY_TAB, "Tab"},
    {KEY_ENTER, "Return"},
    {KEY_ESC, "Esc"},
    {KEY_BACKSPACE, "Backspace"},
    {KEY_INSERT, "Insert"},
    {KEY_DELETE, "Delete"},
    {KEY_HOME, "Home"},
    {KEY_END, "End"},
    {KEY_PAGEUP, "Page Up"},
    {KEY_PAGEDOWN, "Page Down"},
};

// One code per key, and the name of the key at that code is the key's own: what a mapping
// stores for a key reads back as that key.
TEST(VirtualKeys, EveryKeyOfAStandardKeyboardHasACodeOfItsOwnThatNamesIt)
{
    std::set<int> codes;
    for (const NamedKey& k : s_standardKeys) {
        SCOPED_TRACE(k.name);
        const int code = platformkeys::virtualKeyFromNativeScanCode(xkb(k.evdev));
        // Ends the test at the first key without a code, since the checks that follow would say
        // nothing about it.
        ASSERT_GE(code, 0);
        // insert() reports false in second when an earlier key already had this code. Two keys
        // sharing one could not be told apart once stored.
        EXPECT_TRUE(codes.insert(code).second) << "code " << code << " of another key too";
        const char* name = platformkeys::virtualKeyName(code);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, k.name);
    }
    // Places that share a code are named by the key a PC keyboard has there.
    EXPECT_STREQ(platformkeys::virtualKeyName(105), "Print");
    EXPECT_STREQ(platformkeys::virtualKeyName(114), "Insert");
    // Code 52 lies in the range but has no key; -1 and 128 are just outside 0 to 127. All three
    // give null, so a caller must check before using the name.
    EXPECT_EQ(platformkeys::virtualKeyName(52), nullptr);
    EXPECT_EQ(platformkeys::virtualKeyName(-1), nullptr);
    EXPECT_EQ(platformkeys::virtualKeyName(128), nullptr);
}

TEST(VirtualKeys, ReverseLookupGivesAKeyOfThatCode)
{
    for (int key = 0; key <= 127; ++key) {
        const unsigned code = platformkeys::nativeScanCodeFromVirtualKey(key);
        // 0 stands for "no keycode". It can't be confused with a real key, as keycode 0 itself
        // maps to -1.
        if (code != 0) {
            // Only this direction has to return to its start. From a keycode it need not: F13
            // gives 105, and 105 gives back the keycode of Print.
            EXPECT_EQ(platformkeys::virtualKeyFromNativeScanCode(code), key) << "virtual key " << key;
        }
    }
    EXPECT_EQ(platformkeys::nativeScanCodeFromVirtualKey(12), 24u);
    // Print and F13 share the code: the lower keycode wins.
    EXPECT_EQ(platformkeys::nativeScanCodeFromVirtualKey(105), xkb(KEY_SYSRQ));
    // A code without a key, a negative one and one far too large all give 0 instead of reading
    // outside a table.
    EXPECT_EQ(platformkeys::nativeScanCodeFromVirtualKey(52), 0u);
    EXPECT_EQ(platformkeys::nativeScanCodeFromVirtualKey(-1), 0u);
    EXPECT_EQ(platformkeys::nativeScanCodeFromVirtualKey(1000), 0u);
}

/** DISPLAY as a test sets it, restored afterwards. */
class DisplayVariable
{
public:
    explicit DisplayVariable(const char* value)
        : m_wasSet(std::getenv("DISPLAY") != nullptr)
        , m_saved(m_wasSet ? std::getenv("DISPLAY") : "")
    {
        // The old value has already been copied into m_saved, which matters because changing the
        // environment can invalidate the pointer getenv returned.
        if (value != nullptr)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~DisplayVariable()
    {
        // A variable that was set but empty is put back as empty, not removed, which is why
        // m_wasSet is kept apart from the text.
        if (m_wasSet)
            setenv("DISPLAY", m_saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    // Has to stay declared before m_saved: members are initialised in this order, and m_saved
    // reads the flag to avoid building a string from a null pointer.
    bool m_wasSet;
    std::string m_saved;
};

TEST(CapsLockState, WithoutAnXServerCapsLockReadsOffUnlessATestSaysOtherwise)
{
    struct Case
    {
        const char* what;
        const char* display;
    };
    // The two ways to have no X server: no display named at all, and one named where the
    // connection fails.
    const Case cases[] = {
        {"no DISPLAY", nullptr},
        {"a display nobody serves", ":4242"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one round of the loop, so DISPLAY is restored before the next case changes it.
        const DisplayVariable display(c.display);
        EXPECT_FALSE(platformkeys::capsLockIsOn());
        platformkeys::overrideCapsLock(true);
        EXPECT_TRUE(platformkeys::capsLockIsOn());
        platformkeys::overrideCapsLock(false);
        EXPECT_FALSE(platformkeys::capsLockIsOn());
        // Clearing goes back to the real state, which reads as off here. An override left in place
        // would still answer for the keyboard in later tests of the same process.
        platformkeys::clearCapsLockOverride();
        EXPECT_FALSE(platformkeys::capsLockIsOn());
    }
}

} // namespace KeysTest_cpp

#include "platform/keys/VirtualKeys.h"

#include <array>

namespace {

// The physical keys: evdev code (the xkb keycode is the evdev code + 8), the original
// platform's virtual key code, which stored mappings hold, and the key's name as a US
// keyboard labels it. Where keys share a virtual code, the one with the lowest keycode names
// it, as it is the one the reverse lookup gives.
struct KeyPair
{
    short evdev;
    short virtualKey;
    const char* name;
};

constexpr KeyPair s_keyPairs[] = {
    // Main block, row by row.
    {1, 53, "Esc"},
    {2, 18, "1"},
    {3, 19, "2"},
    {4, 20, "3"},
    {5, 21, "4"},
    {6, 23, "5"},
    {7, 22, "6"},
    {8, 26, "7"},
    {9, 28, "8"},
    {10, 25, "9"},
    {11, 29, "0"},
    {12, 27, "-"},
    {13, 24, "="},
    {14, 51, "Backspace"}, // "Delete" there
    {15, 48, "Tab"},
    {16, 12, "Q"},
    {17, 13, "W"},
    {18, 14, "E"},
    {19, 15, "R"},
    {20, 17, "T"},
    {21, 16, "Y"},
    {22, 32, "U"},
    {23, 34, "I"},
    {24, 31, "O"},
    {25, 35, "P"},
    {26, 33, "["},
    {27, 30, "]"},
    {28, 36, "Return"},
    {29, 59, "Ctrl"}, // left
    {30, 0, "A"},
    {31, 1, "S"},
    {32, 2, "D"},
    {33, 3, "F"},
    {34, 5, "G"},
    {35, 4, "H"},
    {36, 38, "J"},
    {37, 40, "K"},
    {38, 37, "L"},
    {39, 41, ";"},
    {40, 39, "'"},
    {41, 50, "`"},
    {42, 56, "Shift"}, // left
    {43, 42, "\\"},
    {44, 6, "Z"},
    {45, 7, "X"},
    {46, 8, "C"},
    {47, 9, "V"},
    {48, 11, "B"},
    {49, 45, "N"},
    {50, 46, "M"},
    {51, 43, ","},
    {52, 47, "."},
    {53, 44, "/"},
    {54, 60, "Shift"}, // right
    {56, 58, "Alt"},   // left; Option there
    {57, 49, "Space"},
    {58, 57, "Caps Lock"},
    {86, 10, "<>"},    // beside left Shift on ISO keyboards
    {97, 62, "Ctrl"},  // right
    {100, 61, "Alt"},  // right; Option there
    {125, 55, "Meta"}, // left; Command there
    {126, 54, "Meta"}, // right; Command there

    // Function keys.
    {59, 122, "F1"},
    {60, 120, "F2"},
    {61, 99, "F3"},
    {62, 118, "F4"},
    {63, 96, "F5"},
    {64, 97, "F6"},
    {65, 98, "F7"},
    {66, 100, "F8"},
    {67, 101, "F9"},
    {68, 109, "F10"},
    {87, 103, "F11"},
    {88, 111, "F12"},
    {183, 105, "F13"},
    {184, 107, "F14"},
    {185, 113, "F15"},
    {186, 106, "F16"},
    {187, 64, "F17"},
    {188, 79, "F18"},
    {189, 80, "F19"},
    {190, 90, "F20"},
    {99, 105, "Print"},       // F13's place
    {70, 107, "Scroll Lock"}, // F14's place
    {119, 113, "Pause"},      // F15's place

    // Navigation block.
    {110, 114, "Insert"}, // Help's place
    {138, 114, "Help"},
    {102, 115, "Home"},
    {104, 116, "Page Up"},
    {111, 117, "Delete"}, // forward delete
    {107, 119, "End"},
    {109, 121, "Page Down"},
    {105, 123, "Left"},
    {106, 124, "Right"},
    {108, 125, "Down"},
    {103, 126, "Up"},

    // Keypad.
    {69, 71, "Num Lock"}, // Clear's place
    {98, 75, "Num /"},
    {55, 67, "Num *"},
    {74, 78, "Num -"},
    {78, 69, "Num +"},
    {96, 76, "Enter"}, // keypad
    {83, 65, "Num ."},
    {117, 81, "Num ="},
    {82, 82, "Num 0"},
    {79, 83, "Num 1"},
    {80, 84, "Num 2"},
    {81, 85, "Num 3"},
    {75, 86, "Num 4"},
    {76, 87, "Num 5"},
    {77, 88, "Num 6"},
    {71, 89, "Num 7"},
    {72, 91, "Num 8"},
    {73, 92, "Num 9"},

    // Media keys.
    {113, 74, "Mute"},
    {114, 73, "Volume Down"},
    {115, 72, "Volume Up"},

    // Japanese keyboards.
    {124, 93, "Yen"},
    {89, 94, "Ro"}, // underscore
    {95, 95, "Num ,"},
    {94, 102, "Muhenkan"}, // Eisu's place
    {92, 104, "Henkan"},   // Kana's place
};

constexpr unsigned s_evdevOffset = 8;
constexpr unsigned s_keycodeCount = 256;

constexpr std::array<short, s_keycodeCount> makeTable()
{
    std::array<short, s_keycodeCount> table {};
    for (auto& entry : table)
        entry = -1;
    for (const KeyPair& pair : s_keyPairs)
        table[unsigned(pair.evdev) + s_evdevOffset] = pair.virtualKey;
    return table;
}

constexpr std::array<short, s_keycodeCount> s_virtualKeys = makeTable();

constexpr int s_virtualKeyCount = 128;

constexpr std::array<const char*, s_virtualKeyCount> makeNames()
{
    std::array<const char*, s_virtualKeyCount> names {};
    std::array<short, s_virtualKeyCount> namedBy {};
    for (const KeyPair& pair : s_keyPairs) {
        const auto at = std::size_t(pair.virtualKey);
        if (names[at] == nullptr || pair.evdev < namedBy[at]) {
            names[at] = pair.name;
            namedBy[at] = pair.evdev;
        }
    }
    return names;
}

constexpr std::array<const char*, s_virtualKeyCount> s_names = makeNames();

} // namespace

namespace platformkeys {

int virtualKeyFromNativeScanCode(unsigned nativeScanCode)
{
    return nativeScanCode < s_keycodeCount ? s_virtualKeys[nativeScanCode] : -1;
}

int placeOfVirtualKey(int virtualKey)
{
    return virtualKey == 0 ? kPlaceOfVirtualKeyZero : virtualKey;
}

int virtualKeyOfPlace(int place)
{
    return place == kPlaceOfVirtualKeyZero ? 0 : place;
}

unsigned nativeScanCodeFromVirtualKey(int virtualKey)
{
    if (virtualKey < 0)
        return 0;
    for (unsigned code = 0; code < s_keycodeCount; ++code) {
        if (s_virtualKeys[code] == virtualKey)
            return code;
    }
    return 0;
}

const char* virtualKeyName(int virtualKey)
{
    return virtualKey >= 0 && virtualKey < s_virtualKeyCount ? s_names[std::size_t(virtualKey)] : nullptr;
}

} // namespace platformkeys

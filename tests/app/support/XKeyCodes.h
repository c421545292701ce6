#pragma once
// The keys the tests press, by the X keycode (evdev + 8) of their place on the keyboard, which
// both the X server's own keys (XTest) and Qt's window-system interface carry as the native
// scan code, whatever the layout prints on them.

namespace apptest::xkeys {

constexpr unsigned kEscape = 9;
constexpr unsigned kDigit1 = 10;
constexpr unsigned kDigit2 = 11;
constexpr unsigned kDigit3 = 12;
constexpr unsigned kBackspace = 22;
constexpr unsigned kQ = 24;
constexpr unsigned kW = 25;
constexpr unsigned kE = 26;
constexpr unsigned kT = 28;
constexpr unsigned kI = 31;
constexpr unsigned kO = 32;
constexpr unsigned kReturn = 36;
constexpr unsigned kLeftControl = 37;
constexpr unsigned kA = 38;
constexpr unsigned kS = 39;
constexpr unsigned kG = 42;
constexpr unsigned kJ = 44;
constexpr unsigned kK = 45;
constexpr unsigned kLeftShift = 50;
constexpr unsigned kZ = 52;
constexpr unsigned kX = 53;
constexpr unsigned kC = 54;
constexpr unsigned kV = 55;
constexpr unsigned kN = 57;
constexpr unsigned kSlash = 61;
constexpr unsigned kLeftAlt = 64;
constexpr unsigned kSpace = 65;
constexpr unsigned kCapsLock = 66;
constexpr unsigned kF5 = 71;
constexpr unsigned kPrint = 107;
constexpr unsigned kUp = 111;
constexpr unsigned kDown = 116;
constexpr unsigned kLeftMeta = 133;

} // namespace apptest::xkeys

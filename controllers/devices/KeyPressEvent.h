#pragma once
#include <cstdint>

class QKeyEvent;

/**
    One key press or release as the controller layer reads it: five 32-bit
    integers, in this order.

    The scan code names the physical key in the original platform's virtual
    key numbering (platform/keys), so that keyboard mappings made there name
    the same keys here; -1 when that platform has no key at that place.
*/
struct KeyPressEvent
{
    /** QEvent::KeyPress (6) or QEvent::KeyRelease (7). */
    static constexpr std::int32_t Press = 6;
    static constexpr std::int32_t Release = 7;

    std::int32_t type = 0;
    /** Qt::Key code. */
    std::int32_t key = 0;
    std::int32_t scanCode = -1;
    /** Always 0; nothing reads it. */
    std::int32_t reserved = 0;
    /** 1 for an automatic repeat of a held key, else 0. */
    std::int32_t autoRepeat = 0;

    /** The event's type, key(), the virtual key of nativeScanCode(), 0 and
        isAutoRepeat() as 0 or 1. */
    static KeyPressEvent fromQKeyEvent(const QKeyEvent& event);
};

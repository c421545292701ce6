/*
 * Fills a notification record's fixed payload and measures raw MIDI messages for it. Text that is
 * too long is shortened, while an oversized array is refused. A null argument succeeds with
 * hasPayload false, which keeps it distinct from an empty one.
 */
#include "engine/core/DeferredNotification.h"

#include <cstring>

bool DeferredNotification::setText(const char* text)
{
    if (text == nullptr) {
        hasPayload = false;
        payloadSize = 0;
        return true;
    }
    // strnlen: the text may be far longer than what is kept.
    return setText(text, ::strnlen(text, payloadCapacity));
}

bool DeferredNotification::setText(const char* text, std::size_t size)
{
    if (text == nullptr) {
        hasPayload = false;
        payloadSize = 0;
        return true;
    }
    // One byte stays free for the terminating zero, so at most 255 are kept. If a three-byte
    // character starts at 254, text[255] is a continuation byte and size drops to 254, leaving the
    // character out whole.
    if (size > payloadCapacity - 1) {
        size = payloadCapacity - 1;
        // Back off continuation bytes so a multi-byte character is not split.
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
            --size;
    }
    std::memcpy(payload, text, size);
    payload[size] = 0;
    payloadSize = std::uint32_t(size);
    hasPayload = true;
    return true;
}

bool DeferredNotification::setBytes(const void* data, std::size_t size)
{
    if (data == nullptr) {
        hasPayload = false;
        payloadSize = 0;
        return true;
    }
    if (size > payloadCapacity)
        return false;
    if (size > 0)
        std::memcpy(payload, data, size);
    payloadSize = std::uint32_t(size);
    hasPayload = true;
    return true;
}

std::size_t midiMessageLength(const unsigned char* bytes)
{
    if (bytes == nullptr)
        return 0;
    const unsigned char status = bytes[0];
    if (status == 0xF0) {
        for (std::size_t i = 1; i < DeferredNotification::payloadCapacity; ++i)
            if (bytes[i] == 0xF7)
                return i + 1;
        // 257 exceeds the capacity, so setBytes() refuses the unterminated message.
        return DeferredNotification::payloadCapacity + 1;
    }
    if (status < 0x80)
        return 1;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2)
        return 3;
    // Statuses below 0xC0 have already returned, so the first test matches only 0xC0 to 0xDF.
    if (status < 0xE0 || status == 0xF1 || status == 0xF3)
        return 2;
    return 1;
}

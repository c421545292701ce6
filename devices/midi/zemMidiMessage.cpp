/*
 * Holds a MIDI message's bytes in a buffer that starts inside the object and moves to the heap
 * once more than 16 bytes are needed. m_data points at the buffer in use, and comparing it with
 * m_inline tells whether there is heap memory to free. The factories build messages with a time
 * stamp of 0, and the queries read the bytes back through status() and byteAt(). Pointers taken
 * from data() or sysExData() hold only until the message next changes.
 */
#include "devices/midi/zemMidiMessage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

/** The value truncated toward zero as a 32-bit integer; 0 where that is undefined. */
int32_t truncated(double value)
{
    // The limits lie one outside the integer range because truncation brings fractions back in:
    // 2147483647.9 still gives 2147483647. NaN and infinities give 0.
    if (!std::isfinite(value) || value <= double(std::numeric_limits<int32_t>::min()) - 1.0
        || value >= double(std::numeric_limits<int32_t>::max()) + 1.0)
        return 0;
    return int32_t(value);
}

} // namespace

// clang-format off: sixteen status bytes a line
const signed char zemMidiMessage::messageLengths[128] = {
    // 0x80 to 0xBF
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    // 0xC0 to 0xDF
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    2,
    // 0xE0 to 0xEF
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    // 0xF0 to 0xFF
    1,
    2,
    3,
    2,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
};
// clang-format on

zemMidiMessage::zemMidiMessage(double timestamp)
    : m_data(m_inline)
    , m_timestamp(timestamp)
{
}

zemMidiMessage::zemMidiMessage(const unsigned char* bytes, unsigned int length, double timestamp)
    : m_data(m_inline)
    , m_timestamp(timestamp)
{
    assign(bytes, length);
}

zemMidiMessage::zemMidiMessage(unsigned char byte0, double timestamp)
    : m_data(m_inline)
    , m_size(1)
    , m_timestamp(timestamp)
{
    m_inline[0] = byte0;
}

zemMidiMessage::zemMidiMessage(unsigned char byte0, unsigned char byte1, double timestamp)
    : m_data(m_inline)
    , m_size(2)
    , m_timestamp(timestamp)
{
    m_inline[0] = byte0;
    m_inline[1] = byte1;
}

zemMidiMessage::zemMidiMessage(unsigned char byte0, unsigned char byte1, unsigned char byte2, double timestamp)
    : m_data(m_inline)
    , m_size(3)
    , m_timestamp(timestamp)
{
    m_inline[0] = byte0;
    m_inline[1] = byte1;
    m_inline[2] = byte2;
}

zemMidiMessage::zemMidiMessage(const zemMidiMessage& other)
    : m_data(m_inline)
    , m_timestamp(other.m_timestamp)
{
    // Only the bytes in use are copied, so a short message with a large heap buffer gets an inline
    // copy.
    assign(other.m_data, other.m_size);
}

zemMidiMessage::zemMidiMessage(zemMidiMessage&& other) noexcept
    : m_data(m_inline)
{
    // m_data must already point at m_inline here, or takeFrom() would free an uninitialised
    // pointer.
    takeFrom(other);
}

zemMidiMessage& zemMidiMessage::operator=(const zemMidiMessage& other)
{
    if (this != &other) {
        assign(other.m_data, other.m_size);
        m_timestamp = other.m_timestamp;
    }
    return *this;
}

zemMidiMessage& zemMidiMessage::operator=(zemMidiMessage&& other) noexcept
{
    if (this != &other)
        takeFrom(other);
    return *this;
}

void zemMidiMessage::takeFrom(zemMidiMessage& other) noexcept
{
    if (other.isInline()) {
        // Our own buffer is large enough for any inline message.
        std::memcpy(m_data, other.m_inline, other.m_size);
    } else {
        // A heap buffer changes owner instead of being copied, so ours has to go first.
        if (!isInline())
            std::free(m_data);
        m_data = other.m_data;
        m_capacity = other.m_capacity;
        // Pointing other back at its inline buffer keeps the two destructors from freeing the same
        // memory.
        other.m_data = other.m_inline;
        other.m_capacity = kInlineCapacity;
    }
    m_size = other.m_size;
    m_timestamp = other.m_timestamp;
    other.m_size = 0;
}

zemMidiMessage::~zemMidiMessage()
{
    if (!isInline())
        std::free(m_data);
}

void zemMidiMessage::reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    // Doubling keeps repeated appends cheap: needing 17 bytes grows 16 to 32, while needing 100
    // grows it straight to 100.
    std::size_t grown = m_capacity * 2;
    if (grown < capacity)
        grown = capacity;
    // Nothing has changed yet if the allocation fails, so the message keeps its bytes when this
    // throws.
    auto* bytes = static_cast<unsigned char*>(std::malloc(grown));
    if (bytes == nullptr)
        throw std::bad_alloc();
    if (m_size > 0)
        std::memcpy(bytes, m_data, m_size);
    if (!isInline())
        std::free(m_data);
    m_data = bytes;
    m_capacity = grown;
}

void zemMidiMessage::assign(const unsigned char* bytes, std::size_t count)
{
    // With the size at 0, reserve() has no old bytes to carry over, and the message is left empty
    // if it throws.
    m_size = 0;
    if (count == 0 || bytes == nullptr)
        return;
    reserve(count);
    std::memmove(m_data, bytes, count);
    m_size = count;
}

void zemMidiMessage::append(const unsigned char* bytes, unsigned long count)
{
    if (count == 0 || bytes == nullptr)
        return;
    // bytes may point into this message: keep its offset across a reallocation.
    const bool inside = bytes >= m_data && bytes < m_data + m_size;
    // Appending a 10-byte message to itself grows the buffer to 32 and frees the old one, so the
    // source is found again by its offset in the new buffer.
    const std::size_t offset = inside ? std::size_t(bytes - m_data) : 0;
    reserve(m_size + count);
    std::memmove(m_data + m_size, inside ? m_data + offset : bytes, count);
    m_size += count;
}

zemMidiMessage zemMidiMessage::createNoteOff(unsigned char channel, unsigned char note)
{
    // The channel must be 0 to 15, since higher bits would alter the kind of message: 0x80 | 16 is
    // 0x90, a note on.
    return zemMidiMessage(kNoteOff | channel, note, 0x40, 0.0);
}

zemMidiMessage zemMidiMessage::createNoteOn(unsigned char channel, unsigned char note, unsigned char velocity)
{
    // A velocity of 0 makes a message that isNoteOff() accepts and isNoteOn() does not.
    return zemMidiMessage(kNoteOn | channel, note, velocity, 0.0);
}

zemMidiMessage zemMidiMessage::createControlChange(unsigned char channel, unsigned char controller, unsigned char value)
{
    return zemMidiMessage(kControlChange | channel, controller, value, 0.0);
}

zemMidiMessage zemMidiMessage::createPitchBend(unsigned char channel, float value)
{
    // The product in single precision, the half added in double precision.
    const float scaled = value * 16383.0f;
    // For 0.5 the product is 8191.5 and the half makes it 8192, sent as low byte 0x00 and high
    // byte 0x40. Values belong within 0 to 1, because the 7-bit masks wrap instead of clamping.
    const int32_t v = truncated(double(scaled) + 0.5);
    return zemMidiMessage(kPitchWheel | channel, v & 0x7F, (v >> 7) & 0x7F, 0.0);
}

zemMidiMessage zemMidiMessage::createModulation(unsigned char channel, float value)
{
    // The half rounds to nearest: 0.5 gives 63.5 + 0.5 = 64, and 1 gives 127.5, cut to 127.
    const float scaled = value * 127.0f + 0.5f;
    const int32_t v = truncated(scaled);
    return zemMidiMessage(kControlChange | channel, kControlModulation, (unsigned char)(v & 0xFF), 0.0);
}

zemMidiMessage zemMidiMessage::createAftertouchChange(unsigned char channel, unsigned char note, int pressure)
{
    // Masking keeps the data bytes below 0x80, so they can't be taken for a status byte; a
    // pressure of 128 becomes 0.
    return zemMidiMessage(kAfterTouch | channel, note & 0x7F, pressure & 0x7F, 0.0);
}

zemMidiMessage zemMidiMessage::createProgramChange(unsigned char channel, int program)
{
    return zemMidiMessage(kProgramChange | channel, program & 0x7F, 0.0);
}

zemMidiMessage zemMidiMessage::createChannelPressureChange(unsigned char channel, int pressure)
{
    return zemMidiMessage(kChannelPressure | channel, pressure & 0x7F, 0.0);
}

zemMidiMessage zemMidiMessage::createMidiClock()
{
    return zemMidiMessage(kMidiClock, 0.0);
}

zemMidiMessage zemMidiMessage::createMidiStart()
{
    return zemMidiMessage(kMidiStart, 0.0);
}

zemMidiMessage zemMidiMessage::createMidiContinue()
{
    return zemMidiMessage(kMidiContinue, 0.0);
}

zemMidiMessage zemMidiMessage::createMidiStop()
{
    return zemMidiMessage(kMidiStop, 0.0);
}

zemMidiMessage zemMidiMessage::createSysEx(unsigned char* payload, unsigned int length)
{
    zemMidiMessage message(0.0);
    // Room for both frame bytes up front means at most one allocation; a payload of 14 bytes still
    // fits inline.
    message.reserve(std::size_t(length) + 2);
    const unsigned char start = kSysEx;
    const unsigned char end = kSysExEnd;
    message.append(&start, 1);
    // A null or empty payload adds nothing, leaving 0xF0 0xF7.
    message.append(payload, length);
    message.append(&end, 1);
    return message;
}

int zemMidiMessage::lengthFromFirstByte(unsigned char byte)
{
    // 0xC0 reads entry 0x40, which is 2. For 0xF0 the table gives 1, as the first byte can't tell
    // how long a system-exclusive message is.
    return messageLengths[byte & 0x7F];
}

unsigned char* zemMidiMessage::data()
{
    return m_size > 0 ? m_data : nullptr;
}

const unsigned char* zemMidiMessage::data() const
{
    return m_size > 0 ? m_data : nullptr;
}

int zemMidiMessage::getMidiChannel() const
{
    // In a system message these bits are part of the kind, not a channel: 0xF8 gives 8.
    return m_size > 0 ? (m_data[0] & 0x0F) : 0;
}

void zemMidiMessage::setMidiChannel(int channel)
{
    if (m_size == 0 || m_data[0] >= 0xF0)
        return;
    // channel is not masked, so it must be 0 to 15: 0x90 with 32 would turn into 0xB0, a control
    // change.
    m_data[0] = (unsigned char)((m_data[0] & 0xF0) | channel);
}

bool zemMidiMessage::isSysEx() const
{
    // An empty message has status -1, which matches no status byte.
    return status() == kSysEx;
}

bool zemMidiMessage::isSystemMessage() const
{
    return status() >= 0xF0;
}

bool zemMidiMessage::isNoteOff() const
{
    const int s = status();
    if (s < 0)
        return false;
    // A note on with velocity 0 counts as note off, as MIDI defines it, so 0x93 0x3C 0x00 is one.
    // A missing velocity byte reads as 0 and has the same effect.
    return (s & 0xF0) == kNoteOff || ((s & 0xF0) == kNoteOn && byteAt(2) == 0);
}

bool zemMidiMessage::isNoteOn() const
{
    const int s = status();
    return s >= 0 && (s & 0xF0) == kNoteOn && byteAt(2) != 0;
}

bool zemMidiMessage::isPitchBend() const
{
    const int s = status();
    return s >= 0 && (s & 0xF0) == kPitchWheel;
}

bool zemMidiMessage::isControlChange() const
{
    const int s = status();
    return s >= 0 && (s & 0xF0) == kControlChange;
}

bool zemMidiMessage::isModulation() const
{
    return isControlChange() && byteAt(1) == kControlModulation;
}

bool zemMidiMessage::isSustain() const
{
    // Controller 64 is the sustain pedal; this holds for pressing and releasing alike, and
    // controlValue() tells which.
    return isControlChange() && byteAt(1) == 64;
}

bool zemMidiMessage::isMidiClock() const
{
    // Real-time messages carry no channel, so the whole byte is compared.
    return status() == kMidiClock;
}

bool zemMidiMessage::isMidiStart() const
{
    return status() == kMidiStart;
}

bool zemMidiMessage::isMidiContinue() const
{
    return status() == kMidiContinue;
}

bool zemMidiMessage::isMidiStop() const
{
    return status() == kMidiStop;
}

float zemMidiMessage::pitchBendValue() const
{
    // Undoes createPitchBend(): 0x00 and 0x40 give 8192, or about 0.50003, and two 0x7F bytes give
    // exactly 1. The status is not checked, so ask isPitchBend() first.
    const int v = ((byteAt(2) & 0x7F) << 7) | (byteAt(1) & 0x7F);
    return float(v) / 16383.0f;
}

float zemMidiMessage::modulationValue() const
{
    return float(byteAt(2) & 0x7F) / 127.0f;
}

const unsigned char* zemMidiMessage::sysExData() const
{
    // For a lone 0xF0 this points just past the last byte, so go by sysExLength() before reading.
    return isSysEx() ? m_data + 1 : nullptr;
}

int zemMidiMessage::sysExLength() const
{
    return isSysEx() ? int(m_size) - 1 : 0;
}

std::string zemMidiMessage::toString() const
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Each byte takes five characters, such as "0x9a ".
    text.reserve(m_size * 5);
    for (std::size_t i = 0; i < m_size; ++i) {
        text += "0x";
        text += digits[m_data[i] >> 4];
        text += digits[m_data[i] & 0x0F];
        text += ' ';
    }
    return text;
}

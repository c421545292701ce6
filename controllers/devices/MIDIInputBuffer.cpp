/*
 * Collects incoming MIDI messages until a reader drains them. Absolute messages are filed by what
 * they control, so a newer value replaces an unread older one, while relative ones queue in a ring
 * because each step counts. Reading empties the ring first and then follows the order list. It
 * does not free order entries, so the state must be cleared before the buffer is filled afresh.
 * Nothing here locks, so callers must keep filling, reading and clearing from overlapping.
 */
#include "controllers/devices/MIDIInputBuffer.h"

#include "devices/midi/zemMidiMessage.h"

#include <cstring>

namespace {

// Where each kind's keys start within a channel's block of slots.
constexpr int s_controlChangeBase = 0;
constexpr int s_noteOnBase = 128;
constexpr int s_noteOffBase = 256;
constexpr int s_pitchWheelBase = 384;

// Both marks are negative, so neither can be taken for a slot number.
constexpr std::int32_t s_orderSkipped = -1;
constexpr std::int32_t s_orderEnd = -2;

} // namespace

MIDIInputBuffer::MIDIInputBuffer()
    : m_slotCount(kSlotCount)
    , m_recordSize(kRecordSize)
    , m_slotsPerChannel(kSlotsPerChannel)
    , m_dataRoom(kDataRoom)
    , m_slotRecords(new unsigned char[std::size_t(kSlotCount) * kRecordSize]())
    , m_orderList(new std::int32_t[kSlotCount]())
    , m_slotPositions(new std::int32_t[kSlotCount]())
    , m_fifo(new unsigned char[std::size_t(kFifoRecords) * kRecordSize]())
{
    // Owners clear before first use as well; a buffer that reads as full of slot 0 helps nobody.
    clearState();
}

MIDIInputBuffer::~MIDIInputBuffer() = default;

int MIDIInputBuffer::addMessage(const zemMidiMessage* message, bool relative)
{
    if (message->length() >= m_dataRoom)
        return Refused;

    if (relative) {
        if (m_fifoCount >= kFifoRecords - 1)
            return Refused;
        _copyMIDIMsgIntoBuffer(_fifoRecord(m_fifoWriteIndex), message);
        m_fifoWriteIndex = (m_fifoWriteIndex + 1) % kFifoRecords;
        ++m_fifoCount;
        return FiledAsNew;
    }

    const int slot = _fieldIndex(message);
    // One entry stays free for the end mark.
    if (slot < 0 || m_orderCount >= m_slotCount - 1)
        return Refused;

    int result = FiledAsNew;
    // Positions are stored plus one, so 0 means the slot is not filed. The older entry is marked
    // and not removed: filing slots 7, 10 and 7 leaves skipped, 10, 7, end, so the value is
    // delivered at its latest place.
    if (m_slotPositions[slot] != 0) {
        m_orderList[m_slotPositions[slot] - 1] = s_orderSkipped;
        result = FiledOverUnread;
    }
    _copyMIDIMsgIntoBuffer(_slotRecord(slot), message);
    m_orderList[m_orderCount] = slot;
    m_slotPositions[slot] = m_orderCount + 1;
    ++m_orderCount;
    m_orderList[m_orderCount] = s_orderEnd;
    return result;
}

bool MIDIInputBuffer::getMessage(zemMidiMessage& message)
{
    if (m_fifoCount > 0) {
        _readRecord(_fifoRecord(m_fifoReadIndex), message);
        m_fifoReadIndex = (m_fifoReadIndex + 1) % kFifoRecords;
        --m_fifoCount;
        return true;
    }
    while (m_readPosition < m_slotCount) {
        const std::int32_t slot = m_orderList[m_readPosition];
        if (slot == s_orderEnd)
            return false;
        ++m_readPosition;
        if (slot == s_orderSkipped)
            continue;
        _readRecord(_slotRecord(slot), message);
        return true;
    }
    return false;
}

void MIDIInputBuffer::clearState()
{
    m_orderCount = 0;
    m_readPosition = 0;
    std::memset(m_orderList.get(), 0, sizeof(std::int32_t) * std::size_t(m_slotCount));
    std::memset(m_slotPositions.get(), 0, sizeof(std::int32_t) * std::size_t(m_slotCount));
    m_orderList[0] = s_orderEnd;
    m_fifoReadIndex = 0;
    m_fifoWriteIndex = 0;
    m_fifoCount = 0;
}

// Within a channel's block, note-on 60 lands at 188 and note-off 60 at 316, so a quick press and
// release are both kept. Pitch bend has one slot per channel. Other kinds get -1, which addMessage
// refuses.
int MIDIInputBuffer::_fieldIndex(const zemMidiMessage* message) const
{
    int base = 0;
    int number = 0;
    if (message->isControlChange()) {
        base = s_controlChangeBase;
        number = message->controlNumber();
    } else if (message->isNoteOn()) {
        base = s_noteOnBase;
        number = message->noteNumber();
    } else if (message->isNoteOff()) {
        base = s_noteOffBase;
        number = message->noteNumber();
    } else if (message->isPitchBend()) {
        base = s_pitchWheelBase;
    } else {
        return -1;
    }
    // Data bytes are 7-bit; one with its high bit set (from a translator library) would
    // land in a neighbour's slot, so it has none and goes around the buffer.
    if (number > 127)
        return -1;
    return message->getMidiChannel() * m_slotsPerChannel + base + number;
}

// A record is an 8-byte timestamp, a 4-byte length and the data from offset 12, so kRecordSize
// must be at least 12 plus m_dataRoom. _readRecord relies on the same offsets, and memcpy spares
// both from needing aligned fields.
void MIDIInputBuffer::_copyMIDIMsgIntoBuffer(unsigned char* record, const zemMidiMessage* message)
{
    const double timestamp = message->timestamp();
    std::int32_t length = message->length();
    if (length > m_dataRoom)
        length = m_dataRoom;
    std::memcpy(record, &timestamp, sizeof timestamp);
    std::memcpy(record + 8, &length, sizeof length);
    if (length > 0)
        std::memcpy(record + 12, message->data(), std::size_t(length));
}

void MIDIInputBuffer::_readRecord(const unsigned char* record, zemMidiMessage& message)
{
    double timestamp = 0.0;
    std::int32_t length = 0;
    std::memcpy(&timestamp, record, sizeof timestamp);
    std::memcpy(&length, record + 8, sizeof length);
    // The data is appended, so whatever the caller's message held must go first.
    message.clear();
    message.append(record + 12, static_cast<unsigned long>(length));
    message.setTimestamp(timestamp);
}

#pragma once
// The coalescing buffer between the MIDI read thread and a device's worker thread.
#include <cstdint>
#include <memory>

class zemMidiMessage;

/**
    One side of a device's double buffer of incoming MIDI messages.

    Absolute messages are keyed by (channel, kind, number): a control change by its
    controller, a note-on and a note-off by their note (kept apart), a pitch wheel by its
    channel alone. A newer message of a key replaces an unread older one and takes the
    place of its own arrival in the read order, so a flood of fader movements costs the
    reader one message per control. Relative messages (encoders, jog wheels) each count,
    so they queue in arrival order in a FIFO of 4096 records, 4095 of them usable; a read
    hands out every queued relative message before any keyed one.

    Messages of 4 bytes or longer, messages of kinds without a key, and messages that
    find the order list or the FIFO full are refused: the filer must then deliver them
    itself, so nothing is lost.

    Not thread-safe: the owner files into one buffer and reads the other, swapping them
    under its own lock. Filing, reading and clearing allocate nothing: every array is
    made by the constructor.
*/
class MIDIInputBuffer
{
public:
    /** What addMessage() did with a message. */
    enum AddResult
    {
        Refused = 0,
        FiledAsNew = 1,
        FiledOverUnread = 2
    };

    static constexpr int kChannels = 16;
    static constexpr int kSlotsPerChannel = 3 * 128 + 1;
    static constexpr int kSlotCount = kChannels * kSlotsPerChannel;
    static constexpr int kRecordSize = 16;
    static constexpr int kDataRoom = 4;
    static constexpr int kFifoRecords = 4096;

    /** Allocates every array; the buffer starts empty. */
    MIDIInputBuffer();
    virtual ~MIDIInputBuffer();
    MIDIInputBuffer(const MIDIInputBuffer&) = delete;
    MIDIInputBuffer& operator=(const MIDIInputBuffer&) = delete;

    /** Files a copy of the message, into the FIFO when relative; one of AddResult. */
    int addMessage(const zemMidiMessage* message, bool relative);
    /** Takes out the next message (its bytes and time stamp replace message's); false when
        the buffer is empty. */
    bool getMessage(zemMidiMessage& message);
    /** Empties the buffer. */
    void clearState();

    /** The slot of a message's key, or -1 for a message without one. */
    int _fieldIndex(const zemMidiMessage* message) const;
    /** Writes the time stamp, the length and the (at most kDataRoom) bytes into a record. */
    void _copyMIDIMsgIntoBuffer(unsigned char* record, const zemMidiMessage* message);

private:
    static void _readRecord(const unsigned char* record, zemMidiMessage& message);
    unsigned char* _slotRecord(int slot) { return m_slotRecords.get() + slot * m_recordSize; }
    unsigned char* _fifoRecord(int index) { return m_fifo.get() + index * m_recordSize; }

    int m_slotCount;
    int m_recordSize;
    int m_slotsPerChannel;
    int m_dataRoom;
    std::unique_ptr<unsigned char[]> m_slotRecords;
    // Slot numbers in read order; -1 for an entry whose slot was filed again later, -2 ends it.
    std::unique_ptr<std::int32_t[]> m_orderList;
    // Per slot its order list entry plus one; 0 while the slot is empty.
    std::unique_ptr<std::int32_t[]> m_slotPositions;
    std::unique_ptr<unsigned char[]> m_fifo;
    int m_fifoReadIndex = 0;
    int m_fifoWriteIndex = 0;
    int m_fifoCount = 0;
    int m_orderCount = 0;
    int m_readPosition = 0;
};

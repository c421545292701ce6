#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

/**
    One MIDI message: its bytes (status byte first; a system-exclusive message
    runs from 0xF0 to 0xF7) and a time stamp in seconds.

    A plain value: copies copy the bytes. Messages of up to 16 bytes keep them
    inside the object, so building, copying and reading the usual channel and
    real-time messages allocates nothing.

    Accessors never read past the bytes there are: a byte the message lacks
    reads as 0 (messages also come from loadable translator libraries).
*/
class zemMidiMessage
{
public:
    static constexpr unsigned char kNoteOff = 0x80;
    static constexpr unsigned char kNoteOn = 0x90;
    static constexpr unsigned char kAfterTouch = 0xA0;
    static constexpr unsigned char kControlChange = 0xB0;
    static constexpr unsigned char kProgramChange = 0xC0;
    static constexpr unsigned char kChannelPressure = 0xD0;
    static constexpr unsigned char kPitchWheel = 0xE0;
    static constexpr unsigned char kSysEx = 0xF0;
    static constexpr unsigned char kSysExEnd = 0xF7;
    static constexpr unsigned char kSysTimeCode = 0xF1;
    static constexpr unsigned char kSysSongPosition = 0xF2;
    static constexpr unsigned char kSysSongSelect = 0xF3;
    static constexpr unsigned char kControlModulation = 0x01;
    static constexpr unsigned char kMidiClock = 0xF8;
    static constexpr unsigned char kMidiStart = 0xFA;
    static constexpr unsigned char kMidiContinue = 0xFB;
    static constexpr unsigned char kMidiStop = 0xFC;

    /** Bytes kept inside the object before the message allocates. */
    static constexpr std::size_t kInlineCapacity = 16;

    /** An empty message. */
    explicit zemMidiMessage(double timestamp = 0.0);
    /** A copy of length bytes. */
    zemMidiMessage(const unsigned char* bytes, unsigned int length, double timestamp);
    zemMidiMessage(unsigned char byte0, double timestamp);
    zemMidiMessage(unsigned char byte0, unsigned char byte1, double timestamp);
    zemMidiMessage(unsigned char byte0, unsigned char byte1, unsigned char byte2, double timestamp);

    zemMidiMessage(const zemMidiMessage& other);
    zemMidiMessage(zemMidiMessage&& other) noexcept;
    zemMidiMessage& operator=(const zemMidiMessage& other);
    zemMidiMessage& operator=(zemMidiMessage&& other) noexcept;
    ~zemMidiMessage();

    /** Note off with a release velocity of 64 (the customary value when none is known). */
    static zemMidiMessage createNoteOff(unsigned char channel, unsigned char note);
    static zemMidiMessage createNoteOn(unsigned char channel, unsigned char note, unsigned char velocity);
    static zemMidiMessage createControlChange(unsigned char channel, unsigned char controller, unsigned char value);
    /** value 0 (fully down) to 1 (fully up); 0.5 is the centre 0x2000. */
    static zemMidiMessage createPitchBend(unsigned char channel, float value);
    /** Controller 1 with value 0 to 1 scaled to 0 to 127. */
    static zemMidiMessage createModulation(unsigned char channel, float value);
    static zemMidiMessage createAftertouchChange(unsigned char channel, unsigned char note, int pressure);
    static zemMidiMessage createProgramChange(unsigned char channel, int program);
    static zemMidiMessage createChannelPressureChange(unsigned char channel, int pressure);
    static zemMidiMessage createMidiClock();
    static zemMidiMessage createMidiStart();
    static zemMidiMessage createMidiContinue();
    static zemMidiMessage createMidiStop();
    /** 0xF0, the payload unchanged, 0xF7. */
    static zemMidiMessage createSysEx(unsigned char* payload, unsigned int length);

    /** The length of a message by its first byte; a byte below 0x80 counts as if its top bit were set. */
    static int lengthFromFirstByte(unsigned char byte);

    /** The first byte; null for an empty message. */
    unsigned char* data();
    const unsigned char* data() const;
    bool isEmpty() const { return m_size == 0; }
    int length() const { return int(m_size); }
    double timestamp() const { return m_timestamp; }
    void setTimestamp(double timestamp) { m_timestamp = timestamp; }
    /** Appends count bytes. */
    void append(const unsigned char* bytes, unsigned long count);
    /** Removes every byte; the time stamp stays. */
    void clear() { m_size = 0; }

    /** The low four bits of the status byte; 0 for an empty message. */
    int getMidiChannel() const;
    /** Sets the channel of a channel message; system and empty messages stay as they are. */
    void setMidiChannel(int channel);

    bool isSysEx() const;
    bool isSystemMessage() const;
    bool isNoteOff() const;
    bool isNoteOn() const;
    bool isPitchBend() const;
    bool isControlChange() const;
    bool isModulation() const;
    bool isSustain() const;
    bool isMidiClock() const;
    bool isMidiStart() const;
    bool isMidiContinue() const;
    bool isMidiStop() const;

    int noteNumber() const { return byteAt(1); }
    int noteVelocity() const { return byteAt(2); }
    int controlNumber() const { return byteAt(1); }
    int controlValue() const { return byteAt(2); }
    int lsb() const { return byteAt(1); }
    int msb() const { return byteAt(2); }
    /** 0 to 1 from the two 7-bit data bytes. */
    float pitchBendValue() const;
    /** 0 to 1 from the third byte. */
    float modulationValue() const;
    /** The bytes after the leading 0xF0; null unless the message is system exclusive. */
    const unsigned char* sysExData() const;
    /** The number of bytes after the leading 0xF0, the closing 0xF7 included; 0 unless system exclusive. */
    int sysExLength() const;

    /** Every byte as "0x" and two lower-case hex digits, each followed by a space. */
    std::string toString() const;

private:
    /** Lengths by status byte, indexed by the byte with its top bit cleared. */
    static const signed char messageLengths[128];

    /** The byte at index, or 0 when the message is shorter. */
    int byteAt(std::size_t index) const { return index < m_size ? m_data[index] : 0; }
    int status() const { return m_size > 0 ? m_data[0] : -1; }
    void reserve(std::size_t capacity);
    void assign(const unsigned char* bytes, std::size_t count);
    bool isInline() const { return m_data == m_inline; }
    /** Moves other's bytes here, leaving it empty; our own heap buffer is freed first. */
    void takeFrom(zemMidiMessage& other) noexcept;

    unsigned char* m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = kInlineCapacity;
    double m_timestamp;
    unsigned char m_inline[kInlineCapacity];
};

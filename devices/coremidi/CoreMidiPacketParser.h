#pragma once
#include "devices/midi/zemMidiMessage.h"
#include "platform/coremidi/MidiTypes.h"

#include <cstddef>
#include <string>

class zemDeviceCallback;
class zemMidiInDevice;

/**
    Cuts packet lists into MIDI messages, one delivery per message.

    Channel and system messages are taken whole from a status byte on (there is
    no running status: a data byte where a status byte belongs drops the rest
    of its packet with a warning), active sensing is dropped, and a
    system-exclusive message is gathered from its 0xF0 to its 0xF7 across
    packets, stamped with the time of the packet that held its 0xF0; parsing
    goes on after the 0xF7. Real-time bytes inside a system-exclusive message
    are delivered on their own. A system-exclusive message that grows past the
    limit without its 0xF7 is dropped, with a warning, up to that 0xF7.

    Not thread-safe: one parser serves one read thread.
*/
class CoreMidiPacketParser
{
public:
    /** The longest system-exclusive message kept by default, in bytes. */
    static constexpr std::size_t kDefaultSysExLimit = 1 << 20;

    explicit CoreMidiPacketParser(std::size_t sysExLimit = kDefaultSysExLimit);

    /**
        Parses list and calls callback->midi(device, 1, &message) for each
        message, on the calling thread; a message lives only during its call.
        deviceName names the port in warnings. A null callback receives nothing.
    */
    void parse(const zem::midi::PacketList* list, zemDeviceCallback* callback, zemMidiInDevice* device,
               const std::string& deviceName);

    /** Forgets a system-exclusive message being gathered. */
    void reset();

    /** The system-exclusive message being gathered or last gathered. */
    const zemMidiMessage& sysExBuffer() const { return m_sysEx; }

    /** Seconds of a packet's host time stamp. */
    static double hostTimeToSeconds(zem::midi::TimeStamp hostTime);

private:
    enum class SysEx
    {
        Closed,    ///< no message open: data bytes are out of place
        Open,      ///< gathering up to the 0xF7
        Discarding ///< too long: dropping up to the 0xF7
    };

    void gather(const unsigned char* bytes, std::size_t count, const std::string& deviceName);

    zemMidiMessage m_sysEx;
    SysEx m_state = SysEx::Closed;
    std::size_t m_limit;
};

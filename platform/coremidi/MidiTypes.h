#pragma once
// Object references, records and codes of our CoreMIDI-shaped layer. Two back
// ends stand behind it: the ALSA sequencer, and an in-process fake for tests
// (platform/coremidi/MidiBackEnd.h).
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zem {
namespace midi {

/** Status of every call; NoError is 0. */
using Status = int32_t;

/** A 32-bit reference to a client, port, unit, entity or endpoint; 0 is none. */
using ObjectRef = uint32_t;
using ClientRef = ObjectRef;
using PortRef = ObjectRef;
using DeviceRef = ObjectRef;   ///< a hardware unit (an ALSA sequencer client)
using EntityRef = ObjectRef;   ///< a group of endpoints within a unit
using EndpointRef = ObjectRef; ///< a source or destination (an ALSA sequencer port)

/** Ticks of the monotonic clock (platform/mach/MachTime.h): nanoseconds. 0 in a sent packet: at once. */
using TimeStamp = uint64_t;

enum : Status
{
    NoError = 0,
    ErrorInvalidClient = -20001,
    ErrorInvalidPort = -20002,
    ErrorWrongEndpointType = -20003,
    ErrorNoConnection = -20004,
    ErrorUnknownEndpoint = -20005,
    ErrorUnknownProperty = -20006,
    ErrorObjectNotFound = -20007,
    ErrorMessageSend = -20008,
    ErrorNotAvailable = -20009 ///< the back end's service (the sequencer) cannot be reached
};

/** Identifiers of the notifications a client's notification procedure receives. */
enum NotificationId : uint32_t
{
    NotificationSetupChanged = 1,
    NotificationObjectAdded = 2,
    NotificationObjectRemoved = 3,
    NotificationPropertyChanged = 4
};

/** The string properties of an object. */
enum StringProperty
{
    PropertyName
};

/** One notification; messageSize is the size of the record. */
struct Notification
{
    NotificationId messageID;
    uint32_t messageSize;
};

#pragma pack(push, 1)
/**
    One packet: a time stamp, a byte count and that many bytes. In a list the
    next packet starts right after the last byte, so packets are byte-aligned
    (the structure is packed) and data may run past the declared 256 bytes.
*/
struct Packet
{
    TimeStamp timeStamp;
    uint16_t length;
    uint8_t data[256];
};

/** A count of packets, then the packets back to back. */
struct PacketList
{
    uint32_t numPackets;
    Packet packet[1];
};
#pragma pack(pop)

/** Bytes before a list's first packet, and before a packet's data. */
constexpr std::size_t PacketListHeaderSize = 4;
constexpr std::size_t PacketHeaderSize = 10;
/** The most bytes one packet can carry. */
constexpr std::size_t MaxPacketLength = 65535;

/** The packet after p in its list. */
inline const Packet* packetNext(const Packet* p)
{
    return reinterpret_cast<const Packet*>(reinterpret_cast<const uint8_t*>(p) + PacketHeaderSize + p->length);
}

/**
    Lays packets out back to back in a caller's buffer. The buffer must stay
    valid while the list is used; nothing is allocated.
*/
class PacketListWriter
{
public:
    /** Starts an empty list in buffer (size bytes); a buffer too small for the header makes every add fail. */
    PacketListWriter(void* buffer, std::size_t size)
        : m_buffer(static_cast<uint8_t*>(buffer))
        , m_size(size)
        , m_used(PacketListHeaderSize)
    {
        if (m_size >= PacketListHeaderSize) {
            const uint32_t none = 0;
            std::memcpy(m_buffer, &none, sizeof none);
        }
    }

    /** Appends one packet; false when it does not fit or is longer than MaxPacketLength. */
    bool add(TimeStamp time, const uint8_t* data, std::size_t length)
    {
        if (m_size < PacketListHeaderSize || length > MaxPacketLength || m_size - m_used < PacketHeaderSize + length)
            return false;
        uint8_t* p = m_buffer + m_used;
        const uint16_t count = uint16_t(length);
        std::memcpy(p, &time, sizeof time);
        std::memcpy(p + sizeof time, &count, sizeof count);
        if (length > 0)
            std::memcpy(p + PacketHeaderSize, data, length);
        m_used += PacketHeaderSize + length;
        uint32_t packets;
        std::memcpy(&packets, m_buffer, sizeof packets);
        ++packets;
        std::memcpy(m_buffer, &packets, sizeof packets);
        return true;
    }

    const PacketList* list() const { return reinterpret_cast<const PacketList*>(m_buffer); }
    /** Bytes used so far, header included. */
    std::size_t size() const { return m_used; }

private:
    uint8_t* m_buffer;
    std::size_t m_size;
    std::size_t m_used;
};

/** Called on the thread that created the client, from its event loop. */
using NotifyProc = void (*)(const Notification* notification, void* refCon);
/** Called on the back end's read thread with the packets of one connected source. */
using ReadProc = void (*)(const PacketList* list, void* readProcRefCon, void* srcConnRefCon);

} // namespace midi
} // namespace zem

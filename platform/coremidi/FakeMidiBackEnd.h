#pragma once
// An in-process MIDI world for tests: units, entities and endpoints made by the
// test, notifications on the clients' threads, a read thread of its own, and
// destinations that loop back to sources.
#include "platform/coremidi/MidiBackEnd.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QObject;

namespace zem {
namespace midi {

/**
    A MIDI back end that lives in the process. The test builds the world (units
    with entities and endpoints), plugs and unplugs parts of it (each change
    posts an added or removed notification to every client, delivered by the
    event loop of the client's thread), hands packets to sources and reads what
    was sent to destinations. A destination can be looped to a source: what is
    sent to it arrives at the input ports connected to that source.

    Packets reach input ports on the fake's own read thread. Sending records
    and queues without allocating for lists of up to 256 data bytes while fewer
    than 4096 packets are recorded; clearSent() makes room again.
*/
class FakeMidiBackEnd : public MidiBackEnd
{
public:
    /** The calls whose next use can be made to fail (failNext). */
    enum Call
    {
        CallInputPortCreate,
        CallOutputPortCreate,
        CallPortConnectSource,
        CallPortDisconnectSource,
        CallPortDispose,
        CallSend,
        CallCount
    };

    /** One packet sent to a destination. */
    struct SentPacket
    {
        PortRef port = 0;
        EndpointRef destination = 0;
        TimeStamp timeStamp = 0;
        std::vector<uint8_t> bytes;
    };

    FakeMidiBackEnd();
    ~FakeMidiBackEnd() override;
    FakeMidiBackEnd(const FakeMidiBackEnd&) = delete;
    FakeMidiBackEnd& operator=(const FakeMidiBackEnd&) = delete;

    /** A new unit; tells the clients that an object was added. */
    DeviceRef addUnit(const std::string& name);
    /** A new entity of unit (0: an entity without unit); tells the clients. */
    EntityRef addEntity(DeviceRef unit, const std::string& name);
    /** A new source of entity (0: an endpoint without entity); tells the clients. */
    EndpointRef addSource(EntityRef entity, const std::string& name);
    /** A new destination of entity (0: an endpoint without entity); tells the clients. */
    EndpointRef addDestination(EntityRef entity, const std::string& name);
    /** Removes an object with everything below it (a unit its entities and their
        endpoints); tells the clients. Connections to a removed source stay until
        disconnected, but nothing comes through them. */
    void remove(ObjectRef object);
    /** Makes the name query of an object fail (or work again). */
    void setNameReadable(ObjectRef object, bool readable);
    /** Posts a notification of the given kind to every client. */
    void postNotification(NotificationId id);

    /** Makes what is sent to destination arrive at source (0: no longer). */
    void loop(EndpointRef destination, EndpointRef source);
    /** Hands a packet list to the input ports connected to source, on the read thread. */
    void receive(EndpointRef source, const PacketList* list);
    /** Blocks until the read thread has delivered everything handed to it so far. */
    void waitUntilDelivered();

    /** Every packet sent so far, in order. */
    std::vector<SentPacket> sentPackets() const;
    void clearSent();

    /** Makes the next use of call return status instead of doing anything. */
    void failNext(Call call, Status status);

    /** How many times the number of sources was asked for (one per scan of the inputs). */
    int sourceCountQueries() const;
    /** Clients and ports that exist now. */
    int clientCount() const;
    int portCount() const;
    /** Sources an input port is connected to now. */
    int connectionCount(PortRef port) const;

    Status clientCreate(const std::string& name, NotifyProc proc, void* refCon, ClientRef* client) override;
    Status clientDispose(ClientRef client) override;
    unsigned long numberOfSources() override;
    EndpointRef source(unsigned long index) override;
    unsigned long numberOfDestinations() override;
    EndpointRef destination(unsigned long index) override;
    Status objectGetStringProperty(ObjectRef object, StringProperty property, std::string* value) override;
    Status endpointGetEntity(EndpointRef endpoint, EntityRef* entity) override;
    Status entityGetDevice(EntityRef entity, DeviceRef* device) override;
    Status inputPortCreate(ClientRef client, const std::string& name, ReadProc proc, void* refCon,
                           PortRef* port) override;
    Status outputPortCreate(ClientRef client, const std::string& name, PortRef* port) override;
    Status portConnectSource(PortRef port, EndpointRef source, void* connRefCon) override;
    Status portDisconnectSource(PortRef port, EndpointRef source) override;
    Status portDispose(PortRef port) override;
    Status send(PortRef port, EndpointRef destination, const PacketList* list) override;

private:
    enum class Kind
    {
        Unit,
        Entity,
        Source,
        Destination
    };
    struct Object
    {
        Kind kind;
        std::string name;
        ObjectRef parent = 0;
        bool nameReadable = true;
        EndpointRef loopSource = 0;
    };
    struct Client;
    struct Port
    {
        ClientRef client = 0;
        bool input = false;
        ReadProc proc = nullptr;
        void* refCon = nullptr;
        std::map<EndpointRef, void*> connections;
    };
    /** One queued packet list; small lists live in the slot itself. */
    struct Delivery
    {
        EndpointRef source = 0;
        std::size_t size = 0;
        alignas(8) uint8_t small[272];
        std::vector<uint8_t> large;
        const PacketList* list() const
        {
            return reinterpret_cast<const PacketList*>(large.empty() ? small : large.data());
        }
    };
    struct Target
    {
        PortRef port;
        ReadProc proc;
        void* refCon;
        void* connRefCon;
    };
    struct SentRecord
    {
        PortRef port;
        EndpointRef destination;
        TimeStamp timeStamp;
        std::size_t length;
        uint8_t small[256];
        std::vector<uint8_t> large;
    };

    ObjectRef addObject(Kind kind, ObjectRef parent, const std::string& name);
    bool takeFailure(Call call, Status* status);
    void notifyClients(NotificationId id);
    void enqueue(EndpointRef source, const PacketList* list, bool stampNow);
    void readLoop();

    mutable std::mutex m_mutex; // the world, clients, ports, records
    std::map<ObjectRef, Object> m_objects;
    std::vector<EndpointRef> m_sourceOrder;
    std::vector<EndpointRef> m_destinationOrder;
    std::vector<EndpointRef> m_sourceSnapshot;
    std::vector<EndpointRef> m_destinationSnapshot;
    std::map<ClientRef, std::unique_ptr<Client>> m_clients;
    std::map<PortRef, Port> m_ports;
    std::vector<SentRecord> m_sent;
    Status m_failures[CallCount] = {};
    ObjectRef m_nextRef = 0x100;
    int m_sourceQueries = 0;

    // Held while a read procedure runs; portDispose takes it, so no procedure
    // of a disposed port runs after portDispose returns.
    std::recursive_mutex m_dispatchMutex;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::vector<Delivery> m_ring;
    std::size_t m_head = 0;  // next slot to deliver
    std::size_t m_count = 0; // filled slots, the one in delivery included
    bool m_stopping = false;
    std::vector<Target> m_targets; // the read thread's own
    std::thread m_reader;
};

} // namespace midi
} // namespace zem

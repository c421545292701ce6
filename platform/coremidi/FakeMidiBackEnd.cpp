/*
 * Simulates a MIDI system in memory: units, entities, sources and destinations live in a table of
 * objects linked by parent refs, and clients and ports in tables beside it. Lists from receive(),
 * and those sent to a looped destination, are copied by enqueue() into a fixed ring, which one
 * reader thread empties by calling the read procs of the connected input ports. Sent packets are
 * also recorded for later inspection, and calls can be told to fail once. m_mutex guards the
 * tables, m_queueMutex the ring, and m_dispatchMutex is held while read procs run. Where
 * m_dispatchMutex and m_mutex are both needed, m_dispatchMutex is taken first.
 */
#include "platform/coremidi/FakeMidiBackEnd.h"

#include "platform/mach/MachTime.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace zem {
namespace midi {

namespace {

constexpr std::size_t RingSize = 256;
constexpr std::size_t SentReserve = 4096;

} // namespace

// One registered client. The table owns it through a unique_ptr, but context is a raw pointer that
// clientDispose() or the destructor has to delete.
struct FakeMidiBackEnd::Client
{
    std::string name;
    NotifyProc proc = nullptr;
    void* refCon = nullptr;
    // Lives on the creating thread; notifications are queued calls to it.
    QObject* context = nullptr;
    // Cleared by clientDispose, so a notification queued before it does nothing.
    std::shared_ptr<std::atomic<bool>> alive;
};

FakeMidiBackEnd::FakeMidiBackEnd()
    : m_ring(RingSize)
{
    // Reserved up front so that recording a packet does not grow the vector until 4096 are held;
    // clearSent() keeps the capacity.
    m_sent.reserve(SentReserve);
    m_targets.reserve(64);
    // Started last, because the reader uses the ring and the target list at once.
    m_reader = std::thread([this] { readLoop(); });
}

FakeMidiBackEnd::~FakeMidiBackEnd()
{
    {
        // Set under the mutex so that a thread between testing its wait condition and going to
        // sleep cannot miss the change. Lists still in the ring are dropped.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    // The reader has to be gone before the clients are torn down, since a read proc may still be
    // running until then.
    m_reader.join();
    for (auto& entry : m_clients) {
        entry.second->alive->store(false);
        // A QObject may only be deleted directly on the thread it lives on; elsewhere the deletion
        // is left to that thread's event loop.
        if (entry.second->context->thread() == QThread::currentThread())
            delete entry.second->context;
        else
            entry.second->context->deleteLater();
    }
}

// Refs come from the one counter that clients and ports also draw on, so a ref names one thing
// across all the tables. The parent is stored unchecked; 0 means none.
ObjectRef FakeMidiBackEnd::addObject(Kind kind, ObjectRef parent, const std::string& name)
{
    ObjectRef ref;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ref = m_nextRef++;
        Object object;
        object.kind = kind;
        object.name = name;
        object.parent = parent;
        m_objects.emplace(ref, object);
        if (kind == Kind::Source)
            m_sourceOrder.push_back(ref);
        else if (kind == Kind::Destination)
            m_destinationOrder.push_back(ref);
    }
    // Called after the lock is released, because notifyClients() takes m_mutex itself and that
    // mutex is not recursive.
    notifyClients(NotificationObjectAdded);
    return ref;
}

DeviceRef FakeMidiBackEnd::addUnit(const std::string& name)
{
    return addObject(Kind::Unit, 0, name);
}

EntityRef FakeMidiBackEnd::addEntity(DeviceRef unit, const std::string& name)
{
    return addObject(Kind::Entity, unit, name);
}

EndpointRef FakeMidiBackEnd::addSource(EntityRef entity, const std::string& name)
{
    return addObject(Kind::Source, entity, name);
}

EndpointRef FakeMidiBackEnd::addDestination(EntityRef entity, const std::string& name)
{
    return addObject(Kind::Destination, entity, name);
}

// Removes an object and its descendants, then posts a single notification however many went. An
// unknown ref does nothing and notifies nobody.
void FakeMidiBackEnd::remove(ObjectRef object)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_objects.count(object) == 0)
            return;
        // Everything whose chain of parents reaches object goes with it.
        std::vector<ObjectRef> gone;
        // Walks up from each object until it meets the one removed or runs out of parents. With
        // unit 1, entity 2 and source 3, remove(2) collects 2 and 3, while the walk from 1 ends at
        // 0. Erasing waits until the walk is over, since a missing entity would cut the chain from
        // its endpoints.
        for (const auto& entry : m_objects) {
            for (ObjectRef r = entry.first; r != 0;) {
                if (r == object) {
                    gone.push_back(entry.first);
                    break;
                }
                auto it = m_objects.find(r);
                r = it != m_objects.end() ? it->second.parent : 0;
            }
        }
        for (ObjectRef r : gone) {
            m_objects.erase(r);
            m_sourceOrder.erase(std::remove(m_sourceOrder.begin(), m_sourceOrder.end(), r), m_sourceOrder.end());
            m_destinationOrder.erase(std::remove(m_destinationOrder.begin(), m_destinationOrder.end(), r),
                                     m_destinationOrder.end());
        }
    }
    notifyClients(NotificationObjectRemoved);
}

void FakeMidiBackEnd::setNameReadable(ObjectRef object, bool readable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(object);
    if (it != m_objects.end())
        it->second.nameReadable = readable;
}

void FakeMidiBackEnd::postNotification(NotificationId id)
{
    notifyClients(id);
}

// Queues one call per client to the thread that created it, so procs run there once its event loop
// turns, not inside this call.
void FakeMidiBackEnd::notifyClients(NotificationId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_clients) {
        const Client& client = *entry.second;
        // Copied out so the queued call does not touch the Client, which may be destroyed before
        // it runs; the shared flag outlives it.
        const NotifyProc proc = client.proc;
        void* const refCon = client.refCon;
        const std::shared_ptr<std::atomic<bool>> alive = client.alive;
        QMetaObject::invokeMethod(
            client.context,
            [proc, refCon, alive, id] {
                if (!alive->load() || proc == nullptr)
                    return;
                const Notification notification {id, uint32_t(sizeof(Notification))};
                proc(&notification, refCon);
            },
            Qt::QueuedConnection);
    }
}

// Makes lists sent to destination come back in as if from source; a source of 0 ends the loop. The
// source is not checked here: if it is unknown at delivery time, the list reaches no port.
void FakeMidiBackEnd::loop(EndpointRef destination, EndpointRef source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(destination);
    if (it != m_objects.end() && it->second.kind == Kind::Destination)
        it->second.loopSource = source;
}

void FakeMidiBackEnd::receive(EndpointRef source, const PacketList* list)
{
    enqueue(source, list, false);
}

// Copies a list into the next free ring slot, so the caller may reuse its memory on return. Blocks
// while the ring is full, and drops the list if the back end is stopping.
void FakeMidiBackEnd::enqueue(EndpointRef source, const PacketList* list, bool stampNow)
{
    // The exact size is needed before choosing a buffer. Two packets of 3 and 6 bytes need the
    // list header, two packet headers and 9 bytes; a list without packets is just the header and
    // still takes a slot.
    std::size_t size = PacketListHeaderSize;
    const Packet* packet = &list->packet[0];
    for (uint32_t i = 0; i < list->numPackets; ++i) {
        size += PacketHeaderSize + packet->length;
        packet = packetNext(packet);
    }

    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueChanged.wait(lock, [this] { return m_count < m_ring.size() || m_stopping; });
    if (m_stopping)
        return;
    // First free slot after the waiting ones, wrapping round: with head 250 and 10 waiting, 260 %
    // 256 gives slot 4.
    Delivery& slot = m_ring[(m_head + m_count) % m_ring.size()];
    slot.source = source;
    slot.size = size;
    // Slots are reused, so bytes left from an earlier large list must go before a small one is
    // stored.
    slot.large.clear();
    uint8_t* out = slot.small;
    if (size > sizeof slot.small) {
        slot.large.resize(size);
        out = slot.large.data();
    }
    // Packets sent "at once" arrive stamped with the time they were sent.
    PacketListWriter writer(out, size);
    // Read once, so the unstamped packets of one list share the same time.
    const TimeStamp now = stampNow ? zem::platform::absoluteTime() : 0;
    packet = &list->packet[0];
    for (uint32_t i = 0; i < list->numPackets; ++i) {
        writer.add(stampNow && packet->timeStamp == 0 ? now : packet->timeStamp, packet->data, packet->length);
        packet = packetNext(packet);
    }
    ++m_count;
    lock.unlock();
    // Senders waiting for room, the reader and waitUntilDelivered() share this condition, so
    // waking just one could wake the wrong one.
    m_queueChanged.notify_all();
}

// Delivers lists one at a time in the order they were queued. The targets are gathered under
// m_mutex, but procs are called without it so that they can call back into this object.
void FakeMidiBackEnd::readLoop()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_queueChanged.wait(lock, [this] { return m_count > 0 || m_stopping; });
        if (m_stopping)
            return;
        // The slot stays counted until its procs have returned, so enqueue() cannot reuse it and
        // it can be read without the queue lock. Only this thread moves m_head.
        Delivery& slot = m_ring[m_head];
        lock.unlock();

        {
            // Held across the whole delivery, which makes clientDispose() and portDispose() on
            // other threads wait for it. It is recursive so that a read proc can dispose of its
            // own port or client.
            std::lock_guard<std::recursive_mutex> dispatch(m_dispatchMutex);
            m_targets.clear();
            {
                std::lock_guard<std::mutex> world(m_mutex);
                for (const auto& entry : m_ports) {
                    // A source removed while its list was waiting gets no targets, even if ports
                    // still hold a connection to it.
                    if (m_objects.count(slot.source) == 0)
                        break;
                    auto connection = entry.second.connections.find(slot.source);
                    if (entry.second.input && connection != entry.second.connections.end())
                        m_targets.push_back({entry.first, entry.second.proc, entry.second.refCon, connection->second});
                }
            }
            for (const Target& target : m_targets) {
                // Checked again before each call, because a proc called earlier in this round, or
                // another thread, may have disconnected or disposed of this port. Refs are not
                // reused, so a port found here is the one gathered.
                bool stillConnected;
                {
                    std::lock_guard<std::mutex> world(m_mutex);
                    auto port = m_ports.find(target.port);
                    stillConnected = port != m_ports.end() && port->second.connections.count(slot.source) != 0;
                }
                if (stillConnected && target.proc != nullptr)
                    target.proc(slot.list(), target.refCon, target.connRefCon);
            }
        }

        lock.lock();
        // Freed only now, so a count of zero means that the procs have returned as well.
        m_head = (m_head + 1) % m_ring.size();
        --m_count;
        lock.unlock();
        m_queueChanged.notify_all();
    }
}

// Blocks until the ring is empty and the last read proc has returned, or the back end stops. Must
// not be called from a read proc: the list being delivered still counts, so the wait would not
// end.
void FakeMidiBackEnd::waitUntilDelivered()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueChanged.wait(lock, [this] { return m_count == 0 || m_stopping; });
}

// Returns copies in the order sent, with the time stamps as passed to send(): a 0 stays 0 here
// even when the looped copy was stamped with the current time.
std::vector<FakeMidiBackEnd::SentPacket> FakeMidiBackEnd::sentPackets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SentPacket> packets;
    for (const SentRecord& record : m_sent) {
        SentPacket packet;
        packet.port = record.port;
        packet.destination = record.destination;
        packet.timeStamp = record.timeStamp;
        // An empty large buffer marks a packet kept in the small one, which also covers a packet
        // of length 0.
        if (record.large.empty())
            packet.bytes.assign(record.small, record.small + record.length);
        else
            packet.bytes = record.large;
        packets.push_back(std::move(packet));
    }
    return packets;
}

void FakeMidiBackEnd::clearSent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.clear();
}

// Arms one failure for the given call. A second one before it is used replaces the first, and
// NoError cancels it.
void FakeMidiBackEnd::failNext(Call call, Status status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures[call] = status;
}

// Uses up the armed failure, if there is one. The caller must hold m_mutex. Callers ask before
// checking their arguments, so a call with a bad ref also consumes it.
bool FakeMidiBackEnd::takeFailure(Call call, Status* status)
{
    if (m_failures[call] == NoError)
        return false;
    *status = m_failures[call];
    m_failures[call] = NoError;
    return true;
}

int FakeMidiBackEnd::sourceCountQueries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sourceQueries;
}

int FakeMidiBackEnd::clientCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_clients.size());
}

int FakeMidiBackEnd::portCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_ports.size());
}

int FakeMidiBackEnd::connectionCount(PortRef port) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_ports.find(port);
    return it != m_ports.end() ? int(it->second.connections.size()) : 0;
}

Status FakeMidiBackEnd::clientCreate(const std::string& name, NotifyProc proc, void* refCon, ClientRef* client)
{
    auto record = std::make_unique<Client>();
    record->name = name;
    record->proc = proc;
    record->refCon = refCon;
    // Created on the calling thread, which thereby becomes the one that receives this client's
    // notifications.
    record->context = new QObject;
    record->alive = std::make_shared<std::atomic<bool>>(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    const ClientRef ref = m_nextRef++;
    m_clients.emplace(ref, std::move(record));
    if (client != nullptr)
        *client = ref;
    return NoError;
}

// Removes the client together with its ports. Once it returns, their read procs are not called
// again; called from inside a read proc, it lets that one call finish.
Status FakeMidiBackEnd::clientDispose(ClientRef client)
{
    std::lock_guard<std::recursive_mutex> dispatch(m_dispatchMutex);
    std::unique_ptr<Client> record;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_clients.find(client);
        if (it == m_clients.end())
            return ErrorInvalidClient;
        // Moved out of the table so that the context is deleted after m_mutex is released.
        record = std::move(it->second);
        m_clients.erase(it);
        for (auto port = m_ports.begin(); port != m_ports.end();) {
            if (port->second.client == client)
                port = m_ports.erase(port);
            else
                ++port;
        }
    }
    record->alive->store(false);
    if (record->context->thread() == QThread::currentThread())
        delete record->context;
    else
        record->context->deleteLater();
    return NoError;
}

// Counts the sources and freezes the list that source() indexes, so a loop over the indices stays
// consistent while objects come and go. Call it before source(): until then each index gives 0,
// and new sources show up only after the next count.
unsigned long FakeMidiBackEnd::numberOfSources()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_sourceQueries;
    m_sourceSnapshot = m_sourceOrder;
    return m_sourceSnapshot.size();
}

// Reads the snapshot, so it may return the ref of a source removed since the last count; looking
// that ref up then gives ErrorObjectNotFound.
EndpointRef FakeMidiBackEnd::source(unsigned long index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < m_sourceSnapshot.size() ? m_sourceSnapshot[index] : 0;
}

unsigned long FakeMidiBackEnd::numberOfDestinations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_destinationSnapshot = m_destinationOrder;
    return m_destinationSnapshot.size();
}

EndpointRef FakeMidiBackEnd::destination(unsigned long index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < m_destinationSnapshot.size() ? m_destinationSnapshot[index] : 0;
}

// Knows only the name, and reports a name made unreadable by setNameReadable() like an unsupported
// property. Clients and ports are kept in other tables, so their refs are not found here.
Status FakeMidiBackEnd::objectGetStringProperty(ObjectRef object, StringProperty property, std::string* value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(object);
    if (it == m_objects.end())
        return ErrorObjectNotFound;
    if (property != PropertyName || !it->second.nameReadable)
        return ErrorUnknownProperty;
    if (value != nullptr)
        *value = it->second.name;
    return NoError;
}

Status FakeMidiBackEnd::endpointGetEntity(EndpointRef endpoint, EntityRef* entity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(endpoint);
    if (it == m_objects.end())
        return ErrorObjectNotFound;
    if (it->second.kind != Kind::Source && it->second.kind != Kind::Destination)
        return ErrorWrongEndpointType;
    // An endpoint without a living parent still succeeds, with entity set to 0, so callers must
    // test the ref as well as the status.
    if (entity != nullptr)
        *entity = m_objects.count(it->second.parent) != 0 ? it->second.parent : 0;
    return NoError;
}

Status FakeMidiBackEnd::entityGetDevice(EntityRef entity, DeviceRef* device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(entity);
    // An object of another kind counts as not found here, whereas endpointGetEntity() has a
    // separate error for that.
    if (it == m_objects.end() || it->second.kind != Kind::Entity)
        return ErrorObjectNotFound;
    if (device != nullptr)
        *device = m_objects.count(it->second.parent) != 0 ? it->second.parent : 0;
    return NoError;
}

// Ignores the name. A null proc is accepted; the port can then be connected, but deliveries skip
// it.
Status FakeMidiBackEnd::inputPortCreate(ClientRef client, const std::string&, ReadProc proc, void* refCon,
                                        PortRef* port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Status failure;
    if (takeFailure(CallInputPortCreate, &failure))
        return failure;
    if (m_clients.count(client) == 0)
        return ErrorInvalidClient;
    const PortRef ref = m_nextRef++;
    Port record;
    record.client = client;
    record.input = true;
    record.proc = proc;
    record.refCon = refCon;
    m_ports.emplace(ref, record);
    if (port != nullptr)
        *port = ref;
    return NoError;
}

Status FakeMidiBackEnd::outputPortCreate(ClientRef client, const std::string&, PortRef* port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Status failure;
    if (takeFailure(CallOutputPortCreate, &failure))
        return failure;
    if (m_clients.count(client) == 0)
        return ErrorInvalidClient;
    const PortRef ref = m_nextRef++;
    Port record;
    record.client = client;
    m_ports.emplace(ref, record);
    if (port != nullptr)
        *port = ref;
    return NoError;
}

Status FakeMidiBackEnd::portConnectSource(PortRef port, EndpointRef source, void* connRefCon)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Status failure;
    if (takeFailure(CallPortConnectSource, &failure))
        return failure;
    auto it = m_ports.find(port);
    if (it == m_ports.end() || !it->second.input)
        return ErrorInvalidPort;
    auto object = m_objects.find(source);
    if (object == m_objects.end() || object->second.kind != Kind::Source)
        return ErrorUnknownEndpoint;
    // Connecting the same source again replaces its refCon and does not add a second connection,
    // so a list still arrives once.
    it->second.connections[source] = connRefCon;
    return NoError;
}

// Does not take the dispatch lock, so it does not wait for a read proc already running on the
// reader thread.
Status FakeMidiBackEnd::portDisconnectSource(PortRef port, EndpointRef source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Status failure;
    if (takeFailure(CallPortDisconnectSource, &failure))
        return failure;
    auto it = m_ports.find(port);
    if (it == m_ports.end())
        return ErrorInvalidPort;
    if (it->second.connections.erase(source) == 0)
        return ErrorNoConnection;
    return NoError;
}

Status FakeMidiBackEnd::portDispose(PortRef port)
{
    // Waits for a delivery in progress, so the owner can free what refCon points to after a
    // successful return. Taken before m_mutex, as in readLoop(); the opposite order could
    // deadlock.
    std::lock_guard<std::recursive_mutex> dispatch(m_dispatchMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    Status failure;
    if (takeFailure(CallPortDispose, &failure))
        return failure;
    return m_ports.erase(port) != 0 ? NoError : ErrorInvalidPort;
}

// Records each packet and, if the destination is looped, queues the list for the reader. Nothing
// is recorded when a check or an armed failure ends the call early.
Status FakeMidiBackEnd::send(PortRef port, EndpointRef destination, const PacketList* list)
{
    EndpointRef loopSource = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Status failure;
        if (takeFailure(CallSend, &failure))
            return failure;
        auto it = m_ports.find(port);
        if (it == m_ports.end() || it->second.input)
            return ErrorInvalidPort;
        auto object = m_objects.find(destination);
        if (object == m_objects.end() || object->second.kind != Kind::Destination)
            return ErrorUnknownEndpoint;
        loopSource = object->second.loopSource;

        const Packet* packet = &list->packet[0];
        for (uint32_t i = 0; i < list->numPackets; ++i) {
            m_sent.emplace_back();
            SentRecord& record = m_sent.back();
            record.port = port;
            record.destination = destination;
            record.timeStamp = packet->timeStamp;
            record.length = packet->length;
            // Packets that fit, including one of exactly the buffer's size, are stored in the
            // record itself and need no allocation of their own.
            if (packet->length <= sizeof record.small)
                std::memcpy(record.small, packet->data, packet->length);
            else
                record.large.assign(packet->data, packet->data + packet->length);
            packet = packetNext(packet);
        }
    }
    // Done after m_mutex is released: enqueue() may wait for room in the ring, and the reader
    // needs m_mutex to make that room.
    if (loopSource != 0)
        enqueue(loopSource, list, true);
    return NoError;
}

} // namespace midi
} // namespace zem

/*
 * Offers MIDI clients, ports and endpoints over the ALSA sequencer. Each client with a sequencer
 * opens two handles: a non-blocking one whose announcements reach the notify procedure through
 * Qt's event loop, and one carrying its ports, read by its own thread and written by send.
 * Incoming events go from readLoop to dispatch, which turns them into packets for the connected
 * port's read procedure. Impl's mutex guards the lists and lookups, while each client has one lock
 * for delivery and one for sending. Endpoint indices refer to the latest scan, so count before
 * looking up by index.
 */
#include "platform/coremidi/AlsaMidiBackEnd.h"

#include "platform/mach/MachTime.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QThread>
#include <QtDebug>

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zem {
namespace midi {

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "zorvane.platform")

constexpr const char* SequencerDevice = "/dev/snd/seq";
constexpr const char* SoundDeviceFolder = "/dev/snd";
// Encoded system-exclusive events are cut at this size; the output buffer holds many of them.
constexpr long EncoderBufferSize = 256;

// Endpoints, entities and units are sequencer addresses with a kind in the top byte.
constexpr uint32_t EndpointTag = 0x01000000u;
constexpr uint32_t EntityTag = 0x02000000u;
constexpr uint32_t UnitTag = 0x03000000u;
constexpr uint32_t TagMask = 0xff000000u;

// Packs client and port into one number that needs no table: client 20, port 1 gives 0x01001401.
// Each keeps its low 8 bits only.
EndpointRef endpointRef(int client, int port)
{
    return EndpointTag | (uint32_t(client & 0xff) << 8) | uint32_t(port & 0xff);
}

bool isEndpoint(ObjectRef ref)
{
    return (ref & TagMask) == EndpointTag;
}

// An endpoint keeps the client in its second byte, an entity or unit in its lowest: 0x01001401 and
// 0x02000014 both give client 20.
int clientOf(ObjectRef ref)
{
    return (ref & TagMask) == EndpointTag ? int((ref >> 8) & 0xff) : int(ref & 0xff);
}

int portOf(EndpointRef ref)
{
    return int(ref & 0xff);
}

/** Names from outside may be any bytes: bad UTF-8 sequences are replaced. */
std::string cleanName(const char* name)
{
    return name != nullptr ? QString::fromUtf8(name).toStdString() : std::string();
}

void nameThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

} // namespace

/** One client of this layer. */
struct ClientRecord;

/** One port of a client. Shared, so a sender can finish while the port is disposed. */
struct PortRecord
{
    PortRef ref = 0;
    // Keeps the client alive for a sender that still holds the port. An input port is also in the
    // client's inputPorts, so that ring of owners has to be broken by erasing it there.
    std::shared_ptr<ClientRecord> client;
    int alsaPort = -1;
    bool input = false;
    ReadProc proc = nullptr;
    void* refCon = nullptr;
    snd_midi_event_t* codec = nullptr;        // decoder (input, read thread) or encoder (output, under sendMutex)
    std::map<EndpointRef, void*> connections; // under the client's dispatch mutex

    ~PortRecord()
    {
        if (codec != nullptr)
            snd_midi_event_free(codec);
    }
};

/** Reads the system's announcements on the client's thread. Owns the handle it reads. */
class AnnounceWatcher : public QObject
{
public:
    AnnounceWatcher(AlsaMidiBackEnd::Impl* owner, snd_seq_t* handle, NotifyProc proc, void* refCon);
    ~AnnounceWatcher() override;

    /** No notification after this, even one already on its way. */
    void disable() { m_enabled.store(false); }

private:
    void readAnnouncements();

    AlsaMidiBackEnd::Impl* m_owner;
    snd_seq_t* m_handle;
    NotifyProc m_proc;
    void* m_refCon;
    std::atomic<bool> m_enabled {true};
    std::vector<QSocketNotifier*> m_notifiers;
};

// Without a sequencer ports, watcher and reader stay unset, yet the client is valid. The record is
// shared: the read thread and the client's ports hold it beyond its removal from Impl's map.
struct ClientRecord
{
    ClientRef ref = 0;
    snd_seq_t* ports = nullptr; // the client's ports: read by the reader, written by senders
    int portsClientId = -1;
    int announceClientId = -1;
    AnnounceWatcher* watcher = nullptr;
    // An eventfd polled along with the sequencer; writing to it is how clientDispose ends the read
    // thread.
    int wakeFd = -1;
    std::thread reader;

    std::mutex sendMutex;                                  // the output buffer of ports and the encoders
    // Recursive, because a read procedure runs with it held and may call portConnectSource, which
    // locks it again.
    std::recursive_mutex dispatchMutex;                    // held while read procedures run
    std::map<int, std::shared_ptr<PortRecord>> inputPorts; // by sequencer port, under dispatchMutex
};

struct AlsaMidiBackEnd::Impl
{
    std::mutex mutex; // everything below
    snd_seq_t* query = nullptr;
    bool queryTried = false;
    bool unavailableLogged = false;
    // Numbers of the handles opened here (queries, announcements, ports), so that scan and the
    // watchers pass over this program's own clients.
    std::set<int> ownClients;
    // As of the last scan; source and destination index into these lists without looking at the
    // system again.
    std::vector<EndpointRef> sources;
    std::vector<EndpointRef> destinations;
    std::map<ClientRef, std::shared_ptr<ClientRecord>> clients;
    std::map<PortRef, std::shared_ptr<PortRecord>> ports;
    // Clients and ports draw from the same count, so a client's number is not also a port's. It
    // starts at 1, which leaves 0 for none.
    ObjectRef nextRef = 1;

    /** Opens a handle; logs once when the sequencer cannot be reached. Under mutex. */
    snd_seq_t* open(const std::string& name, int mode)
    {
        if (!AlsaMidiBackEnd::sequencerAvailable()) {
            if (!unavailableLogged) {
                const QString line = QStringLiteral("MIDI: no ALSA sequencer (%1 cannot be opened): no MIDI ports")
                                         .arg(QLatin1String(SequencerDevice));
                // A machine without any sound device (a server, a virtual machine) has no MIDI
                // either, and nothing went wrong; with sound devices the sequencer is missed.
                if (access(SoundDeviceFolder, F_OK) == 0)
                    qCWarning(lcPlatform).noquote() << line;
                else
                    qCInfo(lcPlatform).noquote() << line;
            }
            unavailableLogged = true;
            return nullptr;
        }
        snd_seq_t* handle = nullptr;
        const int err = snd_seq_open(&handle, "default", SND_SEQ_OPEN_DUPLEX, mode);
        if (err < 0) {
            if (!unavailableLogged)
                qCWarning(lcPlatform).noquote() << QStringLiteral("MIDI: no ALSA sequencer (%1): no MIDI ports")
                                                       .arg(QString::fromLocal8Bit(snd_strerror(err)));
            unavailableLogged = true;
            return nullptr;
        }
        snd_seq_set_client_name(handle, name.c_str());
        ownClients.insert(snd_seq_client_id(handle));
        return handle;
    }

    /** The handle for questions about the system. Under mutex. */
    snd_seq_t* queryHandle()
    {
        if (!queryTried) {
            queryTried = true;
            query = open("zemDeviceManager queries", SND_SEQ_NONBLOCK);
        }
        return query;
    }

    // Called from the watchers, which hold no lock. It returns with the mutex free, so the notify
    // procedure can go on to ask for sources.
    bool isOwnClient(int client)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ownClients.count(client) != 0;
    }

    /** Fills sources and destinations afresh. Under mutex. */
    void scan()
    {
        sources.clear();
        destinations.clear();
        snd_seq_t* handle = queryHandle();
        if (handle == nullptr)
            return;
        snd_seq_client_info_t* clientInfo;
        snd_seq_port_info_t* portInfo;
        snd_seq_client_info_alloca(&clientInfo);
        snd_seq_port_info_alloca(&portInfo);
        // Minus one makes the search start before client 0; each query then steps to the next
        // number and fails after the last.
        snd_seq_client_info_set_client(clientInfo, -1);
        while (snd_seq_query_next_client(handle, clientInfo) >= 0) {
            const int client = snd_seq_client_info_get_client(clientInfo);
            if (client == SND_SEQ_CLIENT_SYSTEM || ownClients.count(client) != 0)
                continue;
            snd_seq_port_info_set_client(portInfo, client);
            snd_seq_port_info_set_port(portInfo, -1);
            while (snd_seq_query_next_port(handle, portInfo) >= 0) {
                const unsigned int caps = snd_seq_port_info_get_capability(portInfo);
                if (caps & SND_SEQ_PORT_CAP_NO_EXPORT)
                    continue;
                const int port = snd_seq_port_info_get_port(portInfo);
                const unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                const unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
                // Reading alone is not enough: other clients may subscribe only with the SUBS flag
                // too. A port with all four flags lands in both lists under the same reference.
                if ((caps & readable) == readable)
                    sources.push_back(endpointRef(client, port));
                if ((caps & writable) == writable)
                    destinations.push_back(endpointRef(client, port));
            }
        }
    }

    void readLoop(std::shared_ptr<ClientRecord> client);
    void dispatch(ClientRecord& client, const snd_seq_event_t* event, std::vector<uint8_t>& buffer);
};

// The notifiers belong to the thread that builds the watcher, so announcements are read in that
// thread's event loop; clientCreate's caller needs one running there to be notified.
AnnounceWatcher::AnnounceWatcher(AlsaMidiBackEnd::Impl* owner, snd_seq_t* handle, NotifyProc proc, void* refCon)
    : m_owner(owner)
    , m_handle(handle)
    , m_proc(proc)
    , m_refCon(refCon)
{
    const int count = snd_seq_poll_descriptors_count(handle, POLLIN);
    std::vector<pollfd> fds(std::size_t(count > 0 ? count : 0));
    const int filled = fds.empty() ? 0 : snd_seq_poll_descriptors(handle, fds.data(), unsigned(fds.size()), POLLIN);
    for (int i = 0; i < filled; ++i) {
        auto* notifier = new QSocketNotifier(fds[std::size_t(i)].fd, QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { readAnnouncements(); });
        m_notifiers.push_back(notifier);
    }
}

// The notifiers are children and go only after this body, so they are switched off before the
// handle closes the descriptor they watch.
AnnounceWatcher::~AnnounceWatcher()
{
    for (QSocketNotifier* notifier : m_notifiers)
        notifier->setEnabled(false);
    snd_seq_close(m_handle);
}

// Drains the queue until the non-blocking handle has no more events and returns an error, since
// one wake-up may stand for several announcements.
void AnnounceWatcher::readAnnouncements()
{
    for (;;) {
        snd_seq_event_t* event = nullptr;
        const int err = snd_seq_event_input(m_handle, &event);
        if (err == -ENOSPC) {
            // Announcements were lost: whatever they said, the lists must be read again.
            if (m_enabled.load() && m_proc != nullptr) {
                const Notification notification {NotificationObjectAdded, uint32_t(sizeof(Notification))};
                m_proc(&notification, m_refCon);
            }
            continue;
        }
        if (err < 0 || event == nullptr)
            return;
        NotificationId id;
        switch (event->type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_PORT_START: id = NotificationObjectAdded; break;
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_PORT_EXIT: id = NotificationObjectRemoved; break;
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_CHANGE: id = NotificationPropertyChanged; break;
        default: continue;
        }
        if (m_owner->isOwnClient(event->data.addr.client))
            continue;
        if (m_enabled.load() && m_proc != nullptr) {
            const Notification notification {id, uint32_t(sizeof(Notification))};
            m_proc(&notification, m_refCon);
        }
    }
}

// Runs on the client's own thread until clientDispose writes to wakeFd. It sleeps in poll with no
// time limit, so without that write the join would wait forever.
void AlsaMidiBackEnd::Impl::readLoop(std::shared_ptr<ClientRecord> client)
{
    nameThread("ZemMidiRead");
    // Room for a list of one packet of the largest size, which is what deliver builds; it is
    // reused for every event.
    std::vector<uint8_t> buffer(PacketListHeaderSize + PacketHeaderSize + MaxPacketLength);
    const int count = snd_seq_poll_descriptors_count(client->ports, POLLIN);
    // One slot more than the sequencer asks for, kept last for wakeFd: with one descriptor there
    // are two slots, and the wake-up is in the second.
    std::vector<pollfd> fds(std::size_t(count > 0 ? count : 0) + 1);
    const int filled = snd_seq_poll_descriptors(client->ports, fds.data(), unsigned(fds.size() - 1), POLLIN);
    fds.resize(std::size_t(filled > 0 ? filled : 0) + 1);
    fds.back().fd = client->wakeFd;
    fds.back().events = POLLIN;
    fds.back().revents = 0;

    for (;;) {
        const int ready = poll(fds.data(), nfds_t(fds.size()), -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds.back().revents & POLLIN))
            return;
        // The handle blocks, so after the first event only those already fetched into the
        // library's buffer are taken; an empty buffer goes back to poll, where wakeFd is seen too.
        do {
            snd_seq_event_t* event = nullptr;
            const int err = snd_seq_event_input(client->ports, &event);
            if (err == -ENOSPC)
                continue; // the kernel's queue overflowed: what was lost is lost
            if (err < 0 || event == nullptr)
                break;
            dispatch(*client, event, buffer);
        } while (snd_seq_event_input_pending(client->ports, 0) > 0);
    }
}

// Hands one event to the port it was addressed to, if that port is connected to the sender. The
// lock is held throughout, so portDispose and portDisconnectSource on other threads wait for a
// running read procedure.
void AlsaMidiBackEnd::Impl::dispatch(ClientRecord& client, const snd_seq_event_t* event, std::vector<uint8_t>& buffer)
{
    std::lock_guard<std::recursive_mutex> lock(client.dispatchMutex);
    auto found = client.inputPorts.find(event->dest.port);
    // An event can still be queued for a port or connection that was removed in the meantime; it
    // is dropped.
    if (found == client.inputPorts.end())
        return;
    PortRecord& port = *found->second;
    const EndpointRef source = endpointRef(event->source.client, event->source.port);
    auto connection = port.connections.find(source);
    if (connection == port.connections.end() || port.proc == nullptr)
        return;

    const TimeStamp now = zem::platform::absoluteTime();
    // The list lives in the shared buffer and is overwritten by the next packet, so a read
    // procedure must copy what it keeps.
    auto deliver = [&](const uint8_t* bytes, std::size_t length) {
        PacketListWriter writer(buffer.data(), buffer.size());
        if (writer.add(now, bytes, length))
            port.proc(writer.list(), port.refCon, connection->second);
    };

    if (event->type == SND_SEQ_EVENT_SYSEX) {
        // Long system-exclusive data is handed on in packets of the largest size.
        const auto* bytes = static_cast<const uint8_t*>(event->data.ext.ptr);
        std::size_t left = bytes != nullptr ? event->data.ext.len : 0;
        // With data two and a half times MaxPacketLength long, this makes two full packets and one
        // half as long.
        while (left > 0) {
            const std::size_t chunk = left < MaxPacketLength ? left : MaxPacketLength;
            deliver(bytes, chunk);
            bytes += chunk;
            left -= chunk;
        }
        return;
    }
    uint8_t bytes[64];
    const long length = snd_midi_event_decode(port.codec, bytes, sizeof bytes, event);
    if (length > 0)
        deliver(bytes, std::size_t(length));
}

AlsaMidiBackEnd::AlsaMidiBackEnd()
    : d(std::make_unique<Impl>())
{
}

// The references are copied first, because clientDispose takes the mutex itself and erases from
// the map being walked. The query handle goes last.
AlsaMidiBackEnd::~AlsaMidiBackEnd()
{
    std::vector<ClientRef> refs;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (const auto& entry : d->clients)
            refs.push_back(entry.first);
    }
    for (ClientRef ref : refs)
        clientDispose(ref);
    if (d->query != nullptr)
        snd_seq_close(d->query);
}

bool AlsaMidiBackEnd::sequencerAvailable()
{
    return access(SequencerDevice, R_OK | W_OK) == 0;
}

// Succeeds without a sequencer as well: the client then exists with null ports, and creating a
// port on it gives ErrorNotAvailable.
Status AlsaMidiBackEnd::clientCreate(const std::string& name, NotifyProc proc, void* refCon, ClientRef* client)
{
    auto record = std::make_shared<ClientRecord>();
    snd_seq_t* announce = nullptr;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        record->ref = d->nextRef++;
        d->queryHandle();
        // Announcements are drained without waiting, hence the non-blocking handle; the ports'
        // handle blocks, so that a full output makes send wait instead of fail.
        announce = d->open(name, SND_SEQ_NONBLOCK);
        record->ports = announce != nullptr ? d->open(name, 0) : nullptr;
        if (announce != nullptr && record->ports == nullptr) {
            d->ownClients.erase(snd_seq_client_id(announce));
            snd_seq_close(announce);
            announce = nullptr;
        }
        d->clients.emplace(record->ref, record);
    }
    if (client != nullptr)
        *client = record->ref;
    if (announce == nullptr)
        return NoError; // a client without ports to find: the one line was logged

    record->announceClientId = snd_seq_client_id(announce);
    record->portsClientId = snd_seq_client_id(record->ports);
    const int listener = snd_seq_create_simple_port(
        announce, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
    if (listener < 0
        || snd_seq_connect_from(announce, listener, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
        qCWarning(lcPlatform).noquote()
            << "MIDI: cannot follow the sequencer's announcements; ports plugged in later stay unseen";
    record->watcher = new AnnounceWatcher(d.get(), announce, proc, refCon);

    record->wakeFd = eventfd(0, EFD_CLOEXEC);
    Impl* impl = d.get();
    // Started last, once ports and wakeFd are set, as the thread reads both without a lock. Its
    // copy of record keeps the client alive while it runs.
    record->reader = std::thread([impl, record] { impl->readLoop(record); });
    return NoError;
}

// Takes the client apart in a fixed order: out of the maps, so new calls no longer find it; then
// the watcher, the read thread, and last the handle. The mutex is released after the first step,
// since a read procedure may need it before the thread can be joined.
Status AlsaMidiBackEnd::clientDispose(ClientRef client)
{
    std::shared_ptr<ClientRecord> record;
    std::vector<std::shared_ptr<PortRecord>> ports;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto it = d->clients.find(client);
        if (it == d->clients.end())
            return ErrorInvalidClient;
        record = it->second;
        d->clients.erase(it);
        for (auto port = d->ports.begin(); port != d->ports.end();) {
            if (port->second->client == record) {
                ports.push_back(port->second);
                port = d->ports.erase(port);
            } else {
                ++port;
            }
        }
        d->ownClients.erase(record->announceClientId);
        d->ownClients.erase(record->portsClientId);
    }

    if (record->watcher != nullptr) {
        record->watcher->disable();
        // Socket notifiers belong to their thread, so from another one the deletion is left to the
        // watcher's event loop; disable() covers the time until then.
        if (record->watcher->thread() == QThread::currentThread())
            delete record->watcher;
        else
            record->watcher->deleteLater();
        record->watcher = nullptr;
    }
    if (record->reader.joinable()) {
        const uint64_t one = 1;
        if (write(record->wakeFd, &one, sizeof one) != ssize_t(sizeof one))
            qCWarning(lcPlatform).noquote() << "MIDI: cannot wake the read thread";
        record->reader.join();
    }
    if (record->wakeFd >= 0)
        close(record->wakeFd);
    {
        std::lock_guard<std::recursive_mutex> dispatch(record->dispatchMutex);
        record->inputPorts.clear();
    }
    // Waits for a send in progress; one that comes later finds ports null and returns
    // ErrorInvalidClient.
    std::lock_guard<std::mutex> sending(record->sendMutex);
    if (record->ports != nullptr) {
        snd_seq_close(record->ports);
        record->ports = nullptr;
    }
    return NoError;
}

unsigned long AlsaMidiBackEnd::numberOfSources()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->scan();
    return d->sources.size();
}

// Reads the last scan; an index past its end, or one asked for before any scan, gives 0.
EndpointRef AlsaMidiBackEnd::source(unsigned long index)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return index < d->sources.size() ? d->sources[index] : 0;
}

unsigned long AlsaMidiBackEnd::numberOfDestinations()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->scan();
    return d->destinations.size();
}

EndpointRef AlsaMidiBackEnd::destination(unsigned long index)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return index < d->destinations.size() ? d->destinations[index] : 0;
}

// Asks the sequencer each time, so a renamed or removed port shows at once. An endpoint gives its
// port's name; an entity or unit gives the name of its client, for 0x02000014 that of client 20. A
// null value only tests that the object exists.
Status AlsaMidiBackEnd::objectGetStringProperty(ObjectRef object, StringProperty property, std::string* value)
{
    if (property != PropertyName)
        return ErrorUnknownProperty;
    if (object == 0)
        return ErrorObjectNotFound;
    std::lock_guard<std::mutex> lock(d->mutex);
    snd_seq_t* handle = d->queryHandle();
    if (handle == nullptr)
        return ErrorNotAvailable;
    if (isEndpoint(object)) {
        snd_seq_port_info_t* info;
        snd_seq_port_info_alloca(&info);
        if (snd_seq_get_any_port_info(handle, clientOf(object), portOf(object), info) < 0)
            return ErrorObjectNotFound;
        if (value != nullptr)
            *value = cleanName(snd_seq_port_info_get_name(info));
        return NoError;
    }
    snd_seq_client_info_t* info;
    snd_seq_client_info_alloca(&info);
    if (snd_seq_get_any_client_info(handle, clientOf(object), info) < 0)
        return ErrorObjectNotFound;
    if (value != nullptr)
        *value = cleanName(snd_seq_client_info_get_name(info));
    return NoError;
}

// Pure arithmetic on the number: 0x01001401 gives entity 0x02000014, whether or not the client
// still exists. Every port of a client thus shares one entity.
Status AlsaMidiBackEnd::endpointGetEntity(EndpointRef endpoint, EntityRef* entity)
{
    if (!isEndpoint(endpoint))
        return ErrorWrongEndpointType;
    if (entity != nullptr)
        *entity = EntityTag | uint32_t(clientOf(endpoint));
    return NoError;
}

Status AlsaMidiBackEnd::entityGetDevice(EntityRef entity, DeviceRef* device)
{
    if ((entity & TagMask) != EntityTag)
        return ErrorObjectNotFound;
    if (device != nullptr)
        *device = UnitTag | uint32_t(clientOf(entity));
    return NoError;
}

Status AlsaMidiBackEnd::inputPortCreate(ClientRef client, const std::string& name, ReadProc proc, void* refCon,
                                        PortRef* port)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->clients.find(client);
    if (it == d->clients.end())
        return ErrorInvalidClient;
    std::shared_ptr<ClientRecord> record = it->second;
    if (record->ports == nullptr)
        return ErrorNotAvailable;
    auto created = std::make_shared<PortRecord>();
    created->client = record;
    created->input = true;
    created->proc = proc;
    created->refCon = refCon;
    int err = snd_midi_event_new(EncoderBufferSize, &created->codec);
    if (err < 0)
        return Status(err);
    // Otherwise the notes 90 3C 64 and 90 3E 64 would reach the reader as 90 3C 64 and a bare 3E
    // 64.
    snd_midi_event_no_status(created->codec, 1); // every message with its status byte
    err = snd_seq_create_simple_port(record->ports, name.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (err < 0)
        return Status(err);
    created->alsaPort = err;
    created->ref = d->nextRef++;
    {
        std::lock_guard<std::recursive_mutex> dispatch(record->dispatchMutex);
        record->inputPorts[created->alsaPort] = created;
    }
    d->ports.emplace(created->ref, created);
    if (port != nullptr)
        *port = created->ref;
    return NoError;
}

Status AlsaMidiBackEnd::outputPortCreate(ClientRef client, const std::string& name, PortRef* port)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->clients.find(client);
    if (it == d->clients.end())
        return ErrorInvalidClient;
    std::shared_ptr<ClientRecord> record = it->second;
    if (record->ports == nullptr)
        return ErrorNotAvailable;
    auto created = std::make_shared<PortRecord>();
    created->client = record;
    int err = snd_midi_event_new(EncoderBufferSize, &created->codec);
    if (err < 0)
        return Status(err);
    err = snd_seq_create_simple_port(record->ports, name.c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT,
                                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (err < 0)
        return Status(err);
    created->alsaPort = err;
    created->ref = d->nextRef++;
    d->ports.emplace(created->ref, created);
    if (port != nullptr)
        *port = created->ref;
    return NoError;
}

Status AlsaMidiBackEnd::portConnectSource(PortRef port, EndpointRef source, void* connRefCon)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->ports.find(port);
    if (it == d->ports.end() || !it->second->input)
        return ErrorInvalidPort;
    if (!isEndpoint(source))
        return ErrorUnknownEndpoint;
    PortRecord& record = *it->second;
    // Subscribed before it is recorded: events arriving in between are dropped by dispatch, and a
    // refusal leaves no connection behind.
    const int err = snd_seq_connect_from(record.client->ports, record.alsaPort, clientOf(source), portOf(source));
    if (err < 0)
        return Status(err);
    std::lock_guard<std::recursive_mutex> dispatch(record.client->dispatchMutex);
    record.connections[source] = connRefCon;
    return NoError;
}

// The connection goes first, under the delivery lock: once it is erased, events of this source
// still in the queue are no longer delivered.
Status AlsaMidiBackEnd::portDisconnectSource(PortRef port, EndpointRef source)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->ports.find(port);
    if (it == d->ports.end())
        return ErrorInvalidPort;
    PortRecord& record = *it->second;
    {
        std::lock_guard<std::recursive_mutex> dispatch(record.client->dispatchMutex);
        if (record.connections.erase(source) == 0)
            return ErrorNoConnection;
    }
    // A source that went away took its subscription along; that is no failure here.
    const int err = snd_seq_disconnect_from(record.client->ports, record.alsaPort, clientOf(source), portOf(source));
    return err < 0 && err != -ENOENT && err != -ENXIO ? Status(err) : NoError;
}

Status AlsaMidiBackEnd::portDispose(PortRef port)
{
    std::shared_ptr<PortRecord> record;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto it = d->ports.find(port);
        if (it == d->ports.end())
            return ErrorInvalidPort;
        record = it->second;
        d->ports.erase(it);
    }
    ClientRecord& client = *record->client;
    if (record->input) {
        std::lock_guard<std::recursive_mutex> dispatch(client.dispatchMutex);
        client.inputPorts.erase(record->alsaPort);
        record->connections.clear();
    }
    std::lock_guard<std::mutex> sending(client.sendMutex);
    if (client.ports == nullptr)
        return NoError;
    const int err = snd_seq_delete_simple_port(client.ports, record->alsaPort);
    return err < 0 ? Status(err) : NoError;
}

// Encodes the list and sends it at once. The mutex is held for the lookup only, so a send waiting
// on full output does not hold up other clients' calls; the shared record keeps the encoder alive
// meanwhile.
Status AlsaMidiBackEnd::send(PortRef port, EndpointRef destination, const PacketList* list)
{
    std::shared_ptr<PortRecord> record;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        auto it = d->ports.find(port);
        if (it == d->ports.end() || it->second->input)
            return ErrorInvalidPort;
        record = it->second;
    }
    if (!isEndpoint(destination))
        return ErrorUnknownEndpoint;

    ClientRecord& client = *record->client;
    std::lock_guard<std::mutex> sending(client.sendMutex);
    if (client.ports == nullptr)
        return ErrorInvalidClient;
    Status status = NoError;
    const Packet* packet = &list->packet[0];
    for (uint32_t i = 0; i < list->numPackets; ++i) {
        // Each packet starts afresh: an unfinished message or running status from the one before
        // does not carry over.
        snd_midi_event_reset_encode(record->codec);
        const uint8_t* bytes = packet->data;
        long left = packet->length;
        while (left > 0) {
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            // Takes bytes up to the end of one event and says how many. For 90 3C 64 80 3C 40 left
            // goes 6, 3, 0 and two events go out; a 600-byte system-exclusive packet is cut into
            // 256, 256 and 88.
            const long used = snd_midi_event_encode(record->codec, bytes, left, &event);
            // Zero would loop forever, so it ends the packet as an error does; the packets after
            // it are still tried.
            if (used <= 0) {
                status = used < 0 ? Status(used) : ErrorMessageSend;
                break;
            }
            bytes += used;
            left -= used;
            if (event.type == SND_SEQ_EVENT_NONE)
                continue;
            snd_seq_ev_set_source(&event, record->alsaPort);
            snd_seq_ev_set_dest(&event, clientOf(destination), portOf(destination));
            // Bypasses the sequencer's queues: the event is delivered when drained, with no regard
            // to the packet's time.
            snd_seq_ev_set_direct(&event);
            // Copies the event, including system-exclusive bytes it only points to, so the
            // encoder's buffer is free for the next one.
            const int err = snd_seq_event_output(client.ports, &event);
            if (err < 0)
                status = Status(err);
        }
        packet = packetNext(packet);
    }
    // Events still in the output buffer leave only now. An earlier error takes precedence in the
    // result.
    const int err = snd_seq_drain_output(client.ports);
    if (err < 0 && status == NoError)
        status = Status(err);
    return status;
}

} // namespace midi
} // namespace zem

/*
 * Hands out numbered references to services, iterators and interest notifications, all kept in one
 * locked registry, and feeds them from the watch of a back end. A caller creates a port, adds its
 * source to a run loop to start the watch, and gets an iterator from a matching request. Device
 * events enter through the port, which queues records on its iterators or calls its interest
 * callbacks. iteratorNext() turns a queued record into a service, which can then be named or asked
 * for messages.
 */
#include "platform/iokit/IOKitServices.h"

#include "platform/iokit/UdevUsbBackEnd.h"
#include "platform/iokit/UsbBackEnd.h"

#include <QThread>

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace zem {
namespace iokit {

struct MatchingDictionary
{
    std::string className;
};

struct RunLoop
{
    QThread* thread = nullptr;
};

struct RunLoopSource
{
    // Points back to the port that contains this source, so the source lives exactly as long as
    // the port.
    NotificationPort* port = nullptr;
    RunLoop* runLoop = nullptr;
};

namespace {

struct IteratorObject
{
    NotificationPort* port = nullptr;
    ServiceMatchingCallback callback = nullptr;
    void* refCon = nullptr;
    // Devices not yet fetched; each becomes a service object only when iteratorNext() takes it.
    std::deque<UsbDeviceRecord> pending;
};

struct InterestObject
{
    NotificationPort* port = nullptr;
    // A copy of the device's id, so messages keep matching after the caller has released the
    // service.
    std::string id;
    Service service = 0;
    ServiceInterestCallback callback = nullptr;
    void* refCon = nullptr;
};

/** Every object handed out, by reference. Used on the notification thread;
    locked, since a test may look from elsewhere. */
struct Registry
{
    // Recursive because callbacks run with the lock held and may call back into this layer, for
    // example iteratorNext() or objectRelease(), on the same thread.
    std::recursive_mutex mutex;
    // Starts at 1, as 0 means no object. The three object maps share this counter, so a reference
    // is found in at most one of them.
    Object next = 1;
    std::map<Object, UsbDeviceRecord> services;
    std::map<Object, IteratorObject> iterators;
    std::map<Object, InterestObject> interests;
    std::map<QThread*, RunLoop*> runLoops;
};

Registry& registry()
{
    // Lives to the end of the process, like the run loops it hands out.
    static Registry* const instance = new Registry;
    return *instance;
}

std::atomic<UsbBackEnd*> g_current {nullptr};

// Built on first use, so nothing of udev is set up while another back end is current.
UsbBackEnd* udev()
{
    static UsbBackEnd* const instance = new UdevUsbBackEnd;
    return instance;
}

} // namespace

/** A port: its watch reports devices, which it hands to its notifications. */
struct NotificationPort : UsbWatchListener
{
    std::unique_ptr<UsbDeviceWatch> watch;
    RunLoopSource source;
    bool started = false;

    void deviceAdded(const UsbDeviceRecord& device) override
    {
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        // The record is queued on every iterator of this port before the first callback runs. The
        // references are collected because a callback may add or release iterators, so each is
        // looked up again.
        std::vector<Object> ready;
        for (auto& entry : r.iterators) {
            if (entry.second.port == this) {
                entry.second.pending.push_back(device);
                ready.push_back(entry.first);
            }
        }
        for (Object ref : ready) {
            auto it = r.iterators.find(ref);
            if (it != r.iterators.end() && it->second.callback != nullptr)
                it->second.callback(it->second.refCon, ref);
        }
    }

    void deviceMessage(const std::string& id, MessageType type) override
    {
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        std::vector<Object> told;
        for (const auto& entry : r.interests) {
            if (entry.second.port == this && entry.second.id == id)
                told.push_back(entry.first);
        }
        // A callback may release its own notification (and others): look each one up again.
        for (Object ref : told) {
            auto it = r.interests.find(ref);
            if (it == r.interests.end() || it->second.callback == nullptr)
                continue;
            // Copied, since the callback may release this very notification and so erase the map
            // entry.
            const InterestObject interest = it->second;
            interest.callback(interest.refCon, interest.service, type, nullptr);
        }
    }
};

UsbBackEnd* backEnd()
{
    UsbBackEnd* current = g_current.load(std::memory_order_acquire);
    return current != nullptr ? current : udev();
}

void setBackEnd(UsbBackEnd* backEnd)
{
    // The release store pairs with the acquire load in backEnd(), so a thread that sees the new
    // pointer also sees the object behind it fully built.
    g_current.store(backEnd, std::memory_order_release);
}

// Keeps the raw pointer, null included, so that the end of the scope brings back the udev default
// without creating it here. Nested scopes must end in reverse order.
ScopedBackEnd::ScopedBackEnd(UsbBackEnd* backEnd)
    : m_previous(g_current.load(std::memory_order_acquire))
{
    setBackEnd(backEnd);
}

ScopedBackEnd::~ScopedBackEnd()
{
    setBackEnd(m_previous);
}

MatchingDictionary* serviceMatching(const char* className)
{
    if (className == nullptr || !backEnd()->canMatch(className))
        return nullptr;
    auto* dictionary = new MatchingDictionary;
    dictionary->className = className;
    return dictionary;
}

void releaseDictionary(MatchingDictionary* dictionary)
{
    delete dictionary;
}

NotificationPort* notificationPortCreate()
{
    auto* port = new NotificationPort;
    port->source.port = port;
    // The port keeps the watch of the back end that is current now; a later setBackEnd() does not
    // move it.
    port->watch = backEnd()->watch();
    return port;
}

void notificationPortDestroy(NotificationPort* port)
{
    if (port == nullptr)
        return;
    Registry& r = registry();
    {
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        // Iterators and interest notifications hold a raw pointer to the port, so they go before
        // it does. Services hold none and stay until the caller releases them.
        for (auto it = r.iterators.begin(); it != r.iterators.end();)
            it = it->second.port == port ? r.iterators.erase(it) : std::next(it);
        for (auto it = r.interests.begin(); it != r.interests.end();)
            it = it->second.port == port ? r.interests.erase(it) : std::next(it);
    }
    delete port;
}

RunLoopSource* notificationPortGetRunLoopSource(NotificationPort* port)
{
    return port != nullptr ? &port->source : nullptr;
}

RunLoop* runLoopGetCurrent()
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    QThread* thread = QThread::currentThread();
    // The reference to the map slot lets the new loop be stored in place. A thread gets the same
    // pointer on each call, which runLoopContainsSource() needs to compare by address.
    RunLoop*& loop = r.runLoops[thread];
    if (loop == nullptr) {
        loop = new RunLoop;
        loop->thread = thread;
    }
    return loop;
}

bool runLoopContainsSource(RunLoop* runLoop, RunLoopSource* source)
{
    return runLoop != nullptr && source != nullptr && source->runLoop == runLoop;
}

void runLoopAddSource(RunLoop* runLoop, RunLoopSource* source)
{
    // A source joins one run loop for good; adding it again, to the same or another loop, does
    // nothing.
    if (runLoop == nullptr || source == nullptr || source->runLoop != nullptr)
        return;
    source->runLoop = runLoop;
    NotificationPort* port = source->port;
    if (port->watch && !port->started) {
        // Watching begins here and not when the port is created, because the watch reports through
        // the event loop of the thread that starts it.
        port->started = true;
        port->watch->start(port);
    }
}

Status serviceAddMatchingNotification(NotificationPort* port, const char* notificationType,
                                      MatchingDictionary* matching, ServiceMatchingCallback callback, void* refCon,
                                      Iterator* iterator)
{
    // Takes ownership ahead of the checks, so the dictionary is freed on the error returns too and
    // the caller must not release it after this call.
    std::unique_ptr<MatchingDictionary> consumed(matching);
    if (port == nullptr || matching == nullptr || iterator == nullptr || notificationType == nullptr
        || std::strcmp(notificationType, FirstMatchNotification) != 0)
        return ErrorBadArgument;
    IteratorObject object;
    object.port = port;
    object.callback = callback;
    object.refCon = refCon;
    if (port->watch) {
        // Devices already present are only queued; the callback is not called for them, so the
        // caller has to drain the iterator itself.
        for (const UsbDeviceRecord& device : port->watch->presentDevices())
            object.pending.push_back(device);
    }
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    const Object ref = r.next++;
    r.iterators.emplace(ref, std::move(object));
    *iterator = ref;
    return Success;
}

Service iteratorNext(Iterator iterator)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.iterators.find(iterator);
    if (it == r.iterators.end() || it->second.pending.empty())
        return 0;
    // Each fetch makes a new reference, so one device seen through two iterators has two services,
    // each to be released. With a fresh registry, the first iterator is 1 and its first service 2.
    const Object ref = r.next++;
    r.services.emplace(ref, it->second.pending.front());
    it->second.pending.pop_front();
    return ref;
}

Status registryEntryGetName(Object entry, char name[RegistryNameSize])
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.services.find(entry);
    if (it == r.services.end() || name == nullptr)
        return ErrorBadArgument;
    if (it->second.nameStatus != Success)
        return it->second.nameStatus;
    const std::string& text = it->second.name;
    std::size_t length =
        text.size() < std::size_t(RegistryNameSize - 1) ? text.size() : std::size_t(RegistryNameSize - 1);
    // Never end inside a UTF-8 sequence.
    if (length < text.size()) {
        // text[length] is the first byte left out. If a three-byte character starts at 126,
        // text[127] is a continuation byte, so length goes from 127 to 126 and the NUL lands at
        // name[126].
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(name, text.data(), length);
    name[length] = '\0';
    return Success;
}

Status serviceAddInterestNotification(NotificationPort* port, Service service, const char* interestType,
                                      ServiceInterestCallback callback, void* refCon, Object* notification)
{
    if (port == nullptr || notification == nullptr || interestType == nullptr
        || std::strcmp(interestType, GeneralInterest) != 0)
        return ErrorBadArgument;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // The service must still be held at this point; once the notification exists it may be
    // released. On failure *notification is left unwritten.
    auto it = r.services.find(service);
    if (it == r.services.end())
        return ErrorNotFound;
    const Status status = backEnd()->interestStatus(it->second.id);
    if (status != Success)
        return status;
    InterestObject object;
    object.port = port;
    object.id = it->second.id;
    object.service = service;
    object.callback = callback;
    object.refCon = refCon;
    const Object ref = r.next++;
    r.interests.emplace(ref, std::move(object));
    *notification = ref;
    return Success;
}

Status objectRelease(Object object)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // The tests stop at the first map that held the reference. A second release gives
    // ErrorNotFound, as does releasing an iterator or notification that went with its port.
    if (r.services.erase(object) != 0 || r.iterators.erase(object) != 0 || r.interests.erase(object) != 0)
        return Success;
    return ErrorNotFound;
}

std::size_t interestNotificationCount()
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    return r.interests.size();
}

} // namespace iokit
} // namespace zem

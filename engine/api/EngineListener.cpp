#include "engine/api/EngineListener.h"

#include "engine/core/EngineLog.h"
#include "engine/api/EngineWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"

#include <QtDebug>

#include <algorithm>
#include <thread>
#include <tuple>
#include <type_traits>

namespace {
// Observer walks under way on this thread, whatever the listener.
thread_local int t_walksOnThisThread = 0;
} // namespace

EngineListener::EngineListener(StateMap* map)
    : m_currentObservers(new PublishedList)
    , m_stateMap(map)
{
    m_observers.store(m_currentObservers.get());
}

EngineListener::~EngineListener() = default;

void EngineListener::addObserver(EngineObserver* observer)
{
    std::lock_guard<std::mutex> lock(m_observersLock);
    ObserverList list = m_currentObservers->observers;
    list.push_back(observer);
    _publish(std::move(list));
}

void EngineListener::removeObserver(EngineObserver* observer)
{
    std::vector<const PublishedList*> replaced;
    {
        std::lock_guard<std::mutex> lock(m_observersLock);
        ObserverList list = m_currentObservers->observers;
        auto it = std::find(list.begin(), list.end(), observer);
        if (it == list.end())
            return;
        list.erase(it);
        _publish(std::move(list));
        // Counted as a walk, this keeps the replaced lists while we wait on them.
        m_walks.fetch_add(1);
        for (const std::unique_ptr<const PublishedList>& old : m_replacedObservers)
            replaced.push_back(old.get());
    }
    // A loader thread may be calling the observer from a list it took before the change;
    // the caller is about to destroy it. This thread's own walks (an observer removing
    // itself from its notification) are not waited for.
    for (const PublishedList* old : replaced)
        while (old->walkers.load() > t_walksOnThisThread)
            std::this_thread::yield();
    m_walks.fetch_sub(1);
}

void EngineListener::_publish(ObserverList list)
{
    std::unique_ptr<PublishedList> next(new PublishedList);
    next->observers = std::move(list);
    m_observers.store(next.get());
    m_observerCount.store(next->observers.size());
    m_replacedObservers.push_back(std::move(m_currentObservers));
    m_currentObservers = std::move(next);
    // A walk that holds a replaced list counted itself before the store above; with no
    // walk counted now, none does.
    if (m_walks.load() == 0)
        m_replacedObservers.clear();
}

EngineListener::ObserverWalk::ObserverWalk(const EngineListener& owner)
    : m_owner(owner)
{
    m_owner.m_walks.fetch_add(1);
    // Counted on the list before it is taken: a removal that publishes after our count
    // waits for us, one that published before it is seen here and the newer list taken.
    for (;;) {
        const PublishedList* list = m_owner.m_observers.load();
        list->walkers.fetch_add(1);
        if (m_owner.m_observers.load() == list) {
            m_list = list;
            break;
        }
        list->walkers.fetch_sub(1);
    }
    ++t_walksOnThisThread;
}

EngineListener::ObserverWalk::~ObserverWalk()
{
    --t_walksOnThisThread;
    m_list->walkers.fetch_sub(1);
    m_owner.m_walks.fetch_sub(1);
}

void EngineListener::setEngineWrapper(EngineWrapper* wrapper)
{
    m_wrapper = wrapper;
}

EngineWrapper* EngineListener::engineWrapper() const
{
    return m_wrapper.get();
}

StateMap* EngineListener::stateMap() const
{
    return m_stateMap.get();
}

void EngineListener::setMuted(bool muted)
{
    m_muted.store(muted, std::memory_order_relaxed);
}

bool EngineListener::isMuted() const
{
    return _muted();
}

void EngineListener::attachTimer(PellorTimer* timer)
{
    m_delivery.attach(timer);
}

void EngineListener::deliverDeferredNotifications()
{
    if (zem::thread::RealTimeThread::isCurrent())
        return;
    m_deferred.consumeAll([this](const DeferredNotification& record) {
        if (!_muted())
            _replay(record);
    });
    if (const std::size_t dropped = m_deferred.takeDroppedCount())
        qCWarning(lcEngine).noquote() << Q_FUNC_INFO << dropped
                                      << "notification(s) raised on the audio thread were dropped: the queue of"
                                      << m_deferred.capacity() << "was full or the arguments did not fit";
}

EngineListener::DeferredDelivery::~DeferredDelivery() = default;

void EngineListener::DeferredDelivery::attach(PellorTimer* timer)
{
    if (PellorTimer* previous = m_timer.get())
        previous->unregisterReceiver(this);
    m_timer = timer;
    if (timer != nullptr)
        timer->registerReceiver(this);
}

void EngineListener::DeferredDelivery::timeUpdate(double, double, PellorTimer*)
{
    m_owner.deliverDeferredNotifications();
}

namespace {

template <typename Method>
struct ObserverMethod;

template <typename... Params>
struct ObserverMethod<void (EngineObserver::*)(Params...)>
{
    using Arguments = DeferredArguments<std::decay_t<Params>...>;
    static_assert(Arguments::ints <= int(std::extent<decltype(DeferredNotification::ints)>::value)
                      && Arguments::doubles <= int(std::extent<decltype(DeferredNotification::doubles)>::value)
                      && Arguments::pointers <= 1 && Arguments::payloads <= 1,
                  "a notification's arguments must fit one DeferredNotification");
};

} // namespace

template <Notification kind, auto method, typename... Args>
void EngineListener::_notify(const Args&... args)
{
    if (_muted())
        return;
    if (zem::thread::RealTimeThread::isCurrent()) {
        // Observers write properties and touch Qt objects: not on the audio thread.
        if (m_observerCount.load(std::memory_order_relaxed) != 0)
            m_deferred.push(kind, [&](DeferredNotification& record) {
                DeferredArgumentWriter writer(record);
                return ObserverMethod<decltype(method)>::Arguments::put(writer, args...);
            });
        return;
    }
    const ObserverWalk walk(*this);
    for (EngineObserver* observer : walk.observers())
        (observer->*method)(args...);
}

template <auto method>
void EngineListener::_replayTo(const ObserverList& observers, const DeferredNotification& record)
{
    DeferredArgumentReader reader(record);
    // Decoded once for all observers: a text becomes one std::string here, off the audio thread.
    const auto arguments = ObserverMethod<decltype(method)>::Arguments::get(reader);
    std::apply(
        [&](const auto&... args) {
            for (EngineObserver* observer : observers)
                (observer->*method)(args...);
        },
        arguments);
}

// The member named by a table line; the cast picks the right one of an overloaded name.
#define ZORVANE_OBSERVER_METHOD(name, parameters) static_cast<void(EngineObserver::*) parameters>(&EngineObserver::name)

#define ZORVANE_DEFINE_NOTIFICATION(Kind, name, parameters, arguments)                                                 \
    void EngineListener::name parameters                                                                               \
    {                                                                                                                  \
        _notify<Notification::Kind, ZORVANE_OBSERVER_METHOD(name, parameters)> arguments;                              \
    }
ZORVANE_ENGINE_NOTIFICATIONS(ZORVANE_DEFINE_NOTIFICATION)
#undef ZORVANE_DEFINE_NOTIFICATION

void EngineListener::_replay(const DeferredNotification& record)
{
    const ObserverWalk walk(*this);
    switch (record.kind) {
    case Notification::Skipped: break;
#define ZORVANE_REPLAY_NOTIFICATION(Kind, name, parameters, arguments)                                                 \
    case Notification::Kind: _replayTo<ZORVANE_OBSERVER_METHOD(name, parameters)>(walk.observers(), record); break;
        ZORVANE_ENGINE_NOTIFICATIONS(ZORVANE_REPLAY_NOTIFICATION)
#undef ZORVANE_REPLAY_NOTIFICATION
    }
}

#undef ZORVANE_OBSERVER_METHOD

#pragma once
// The engine's broadcaster: every engine part reports through it to the observers.
#include "engine/core/DeferredNotificationQueue.h"
#include "engine/api/EngineNotifications.h"
#include "engine/api/EngineObserver.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EngineWrapper;
class StateMap;

/**
    Calls every registered EngineObserver, in registration order, with each
    notification an engine part raises, and carries the process's StateMap and the
    engine's command interface to whoever is given the listener.

    A notification raised on a thread other than the audio thread reaches the observers
    at once, on that thread. One raised on the audio thread (marked with
    zem::thread::RealTimeThread) must not reach a property or a Qt object there: its
    arguments are copied into a preallocated queue, without lock or allocation, and the
    idle tick delivers the queued notifications in the order they were raised (see
    attachTimer() and deliverDeferredNotifications()). Should the queue ever fill up,
    the surplus is dropped and the idle thread logs how many.

    While muted, every notification is dropped, queued ones included.

    The observers form one published list that is never changed: adding or removing one
    publishes a new list, so a notification walks the list it started with while other
    threads change it, and the audio thread only asks whether there is any observer. A
    replaced list is freed by a later change once no walk is under way, else with the
    listener; never on the audio thread.
*/
class EngineListener : public zem::refcounted
{
public:
    /** Counted reference to the map; no command interface, no observers, not muted. */
    explicit EngineListener(StateMap* map);
    ~EngineListener() override;
    EngineListener(const EngineListener&) = delete;
    EngineListener& operator=(const EngineListener&) = delete;

    /** Appends an observer; the same observer added twice is called twice. Any thread but
        the audio thread; a notification already under way does not reach it. */
    void addObserver(EngineObserver* observer);
    /** Removes the first entry of the observer, if any, and waits until no notification
        under way on another thread can reach it any more, so that the observer may be
        destroyed next. Not on the audio thread. */
    void removeObserver(EngineObserver* observer);

    /** Replaces the command interface the listener carries (counted reference). */
    void setEngineWrapper(EngineWrapper* wrapper);
    /** The command interface, not counted; null until setEngineWrapper. */
    EngineWrapper* engineWrapper() const;
    /** The process's property map, not counted. */
    StateMap* stateMap() const;

    /** Drops every notification from now on (set first when the engine root goes). */
    void setMuted(bool muted);
    /** Whether notifications are dropped. */
    bool isMuted() const;

    /** Has every idle tick of the timer deliver the notifications queued on the audio
        thread. */
    void attachTimer(PellorTimer* timer);
    /** Delivers the notifications queued on the audio thread, oldest first (idle
        thread); logs how many were dropped since the last call, if any. */
    void deliverDeferredNotifications();

    // The notifications, each passed on to EngineObserver's operation of the same name:
    // one virtual operation per line of ZORVANE_ENGINE_NOTIFICATIONS (EngineNotifications.h).
#define ZORVANE_DECLARE_NOTIFICATION(Kind, name, parameters, arguments) virtual void name parameters;
    ZORVANE_ENGINE_NOTIFICATIONS(ZORVANE_DECLARE_NOTIFICATION)
#undef ZORVANE_DECLARE_NOTIFICATION

private:
    /** Ticks deliver the queued notifications. */
    class DeferredDelivery : public PellorTimer::TimeReceiver
    {
    public:
        explicit DeferredDelivery(EngineListener& owner)
            : m_owner(owner)
        {
        }
        ~DeferredDelivery() override;
        void attach(PellorTimer* timer);
        void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;

    private:
        EngineListener& m_owner;
    };

    using ObserverList = std::vector<EngineObserver*>;
    struct PublishedList
    {
        ObserverList observers;
        // The walks holding this list.
        mutable std::atomic<int> walkers {0};
    };

    /** Holds the published observer list for one walk: the list stays while the walk lasts. */
    class ObserverWalk
    {
    public:
        explicit ObserverWalk(const EngineListener& owner);
        ~ObserverWalk();
        ObserverWalk(const ObserverWalk&) = delete;
        ObserverWalk& operator=(const ObserverWalk&) = delete;
        const ObserverList& observers() const { return m_list->observers; }

    private:
        const EngineListener& m_owner;
        const PublishedList* m_list;
    };

    bool _muted() const
    {
        return m_muted.load(std::memory_order_relaxed);
    }
    /** Publishes list in place of the current one (under m_observersLock). */
    void _publish(ObserverList list);
    /** Passes a notification on to the observers, or queues it on the audio thread. */
    template <Notification kind, auto method, typename... Args>
    void _notify(const Args&... args);
    /** Delivers one queued notification to the observers. */
    void _replay(const DeferredNotification& record);
    template <auto method>
    static void _replayTo(const ObserverList& observers, const DeferredNotification& record);

    zem::refptr<EngineWrapper> m_wrapper;
    // The published list, its length for the audio thread, the walks under way and the
    // lists replaced while a walk might still hold them. Seq_cst throughout: a change that
    // sees no walk after publishing knows that no walk holds a replaced list.
    std::atomic<const PublishedList*> m_observers {nullptr};
    std::atomic<std::size_t> m_observerCount {0};
    mutable std::atomic<int> m_walks {0};
    std::mutex m_observersLock;
    std::unique_ptr<const PublishedList> m_currentObservers;
    std::vector<std::unique_ptr<const PublishedList>> m_replacedObservers;
    zem::refptr<StateMap> m_stateMap;
    std::atomic<bool> m_muted {false};
    DeferredNotificationQueue m_deferred;
    DeferredDelivery m_delivery {*this};
};

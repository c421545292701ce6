#pragma once
#include "foundation/state/StateMap.h"

#include <QList>

#include <atomic>
#include <map>
#include <mutex>

class PingPongQueue;

/**
    A state map for a process in which the real-time (audio) thread owns some
    properties outright.

    Incoming changes to a property declared real-time critical are applied on
    the real-time thread only: from any other thread they wait as commands
    that the real-time thread applies at the start of its cycle
    (updateRealTimeOnlyProperties). Outgoing messages leave at once only on
    the idle thread; every other thread queues them, and the idle thread
    sends them coalesced per path (sendQueuedRemoteStateChanges).

    The real-time thread never waits, never takes a lock and neither
    allocates nor frees in this map's own bookkeeping: when a command list is
    busy it tries again next cycle, its outgoing messages go into a queue
    allocated up front, and the commands it applied are freed by the next
    appender or by the idle thread.
*/
class RealTimeThreadStateMap : public StateMap
{
public:
    /** One change waiting for the real-time thread. */
    struct Command
    {
        Command(zem::refptr<Property> property, State state, int kind);
        zem::refptr<Property> property;
        State state;
        int kind;
    };

    /** Message kinds of a command. */
    enum Kind
    {
        InfoKind = 0,
        ReplaceKind = 1,
        ModifyKind = 2
    };

    RealTimeThreadStateMap(TranslatorFactory* factory, PipeWriterInterface* writer,
                           bool notifyTranslatorsOnStateChange);
    ~RealTimeThreadStateMap() override;

    /** Declares a property that only the real-time thread may change. Call
        while setting up, before other threads send. */
    void setPropertyRealTimeCritical(Property* property);

    bool stateReplace(const char* path, const State& state) override;
    bool stateModify(const char* path, const State& change) override;
    /** Incoming infos of critical properties wait for the real-time thread too. */
    void stateInfo(const char* path, const State& state) override;
    /** Same as the const overload. */
    virtual void stateInfo(const char* path, State& state);

    /** The real-time thread, once per cycle: applies the waiting commands, or
        leaves them for the next cycle while another thread appends. */
    void updateRealTimeOnlyProperties();

    void remoteStateInfo(const char* path, const State& state) override;
    void remoteStateReplace(const char* path, const State& state) override;
    void remoteStateModify(const char* path, const State& change) override;

    /** The idle thread: sends what every other thread queued. */
    void sendQueuedRemoteStateChanges();
    /** Discards the queue of a thread that will send no more. */
    void removeFromThreadedQueues(void* threadId);

private:
    bool _isCritical(Property* property) const;
    /** Applies a change as the base map would. */
    bool _apply(Property* property, const State& state, int kind);
    bool _receive(const char* path, const State& state, int kind);
    void _queueCommand(Property* property, const State& state, int kind);
    /** Routes one outgoing message by the calling thread. */
    void _route(int kind, const char* path, const State& state);
    /** Frees applied commands, unless the list is busy. */
    void _retireApplied();

    QList<Command> m_commands;
    // Commands the real-time thread applied; freed elsewhere, never there.
    QList<Command> m_retired;
    QList<zem::refptr<Property>> m_critical;
    std::atomic<int> m_busy {0};
    // Appenders exclude each other here, so at most one of them and the
    // real-time thread meet on the busy counter, and the real-time thread
    // only ever tries.
    std::mutex m_appendMutex;
    PingPongQueue* m_rtQueue;
    std::map<void*, PingPongQueue*> m_threadQueues;
    std::mutex m_queueMutex;
};

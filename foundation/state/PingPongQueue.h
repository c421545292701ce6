#pragma once
#include "foundation/state/State.h"
#include "foundation/base/weakptr.h"
#include "foundation/thread/LockFreeQueue.h"

#include <string>

class StateMap;

/**
    The outgoing messages of one sending thread of a RealTimeThreadStateMap,
    waiting for the idle thread.

    The sending thread produces, the idle thread drains without either taking
    a lock. The drain sends per path only what is still needed: an info or
    replace supersedes everything queued before it for its path, and
    consecutive changes that the property's translator can merge are merged.
*/
class PingPongQueue
{
public:
    /** One queued outgoing message. */
    struct StackState
    {
        StackState(int kind, State state, const char* path);
        int kind;
        State state;
        std::string path;
    };

    /** Message kinds. */
    enum Kind
    {
        InfoKind = 0,
        ReplaceKind = 1,
        ModifyKind = 2
    };

    /** A queue draining into map (watched, not held). */
    explicit PingPongQueue(StateMap* map);
    /** Pending messages are discarded. */
    virtual ~PingPongQueue();
    PingPongQueue(const PingPongQueue&) = delete;
    PingPongQueue& operator=(const PingPongQueue&) = delete;

    /** Queues an info (the owning thread only). */
    virtual void remoteStateInfo(const char* path, const State& state);
    /** Queues a replace (the owning thread only). */
    virtual void remoteStateReplace(const char* path, const State& state);
    /** Queues a modify (the owning thread only). */
    virtual void remoteStateModify(const char* path, const State& change);

    /** Coalesces everything queued so far and sends it through the map's
        routing, grouped by path in byte order (the draining thread only). */
    void sendQueuedRemoteStateChanges();

protected:
    /** Queues one message. */
    virtual void _produce(int kind, const char* path, const State& state);
    /** Takes the oldest queued message; false when none is waiting. */
    virtual bool _consume(int& kind, std::string& path, State& state);

    /** The map drained into, while it lives. */
    StateMap* _map() const { return m_map.get(); }

private:
    zem::weakptr<StateMap> m_map;
    zem::thread::LockFreeQueue<StackState*> m_pending;
};

#pragma once
#include "foundation/state/StateMap.h"
#include "foundation/thread/MultipleProducerLockFreeRingBuffer.h"
#include "foundation/thread/MultipleProducerLockFreeSingleConsumerQueue.h"

#include <boost/function.hpp>

#include <QThread>

#include <atomic>

/**
    A state map that belongs to one thread, its owner: the thread that
    constructed it.

    Changes sent on the owner thread go through at once. Changes sent on any
    other thread are parked in a lock-free ring without locking or allocating,
    and carried out when the owner calls idle(); removals asked for elsewhere
    wait there as well. Parked messages hold their property, so a property
    dropped meanwhile by everyone else still lives until its messages ran.
*/
class IdleStateMap : public StateMap
{
public:
    /** Message kinds of a parked record. */
    enum Kind
    {
        InfoKind = 0,
        ReplaceKind = 1,
        ModifyKind = 2
    };

    /** Slots and bytes of the ring of parked messages. */
    static constexpr uint32_t RingSlots = 1024;
    static constexpr uint32_t RingBytes = 1048576;

    IdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer);
    /** Pending removals are discarded; parked messages are dropped unsent. */
    ~IdleStateMap() override;

    void sendStateInfo(Property* property, const State& state) override;
    void sendStateReplace(Property* property, const State& state) override;
    void sendStateModify(Property* property, const State& change) override;
    /** On a foreign thread, deferred to the next idle(). */
    void sendStateDying(const std::string& path) override;
    /** On a foreign thread, deferred to the next idle(). */
    void removeProperty(std::string path) override;

    /** Owner thread only: runs the removals asked for elsewhere, then the
        parked messages in the order they were parked. */
    virtual void idle();

    /** Parks one message of the given kind, whatever the calling thread. A
        message for which no slot is free is dropped (reported at idle()). */
    void fill(int kind, Property* property, const State& state);
    /** Owner thread only: dispatches the parked messages. */
    void processChanges();

protected:
    /** Whether the calling thread owns the map. */
    bool isOwnerThread() const { return QThread::currentThreadId() == m_owner; }

private:
    struct Record;

    /** Takes one parked record out of the ring; false when none is waiting. */
    bool _takeRecord(int& kind, State& state, zem::refptr<Property>& property);

    zemUtils::thread::MultipleProducerLockFreeRingBuffer m_ring;
    const Qt::HANDLE m_owner;
    zem::thread::MultipleProducerLockFreeSingleConsumerQueue<boost::function<void()>> m_deferred;
    std::atomic<int> m_dropped {0};
};

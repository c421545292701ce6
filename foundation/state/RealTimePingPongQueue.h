#pragma once
#include "foundation/state/PingPongQueue.h"
#include "foundation/thread/MultipleProducerLockFreeRingBuffer.h"

#include <atomic>

/**
    The outgoing queue of the real-time thread: the same drain as
    PingPongQueue, but a message is built in place in a ring allocated up
    front, so queueing one neither allocates nor frees. A message that finds
    the ring full is dropped; the drain reports how many were.
*/
class RealTimePingPongQueue : public PingPongQueue
{
public:
    /** Slots and bytes of the ring. */
    static constexpr uint32_t RingSlots = 1024;
    static constexpr uint32_t RingBytes = 262144;

    explicit RealTimePingPongQueue(StateMap* map);
    ~RealTimePingPongQueue() override;

protected:
    void _produce(int kind, const char* path, const State& state) override;
    bool _consume(int& kind, std::string& path, State& state) override;

private:
    struct Header;

    zemUtils::thread::MultipleProducerLockFreeRingBuffer m_ring;
    std::atomic<int> m_dropped {0};
};

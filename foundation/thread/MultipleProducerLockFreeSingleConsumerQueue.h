#pragma once
#include "foundation/thread/LockFreeQueue.h"

#include <mutex>

#include <utility>

namespace zem {
namespace thread {

/**
    A single-consumer queue that any number of threads may produce into: the
    producers take turns on a mutex, while the one consumer takes items without
    any lock and never waits for a producer.
*/
template <typename T, typename Q = LockFreeQueue<T>>
class MultipleProducerLockFreeSingleConsumerQueue
{
public:
    MultipleProducerLockFreeSingleConsumerQueue() = default;
    MultipleProducerLockFreeSingleConsumerQueue(const MultipleProducerLockFreeSingleConsumerQueue&) = delete;
    MultipleProducerLockFreeSingleConsumerQueue& operator=(const MultipleProducerLockFreeSingleConsumerQueue&) = delete;

    /** Appends a copy of item; any thread (producers take turns on a mutex). */
    void Produce(const T& item)
    {
        std::lock_guard<std::mutex> lock(m_producerMutex);
        m_queue.Produce(item);
    }
    /** Appends item, moved; any thread. */
    void Produce(T&& item)
    {
        std::lock_guard<std::mutex> lock(m_producerMutex);
        m_queue.Produce(std::move(item));
    }

    /** Takes the oldest item into out without locking, allocating or freeing (the
        one consumer thread only; see LockFreeQueue::Consume); false when empty. */
    bool Consume(T& out) { return m_queue.Consume(out); }

private:
    Q m_queue;
    // A standard mutex, not Qt's: its hand-over is visible to ThreadSanitizer.
    std::mutex m_producerMutex;
};

} // namespace thread
} // namespace zem

#pragma once
#include "foundation/thread/QueueNodePool.h"

#include <atomic>
#include <cstddef>
#include <utility>

namespace zem {
namespace thread {

/**
    A queue that any number of producers push into by compare-and-swap and that
    one consumer drains all at once, oldest first.

    The consumer never takes a lock, waits, allocates or frees, so the audio
    thread may drain it: drained nodes go back to the queue's own node pool,
    from which producers take them again. A producer allocates only when every
    node of the pool is in use (the pool then grows by a chunk, kept until the
    queue dies). The consumer only ever swaps the whole chain out, so a node a
    producer is looking at cannot be removed and reused underneath it.
*/
template <typename T>
class MultipleProducerLockFreeQueue
{
public:
    /** Nodes allocated up front by the default constructor. */
    static constexpr std::size_t DefaultReservedNodes = 64;

    /** An empty queue whose pool holds at least reservedNodes nodes (0: allocated on first use). */
    explicit MultipleProducerLockFreeQueue(std::size_t reservedNodes = DefaultReservedNodes)
        : m_pool(reservedNodes)
    {
    }

    /** Destroys every item not yet drained, without handing it out. */
    ~MultipleProducerLockFreeQueue()
    {
        destroyValues(m_pending);
        destroyValues(m_head.exchange(nullptr));
    }

    MultipleProducerLockFreeQueue(const MultipleProducerLockFreeQueue&) = delete;
    MultipleProducerLockFreeQueue& operator=(const MultipleProducerLockFreeQueue&) = delete;

    /**
        Adds a copy of item; any thread, lock-free. Takes a node from the pool and
        allocates only when the pool has none free. A failed allocation or copy
        leaves the queue unchanged and reaches the caller.
    */
    void Produce(const T& item) { Emplace(item); }
    /** Adds item, moved into its node; as Produce(const T&). */
    void Produce(T&& item) { Emplace(std::move(item)); }

    /** Adds an item built from args in its node; as Produce(const T&). */
    template <typename... Args>
    void Emplace(Args&&... args)
    {
        Node* node = m_pool.take();
        try {
            node->construct(std::forward<Args>(args)...);
        } catch (...) {
            m_pool.give(node);
            throw;
        }
        Node* head = m_head.load(std::memory_order_relaxed);
        do {
            node->next = head;
        } while (!m_head.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
    }

    /**
        Hands every queued item to consumer(T&), oldest first, then destroys it and
        returns its node to the pool (the one consumer thread only). Nothing is
        allocated or freed here beyond what destroying an item does itself. Items
        produced meanwhile wait for the next call. When consumer throws, the item
        is destroyed, the items not yet handed out are kept for the next call and
        the exception goes on to the caller.
    */
    template <typename Consumer>
    void ConsumeAll(Consumer&& consumer)
    {
        if (m_pending == nullptr)
            m_pending = reverse(m_head.exchange(nullptr, std::memory_order_acquire));
        // Drained nodes go back to the pool together at the end, also when consumer throws.
        typename Pool::Batch recycled(m_pool);
        while (m_pending != nullptr) {
            Node* node = m_pending;
            m_pending = node->next;
            struct Recycle
            {
                typename Pool::Batch& batch;
                Node* node;
                ~Recycle()
                {
                    node->destroyValue();
                    batch.add(node);
                }
            } recycle {recycled, node};
            consumer(node->value());
        }
    }

    /** Nodes the queue owns, free or holding items; grows only when producers outrun the pool. */
    std::size_t allocatedNodes() const noexcept { return m_pool.allocatedNodes(); }

private:
    using Pool = QueueNodePool<T>;
    using Node = QueueNode<T>;

    static Node* reverse(Node* chain) noexcept
    {
        Node* reversed = nullptr;
        while (chain != nullptr) {
            Node* next = chain->next;
            chain->next = reversed;
            reversed = chain;
            chain = next;
        }
        return reversed;
    }

    /** Destroys the values of a chain; the nodes belong to the pool, which frees them. */
    static void destroyValues(Node* chain) noexcept
    {
        while (chain != nullptr) {
            Node* next = chain->next;
            chain->destroyValue();
            chain = next;
        }
    }

    Pool m_pool;
    std::atomic<Node*> m_head {nullptr};
    // Consumer-owned: what a throwing consumer left of the last drain, oldest first.
    Node* m_pending = nullptr;
};

} // namespace thread
} // namespace zem

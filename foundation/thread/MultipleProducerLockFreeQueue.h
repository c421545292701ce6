#pragma once
#include "foundation/thread/QueueNode.h"

#include <atomic>

namespace zem {
namespace thread {

/**
    A queue that any number of producers push into by compare-and-swap and that
    one consumer drains all at once, oldest first.

    The consumer never takes a lock or waits, so the audio thread may drain it.
    It only ever swaps the whole chain out, so a node a producer is looking at
    cannot be removed and reused underneath it.
*/
template <typename T>
class MultipleProducerLockFreeQueue
{
public:
    MultipleProducerLockFreeQueue() = default;
    /** Destroys every item not yet drained, without handing it out. */
    ~MultipleProducerLockFreeQueue()
    {
        Node::destroyChain(m_pending);
        Node::destroyChain(m_head.exchange(nullptr));
    }

    MultipleProducerLockFreeQueue(const MultipleProducerLockFreeQueue&) = delete;
    MultipleProducerLockFreeQueue& operator=(const MultipleProducerLockFreeQueue&) = delete;

    /** Adds a copy of item; any thread. A failed allocation leaves the queue unchanged. */
    void Produce(const T& item)
    {
        Node* node = new Node(item);
        Node* head = m_head.load(std::memory_order_relaxed);
        do {
            node->next = head;
        } while (!m_head.compare_exchange_weak(head, node, std::memory_order_release,
                                               std::memory_order_relaxed));
    }

    /**
        Hands every queued item to consumer(item), oldest first, and frees it
        (the one consumer thread only). Items produced meanwhile wait for the
        next call. When consumer throws, the items not yet handed out are kept
        for the next call and the exception goes on to the caller.
    */
    template <typename Consumer>
    void ConsumeAll(Consumer&& consumer)
    {
        if (!m_pending)
            m_pending = _reverse(m_head.exchange(nullptr, std::memory_order_acquire));
        while (m_pending) {
            Node* node = m_pending;
            m_pending = node->next;
            // Freed also when consumer throws.
            struct FreeOnExit
            {
                Node* node;
                ~FreeOnExit() { delete node; }
            } guard{node};
            consumer(node->value);
        }
    }

private:
    using Node = QueueNode<T>;

    static Node* _reverse(Node* chain)
    {
        Node* reversed = nullptr;
        while (chain) {
            Node* next = chain->next;
            chain->next = reversed;
            reversed = chain;
            chain = next;
        }
        return reversed;
    }

    std::atomic<Node*> m_head{nullptr};
    // Consumer-owned: what a throwing consumer left of the last drain, oldest first.
    Node* m_pending = nullptr;
};

} // namespace thread
} // namespace zem

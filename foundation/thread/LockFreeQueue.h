#pragma once
#include "foundation/thread/QueueNode.h"

#include <atomic>

namespace zem {
namespace thread {

/**
    A queue from exactly one producer thread to exactly one consumer thread,
    without locks: a linked list with a separator node.

    The consumer never frees memory; consumed nodes are reclaimed by the
    producer on its next Produce(). There is no capacity limit: each item costs
    one heap node. Items still queued when the queue is destroyed are destroyed
    without being delivered.
*/
template <typename T>
class LockFreeQueue
{
public:
    /** An empty queue holding one separator node. */
    LockFreeQueue()
    {
        Node* dummy = new Node(T());
        m_first = dummy;
        m_divider.exchange(dummy);
        m_last.exchange(dummy);
    }

    /** Destroys every node with its value, delivered or not. */
    ~LockFreeQueue() { Node::destroyChain(m_first); }

    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    /** Appends a copy of item (producer thread only); a failed allocation leaves the queue unchanged. */
    void Produce(const T& item)
    {
        Node* node = new Node(item);
        Node* last = m_last.load();
        last->next = node;
        // Published only after the node and the link to it are complete.
        m_last.exchange(node);
        while (m_first != m_divider.load()) {
            Node* consumed = m_first;
            m_first = consumed->next;
            delete consumed;
        }
    }

    /** Copies the oldest item into out and removes it (consumer thread only); false when empty. */
    bool Consume(T& out)
    {
        Node* divider = m_divider.load();
        if (divider == m_last.load())
            return false;
        Node* next = divider->next;
        out = next->value;
        // Handed over only after the value was copied, so the producer never frees it early.
        m_divider.exchange(next);
        return true;
    }

private:
    using Node = QueueNode<T>;

    Node* m_first = nullptr;
    std::atomic<Node*> m_divider{nullptr};
    std::atomic<Node*> m_last{nullptr};
};

} // namespace thread
} // namespace zem

#pragma once
#include "foundation/thread/QueueNode.h"

#include <atomic>
#include <utility>

namespace zem {
namespace thread {

/**
    A queue from exactly one producer thread to exactly one consumer thread,
    without locks: a linked list with a separator node.

    The consumer never allocates or frees: Consume() swaps the item out of its
    node, and consumed nodes are reclaimed by the producer on its next
    Produce(), which keeps them for later items. The producer allocates a node
    only when none of its reclaimed nodes is free. There is no capacity limit.
    Items still queued when the queue is destroyed are destroyed without being
    delivered.
*/
template <typename T>
class LockFreeQueue
{
public:
    /** An empty queue holding one separator node (with a default-constructed value). */
    LockFreeQueue()
    {
        Node* dummy = new Node;
        try {
            dummy->construct();
        } catch (...) {
            delete dummy;
            throw;
        }
        m_first = dummy;
        m_divider.exchange(dummy);
        m_last.exchange(dummy);
    }

    /** Destroys every node with its value, delivered or not. */
    ~LockFreeQueue()
    {
        for (Node* node = m_first; node != nullptr;) {
            Node* next = node->next;
            node->destroyValue();
            delete node;
            node = next;
        }
        freeSpares();
    }

    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    /**
        Appends a copy of item (producer thread only). Reuses a consumed node when
        there is one and allocates otherwise; a failed allocation or copy leaves
        the queue unchanged.
    */
    void Produce(const T& item) { Emplace(item); }
    /** Appends item, moved into its node; as Produce(const T&). */
    void Produce(T&& item) { Emplace(std::move(item)); }

    /** Appends an item built from args in its node; as Produce(const T&). */
    template <typename... Args>
    void Emplace(Args&&... args)
    {
        reclaim();
        Node* node = m_spare;
        if (node != nullptr)
            m_spare = node->next;
        else
            node = new Node;
        try {
            node->construct(std::forward<Args>(args)...);
        } catch (...) {
            node->next = m_spare;
            m_spare = node;
            throw;
        }
        node->next = nullptr;
        Node* last = m_last.load();
        last->next = node;
        // Published only after the node and the link to it are complete.
        m_last.exchange(node);
    }

    /**
        Moves the oldest item into out and removes it (consumer thread only);
        false when empty. The item is swapped with out, so what out held before
        is destroyed later by the producer, never here.
    */
    bool Consume(T& out)
    {
        Node* divider = m_divider.load();
        if (divider == m_last.load())
            return false;
        Node* next = divider->next;
        using std::swap;
        swap(out, next->value());
        // Handed over only after the value was taken, so the producer never reuses the node early.
        m_divider.exchange(next);
        return true;
    }

private:
    using Node = QueueNode<T>;

    /** Destroys the values of consumed nodes and keeps the nodes for later items. */
    void reclaim() noexcept
    {
        Node* divider = m_divider.load();
        while (m_first != divider) {
            Node* consumed = m_first;
            m_first = consumed->next;
            consumed->destroyValue();
            consumed->next = m_spare;
            m_spare = consumed;
        }
    }

    void freeSpares() noexcept
    {
        while (m_spare != nullptr) {
            Node* next = m_spare->next;
            delete m_spare;
            m_spare = next;
        }
    }

    Node* m_first = nullptr;
    std::atomic<Node*> m_divider {nullptr};
    std::atomic<Node*> m_last {nullptr};
    // Producer-owned: reclaimed nodes without values, linked through next.
    Node* m_spare = nullptr;
};

} // namespace thread
} // namespace zem

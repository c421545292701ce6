#pragma once

namespace zem {
namespace thread {

/** One item of the linked queues: a copy of the value and the link to the next node. */
template <typename T>
struct QueueNode
{
    /** A node holding a copy of v and no successor. */
    explicit QueueNode(const T& v)
        : value(v)
    {
    }

    /** Frees chain and every node after it, values included. */
    static void destroyChain(QueueNode* chain)
    {
        while (chain) {
            QueueNode* next = chain->next;
            delete chain;
            chain = next;
        }
    }

    T value;
    QueueNode* next = nullptr;
};

} // namespace thread
} // namespace zem

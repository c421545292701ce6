#pragma once
#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace zem {
namespace thread {

/**
    One item of the linked queues: room for one value, the link to the next
    node of its queue and the link by which a node pool keeps it while it is
    free. The value is built and destroyed explicitly, so a node can be used
    again without going back to the heap.
*/
template <typename T>
struct QueueNode
{
    QueueNode() noexcept = default;
    QueueNode(const QueueNode&) = delete;
    QueueNode& operator=(const QueueNode&) = delete;

    /** Builds the value in the node from args. */
    template <typename... Args>
    T& construct(Args&&... args)
    {
        return *::new (static_cast<void*>(&storage)) T(std::forward<Args>(args)...);
    }
    /** The value; valid between construct() and destroyValue(). */
    T& value() noexcept { return *std::launder(reinterpret_cast<T*>(&storage)); }
    /** Destroys the value; the node's memory stays. */
    void destroyValue() noexcept { value().~T(); }

    std::aligned_storage_t<sizeof(T), alignof(T)> storage;
    /** The next node of the queue this node is in. */
    QueueNode* next = nullptr;
    /** Index of the next free node while the node waits in a QueueNodePool. */
    std::atomic<std::uint32_t> poolNext {0};
    /** This node's own index in its QueueNodePool. */
    std::uint32_t poolIndex = 0;
};

} // namespace thread
} // namespace zem

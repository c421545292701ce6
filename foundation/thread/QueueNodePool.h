#pragma once
#include "foundation/thread/QueueNode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace zem {
namespace thread {

/**
    The free nodes of one queue, so that a queue drained on the audio thread
    gives its nodes back here instead of freeing them, and producers take them
    again instead of allocating.

    take() and give() are lock-free on any number of threads and never block.
    The nodes live in chunks that are allocated only when every node is in use
    (each chunk twice the size of the previous one) and freed only with the
    pool. The free list is addressed by 32-bit node indices next to a 32-bit
    change counter in one atomic word, so a node taken and given back while
    another thread looks at it cannot be mistaken for an unchanged list.
*/
template <typename T>
class QueueNodePool
{
public:
    using Node = QueueNode<T>;

    /** A pool whose first chunk holds at least reservedNodes nodes; allocated now when reservedNodes > 0. */
    explicit QueueNodePool(std::size_t reservedNodes)
    {
        while ((std::size_t(1) << m_baseShift) < reservedNodes && m_baseShift < 20)
            ++m_baseShift;
        m_maxChunks = 32u - m_baseShift;
        if (reservedNodes > 0)
            give(addChunk());
    }

    /** Frees every chunk; the values of nodes still in use must have been destroyed. */
    ~QueueNodePool()
    {
        for (auto& chunk : m_chunks)
            delete[] chunk.load(std::memory_order_relaxed);
    }

    QueueNodePool(const QueueNodePool&) = delete;
    QueueNodePool& operator=(const QueueNodePool&) = delete;

    /**
        A free node without a value; any thread. Allocates a new chunk only when
        no node is free, and then throws std::bad_alloc if that fails.
    */
    Node* take()
    {
        for (;;) {
            if (Node* node = tryTake())
                return node;
            if (Node* node = addChunk())
                return node;
        }
    }

    /** A free node without a value, or null when none is free; any thread, never allocates. */
    Node* tryTake() noexcept
    {
        std::uint64_t head = m_free.load(std::memory_order_acquire);
        for (;;) {
            const std::uint32_t index = indexOf(head);
            if (index == NoNode)
                return nullptr;
            Node* node = nodeAt(index);
            const std::uint32_t next = node->poolNext.load(std::memory_order_relaxed);
            if (m_free.compare_exchange_weak(head, pack(next, head), std::memory_order_acquire,
                                             std::memory_order_acquire))
                return node;
        }
    }

    /** Returns a node whose value was destroyed; any thread, never allocates or frees. */
    void give(Node* node) noexcept { giveChain(node, node); }

    /**
        Nodes collected for the pool and given back together with one atomic
        operation, so a consumer recycling many nodes contends with producers
        once per batch instead of once per node.
    */
    class Batch
    {
    public:
        explicit Batch(QueueNodePool& pool) noexcept
            : m_pool(pool)
        {
        }
        /** Gives back whatever was collected and not yet given. */
        ~Batch() { flush(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        /** Collects a node whose value was destroyed. */
        void add(Node* node) noexcept
        {
            if (m_first == nullptr)
                m_last = node;
            else
                node->poolNext.store(m_first->poolIndex, std::memory_order_relaxed);
            m_first = node;
        }
        /** Gives the collected nodes back to the pool. */
        void flush() noexcept
        {
            if (m_first != nullptr)
                m_pool.giveChain(m_first, m_last);
            m_first = m_last = nullptr;
        }

    private:
        QueueNodePool& m_pool;
        Node* m_first = nullptr;
        Node* m_last = nullptr;
    };

    /** Nodes owned by the pool, free or in use. */
    std::size_t allocatedNodes() const noexcept
    {
        std::size_t total = 0;
        for (std::uint32_t k = 0; k < m_maxChunks; ++k)
            if (m_chunks[k].load(std::memory_order_acquire) != nullptr)
                total += chunkSize(k);
        return total;
    }

private:
    static constexpr std::uint32_t NoNode = 0xffffffffu;

    static std::uint32_t indexOf(std::uint64_t word) noexcept { return std::uint32_t(word); }
    /** The list word for first node index, with the change counter of old advanced. */
    static std::uint64_t pack(std::uint32_t index, std::uint64_t old) noexcept
    {
        const std::uint64_t tag = (old >> 32) + 1;
        return (tag << 32) | index;
    }

    std::size_t chunkSize(std::uint32_t k) const noexcept { return std::size_t(1) << (m_baseShift + k); }
    std::uint64_t chunkStart(std::uint32_t k) const noexcept { return ((std::uint64_t(1) << k) - 1) << m_baseShift; }

    Node* nodeAt(std::uint32_t index) const noexcept
    {
        // Chunk k starts at index base * (2^k - 1).
        const std::uint64_t q = (std::uint64_t(index) >> m_baseShift) + 1;
        const std::uint32_t k = 63u - std::uint32_t(__builtin_clzll(q));
        return m_chunks[k].load(std::memory_order_acquire) + (index - chunkStart(k));
    }

    void giveChain(Node* first, Node* last) noexcept
    {
        std::uint64_t head = m_free.load(std::memory_order_relaxed);
        do {
            last->poolNext.store(indexOf(head), std::memory_order_relaxed);
        } while (!m_free.compare_exchange_weak(head, pack(first->poolIndex, head), std::memory_order_release,
                                               std::memory_order_relaxed));
    }

    /**
        Adds the next chunk and returns one of its nodes, the rest going to the
        free list; null when another thread added that chunk first (its nodes
        are then free for the caller to take).
    */
    Node* addChunk()
    {
        const std::uint32_t k = m_chunkCount.load(std::memory_order_acquire);
        if (k >= m_maxChunks)
            throw std::bad_alloc();
        const std::size_t size = chunkSize(k);
        const auto start = std::uint32_t(chunkStart(k));
        std::unique_ptr<Node[]> chunk(new Node[size]);
        for (std::size_t i = 0; i < size; ++i) {
            chunk[i].poolIndex = start + std::uint32_t(i);
            chunk[i].poolNext.store(start + std::uint32_t(i) + 1, std::memory_order_relaxed);
        }
        Node* expected = nullptr;
        const bool added = m_chunks[k].compare_exchange_strong(expected, chunk.get(), std::memory_order_acq_rel);
        std::uint32_t count = k;
        m_chunkCount.compare_exchange_strong(count, k + 1, std::memory_order_acq_rel);
        if (!added)
            return nullptr;
        Node* nodes = chunk.release();
        if (size > 1)
            giveChain(&nodes[1], &nodes[size - 1]);
        return &nodes[0];
    }

    // Every word is 32 bits of change counter above the index of the first free node.
    std::atomic<std::uint64_t> m_free {NoNode};
    std::atomic<Node*> m_chunks[32] = {};
    std::atomic<std::uint32_t> m_chunkCount {0};
    std::uint32_t m_baseShift = 4;
    std::uint32_t m_maxChunks = 28;
};

} // namespace thread
} // namespace zem

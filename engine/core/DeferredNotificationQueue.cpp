#include "engine/core/DeferredNotificationQueue.h"

#include <cstring>

namespace {

std::size_t roundUpToPowerOfTwo(std::size_t n)
{
    std::size_t p = 2;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

// Each cell's sequence number says whose turn it is (the bounded queue design of
// D. Vyukov): equal to a position, the cell is free for the producer claiming that
// position; one more, it holds that position's record for the consumer.
DeferredNotificationQueue::DeferredNotificationQueue(std::size_t capacity)
    : m_capacity(roundUpToPowerOfTwo(capacity))
    , m_mask(m_capacity - 1)
    , m_cells(new Cell[m_capacity])
{
    for (std::size_t i = 0; i < m_capacity; ++i) {
        m_cells[i].sequence.store(i, std::memory_order_relaxed);
        // Touch every page now, so the audio thread never takes a first-use fault.
        std::memset(m_cells[i].record.payload, 0, sizeof(m_cells[i].record.payload));
    }
}

DeferredNotificationQueue::~DeferredNotificationQueue() = default;

DeferredNotificationQueue::Cell* DeferredNotificationQueue::_claim()
{
    std::size_t position = m_enqueuePosition.load(std::memory_order_relaxed);
    for (;;) {
        Cell* cell = &m_cells[position & m_mask];
        const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
        const std::ptrdiff_t difference = std::ptrdiff_t(sequence) - std::ptrdiff_t(position);
        if (difference == 0) {
            if (m_enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                return cell;
        } else if (difference < 0) {
            return nullptr; // full: the consumer has not taken this cell's previous record
        } else {
            position = m_enqueuePosition.load(std::memory_order_relaxed);
        }
    }
}

void DeferredNotificationQueue::_publish(Cell* cell)
{
    const std::size_t position = cell->sequence.load(std::memory_order_relaxed);
    cell->sequence.store(position + 1, std::memory_order_release);
}

DeferredNotificationQueue::Cell* DeferredNotificationQueue::_front()
{
    Cell* cell = &m_cells[m_dequeuePosition & m_mask];
    const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
    return sequence == m_dequeuePosition + 1 ? cell : nullptr;
}

void DeferredNotificationQueue::_pop(Cell* cell)
{
    cell->sequence.store(m_dequeuePosition + m_capacity, std::memory_order_release);
    ++m_dequeuePosition;
}

#pragma once
// The fixed-capacity queue that carries notifications from the audio thread to the idle thread.
#include "engine/core/DeferredNotification.h"

#include <atomic>
#include <cstddef>
#include <memory>

/**
    A bounded queue of DeferredNotification records: any number of threads push
    without lock or allocation, one thread takes them, oldest first. All records are
    made (and their memory touched) at construction. A push into a full queue is
    refused and counted.
*/
class DeferredNotificationQueue
{
public:
    /** Records the queue holds; a power of two. */
    static constexpr std::size_t defaultCapacity = 4096;

    /** A queue of capacity records, rounded up to a power of two. */
    explicit DeferredNotificationQueue(std::size_t capacity = defaultCapacity);
    ~DeferredNotificationQueue();
    DeferredNotificationQueue(const DeferredNotificationQueue&) = delete;
    DeferredNotificationQueue& operator=(const DeferredNotificationQueue&) = delete;

    /**
        Claims a record, lets fill(record) write it and publishes it; any thread. When
        fill returns false the record is published as skipped. Returns false, counting a
        dropped record, when the queue is full or fill refused.
    */
    template <typename Fill>
    bool push(Notification kind, Fill&& fill)
    {
        Cell* cell = _claim();
        if (cell == nullptr) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        DeferredNotification& record = cell->record;
        record.kind = kind;
        record.pointer = nullptr;
        record.hasPayload = false;
        record.payloadSize = 0;
        const bool filled = fill(record);
        if (!filled) {
            record.kind = Notification::Skipped;
            m_dropped.fetch_add(1, std::memory_order_relaxed);
        }
        _publish(cell);
        return filled;
    }

    /**
        Hands the published records to consume(record), oldest first, at most the
        capacity in one call; the one consumer thread only. Records pushed meanwhile may
        be handed out too. Returns how many were handed out (skipped ones included).
    */
    template <typename Consume>
    std::size_t consumeAll(Consume&& consume)
    {
        std::size_t count = 0;
        while (count < m_capacity) {
            Cell* cell = _front();
            if (cell == nullptr)
                break;
            if (cell->record.kind != Notification::Skipped)
                consume(static_cast<const DeferredNotification&>(cell->record));
            _pop(cell);
            ++count;
        }
        return count;
    }

    /** Records dropped since the last call, and starts counting again from 0. */
    std::size_t takeDroppedCount() { return m_dropped.exchange(0, std::memory_order_relaxed); }
    /** Records the queue holds. */
    std::size_t capacity() const { return m_capacity; }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence {0};
        DeferredNotification record;
    };

    Cell* _claim();
    void _publish(Cell* cell);
    Cell* _front();
    void _pop(Cell* cell);

    std::size_t m_capacity;
    std::size_t m_mask;
    std::unique_ptr<Cell[]> m_cells;
    alignas(64) std::atomic<std::size_t> m_enqueuePosition {0};
    alignas(64) std::size_t m_dequeuePosition = 0;
    std::atomic<std::size_t> m_dropped {0};
};

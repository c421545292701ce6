#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zemUtils {
namespace thread {

/**
    A fixed byte area with a fixed table of slots that any number of producers
    fill and one consumer empties, in order, without either side taking a lock.

    A producer reserves a block (requestBuffer), writes it in place and
    publishes it; the consumer copies the blocks out strictly in slot order
    (takeNext). Nothing allocates after construction.

    The write position and the slot number are taken in one compare-and-swap,
    so blocks lie in the byte area in slot order and the consumer frees bytes
    exactly behind the blocks it took; a full area is told apart from an empty
    one by the number of outstanding blocks, not by the positions.
*/
class MultipleProducerLockFreeRingBuffer
{
public:
    /** A ring of slotCount slots over capacity bytes (both at least 1, capacity below 2 GiB). */
    MultipleProducerLockFreeRingBuffer(uint32_t slotCount, uint32_t capacity);
    ~MultipleProducerLockFreeRingBuffer();

    MultipleProducerLockFreeRingBuffer(const MultipleProducerLockFreeRingBuffer&) = delete;
    MultipleProducerLockFreeRingBuffer& operator=(const MultipleProducerLockFreeRingBuffer&) = delete;

    /**
        Reserves a block of size bytes and a slot; any thread. Returns the
        block's address and stores its slot number in slotIndex. Returns null
        (changing nothing) when size is 0 or exceeds the area, or when every
        slot is still occupied; throws std::bad_alloc when the area has no free
        stretch of that size.
    */
    char* requestBuffer(unsigned long size, unsigned long& slotIndex);
    /**
        Makes the filled block of slotIndex visible to the consumer (the
        producer that reserved it); a slot that is not reserved is reported
        and left alone.
    */
    void publish(unsigned long slotIndex);
    /**
        Copies the next block in slot order into out and frees it (the one
        consumer); false when that block is not published yet, even if later
        ones are. out keeps its capacity, so reusing it does not allocate.
    */
    bool takeNext(std::vector<char>& out);
    /**
        Hands the next block in slot order to consume(char* data, uint32_t size)
        in place and frees it once consume returns (the one consumer); false
        when that block is not published yet. Objects a producer built in the
        block may be moved out and destroyed there. Copies nothing and never
        allocates.
    */
    template <typename Consume>
    bool consumeNext(Consume&& consume)
    {
        uint32_t readIndex = 0;
        Slot* slot = _publishedSlot(readIndex);
        if (slot == nullptr)
            return false;
        const uint32_t offset = slot->offset.load();
        const uint32_t size = slot->size.load();
        consume(m_data.get() + offset, size);
        _release(*slot, readIndex, offset + size);
        return true;
    }

    /** The number of slots. */
    uint32_t slotCount() const { return m_slotCount; }
    /** The size of the byte area. */
    uint32_t capacity() const { return m_capacity; }

private:
    struct Slot
    {
        std::atomic<uint32_t> size {0};
        std::atomic<uint32_t> ready {0};
        std::atomic<uint32_t> offset {0};
    };

    uint32_t _nextIndex(uint32_t index) const;
    /** The consumer's next slot when it is published, else null. */
    Slot* _publishedSlot(uint32_t& readIndex);
    /** Frees the consumer's slot and the bytes up to end. */
    void _release(Slot& slot, uint32_t readIndex, uint32_t end);

    const uint32_t m_slotCount;
    const uint32_t m_capacity;
    // Slot counters run modulo a multiple of the slot count, so that the slot
    // of a counter stays continuous when the counter wraps.
    const uint64_t m_indexModulus;
    std::unique_ptr<Slot[]> m_slots;
    std::unique_ptr<char[]> m_data;
    // Write position (bit 63: a rewind to 0 whose read cursor is not reset
    // yet; bits 32-62: the position) and slot counter (bits 0-31); changed by
    // producers with compare-and-swap.
    std::atomic<uint64_t> m_write {0};
    // Read position (bits 32-63) and slot counter (bits 0-31); written by the
    // consumer, and by a producer that rewinds an empty area.
    std::atomic<uint64_t> m_read {0};
};

} // namespace thread
} // namespace zemUtils

#include "foundation/thread/MultipleProducerLockFreeRingBuffer.h"

#include "foundation/base/FoundationLog.h"

#include <QDebug>

#include <new>

namespace zemUtils {
namespace thread {

namespace {

constexpr uint64_t RewindPending = uint64_t(1) << 63;

uint32_t positionOf(uint64_t cursor)
{
    return uint32_t((cursor & ~RewindPending) >> 32);
}

uint32_t indexOf(uint64_t cursor)
{
    return uint32_t(cursor);
}

uint64_t cursor(uint32_t position, uint32_t index, bool rewindPending = false)
{
    return (uint64_t(position) << 32) | index | (rewindPending ? RewindPending : 0);
}

} // namespace

MultipleProducerLockFreeRingBuffer::MultipleProducerLockFreeRingBuffer(uint32_t slotCount, uint32_t capacity)
    : m_slotCount(slotCount > 0 ? slotCount : 1)
    , m_capacity(capacity > 0 ? (capacity < 0x80000000u ? capacity : 0x7fffffffu) : 1)
    , m_indexModulus((uint64_t(1) << 32) / m_slotCount * m_slotCount)
    , m_slots(new Slot[m_slotCount])
    , m_data(new char[m_capacity])
{
    if (slotCount != m_slotCount || capacity != m_capacity)
        qCWarning(lcFoundation) << Q_FUNC_INFO << "Unusable size, using" << m_slotCount << "slots and" << m_capacity
                                << "bytes";
}

MultipleProducerLockFreeRingBuffer::~MultipleProducerLockFreeRingBuffer() = default;

uint32_t MultipleProducerLockFreeRingBuffer::_nextIndex(uint32_t index) const
{
    return uint32_t((uint64_t(index) + 1) % m_indexModulus);
}

char* MultipleProducerLockFreeRingBuffer::requestBuffer(unsigned long size, unsigned long& slotIndex)
{
    if (size > m_capacity)
        return nullptr;
    if (size == 0) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "Empty block requested";
        return nullptr;
    }
    const uint32_t blockSize = uint32_t(size);

    uint64_t write = m_write.load();
    for (;;) {
        // The two cursors must be seen together: a read cursor loaded after
        // other producers moved the write cursor on may already count blocks
        // this (stale) write cursor has not handed out, and would make room
        // look taken. The write cursor unchanged around the read load means
        // both held at the same moment.
        const uint64_t read = m_read.load();
        const uint64_t current = m_write.load();
        if (current != write) {
            write = current;
            continue;
        }
        const bool rewound = (write & RewindPending) != 0;
        const uint32_t w = positionOf(write);
        const uint32_t index = indexOf(write);
        const uint32_t readIndex = indexOf(read);
        // While a rewind is pending every outstanding block lies in [0, w).
        const uint32_t r = rewound ? 0 : positionOf(read);
        const uint64_t outstanding = (uint64_t(index) + m_indexModulus - readIndex) % m_indexModulus;

        uint32_t start = 0;
        bool rewind = false;
        if (outstanding == 0) {
            // Nothing outstanding: the whole area is free, start over at 0.
            start = 0;
            rewind = positionOf(read) != 0;
        } else if (w > r) {
            if (uint64_t(w) + blockSize <= m_capacity)
                start = w;
            else if (r >= blockSize)
                start = 0; // the rest of this lap stays empty
            else
                throw std::bad_alloc();
        } else if (w < r) {
            if (uint64_t(w) + blockSize <= r)
                start = w;
            else
                throw std::bad_alloc();
        } else {
            throw std::bad_alloc(); // w == r with blocks outstanding: full
        }
        if (outstanding >= m_slotCount)
            return nullptr;

        const uint64_t next = cursor(start + blockSize, _nextIndex(index), rewound || rewind);
        if (!m_write.compare_exchange_weak(write, next))
            continue;

        if (rewind) {
            // The consumer cannot move the read cursor before this block is
            // published, so it still holds readIndex here.
            m_read.store(cursor(0, readIndex));
            uint64_t pending = m_write.load();
            while (!m_write.compare_exchange_weak(pending, pending & ~RewindPending)) {}
        }

        const uint32_t slot = index % m_slotCount;
        m_slots[slot].offset.store(start);
        m_slots[slot].size.store(blockSize);
        slotIndex = slot;
        return m_data.get() + start;
    }
}

void MultipleProducerLockFreeRingBuffer::publish(unsigned long slotIndex)
{
    if (slotIndex >= m_slotCount) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "No such slot:" << slotIndex;
        return;
    }
    Slot& slot = m_slots[slotIndex];
    // A slot nobody reserved would hand the consumer a block at offset 0 and
    // move the read cursor over bytes still in use.
    if (slot.size.load() == 0) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "Slot not reserved:" << slotIndex;
        return;
    }
    uint32_t expected = 0;
    slot.ready.compare_exchange_strong(expected, 1);
}

MultipleProducerLockFreeRingBuffer::Slot* MultipleProducerLockFreeRingBuffer::_publishedSlot(uint32_t& readIndex)
{
    readIndex = indexOf(m_read.load());
    Slot& slot = m_slots[readIndex % m_slotCount];
    return slot.ready.load() != 0 ? &slot : nullptr;
}

void MultipleProducerLockFreeRingBuffer::_release(Slot& slot, uint32_t readIndex, uint32_t end)
{
    slot.ready.store(0);
    slot.offset.store(0);
    slot.size.store(0);
    // Releases the block's bytes and its slot to the producers. Blocks lie in
    // the area in slot order, so every byte before end has been taken.
    m_read.store(cursor(end, _nextIndex(readIndex)));
}

bool MultipleProducerLockFreeRingBuffer::takeNext(std::vector<char>& out)
{
    return consumeNext([&out](const char* data, uint32_t size) { out.assign(data, data + size); });
}

} // namespace thread
} // namespace zemUtils

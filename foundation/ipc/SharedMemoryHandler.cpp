/*
 * Lets processes read and replace a shared record without holding the guard lock while they work
 * on it. The lock covers only short steps: finding the current slot, copying it, and switching the
 * index. Use counts do the rest: the published slot holds one count for being published, each
 * reader adds one, and a slot can be reused only at 0. One handler tracks a single hold in m_mode
 * and m_currentSlot, so each successful _lockForRead() or _lockForWrite() needs its unlock()
 * before the next.
 */
#include "foundation/ipc/SharedMemoryHandler.h"

#include "foundation/ipc/NamedLock.h"
#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <cstring>

namespace Pellor {

namespace {

constexpr int kNothing = 0;
constexpr int kReading = 1;
constexpr int kWriting = 2;
// NamedLock::tryLock() looks only at the sign; being non-negative, this picks the watched wait, so
// a dead holder cannot block the caller for good.
constexpr int kGuardTimeout = 1000;

// The block is shared with other processes: its counters change only
// atomically, which lock-free atomics do across address spaces too.
int atomicAdd(int* value, int delta)
{
    return __atomic_add_fetch(value, delta, __ATOMIC_SEQ_CST);
}

int atomicLoad(const int* value)
{
    return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

} // namespace

int SharedMemoryHandler::sizeForType(int count, int slotSize)
{
    // Four bytes go to the index and four to each slot's use count. With count 3 and slotSize 100
    // that is 4 * 104 + 4 = 420 bytes.
    return (count + 1) * (slotSize + 4) + 4;
}

SharedMemoryHandler* SharedMemoryHandler::create(int count, int slotSize, char* data, const QString& lockName)
{
    NamedLock* lock = NamedLock::create(lockName, nullptr);
    if (lock == nullptr)
        return nullptr;
    SharedMemoryHandler* handler = new SharedMemoryHandler(count, count + 1, slotSize, data, lock);
    for (int i = 0; i <= count; ++i)
        __atomic_store_n(handler->_useCount(i), 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(handler->_current(), 0, __ATOMIC_SEQ_CST);
    // This count stands for being published, and it keeps _allocate() from handing out slot 0
    // while it is current.
    atomicAdd(handler->_useCount(0), 1);
    return handler;
}

SharedMemoryHandler* SharedMemoryHandler::attach(int count, int slotSize, char* data, const QString& lockName)
{
    NamedLock* lock = NamedLock::attach(lockName, nullptr);
    if (lock == nullptr)
        return nullptr;
    return new SharedMemoryHandler(count, count + 1, slotSize, data, lock);
}

SharedMemoryHandler::SharedMemoryHandler(int count, int slotCount, int slotSize, char* data, NamedLock* lock)
    : m_data(data)
    , m_count(count)
    , m_slotCount(slotCount)
    , m_slotSize(slotSize)
    , m_lock(lock)
{
    // As a child, the lock is deleted along with the handler.
    m_lock->setParent(this);
}

SharedMemoryHandler::~SharedMemoryHandler() = default;

int* SharedMemoryHandler::_current() const
{
    return reinterpret_cast<int*>(m_data);
}

int* SharedMemoryHandler::_useCount(int slot) const
{
    // With slotSize 100, slot 2 has its use count at 4 + 2 * 104 = 212 and its payload at 216. The
    // counts stay aligned for int only if data is aligned and slotSize is a multiple of 4.
    return reinterpret_cast<int*>(m_data + 4 + slot * (m_slotSize + 4));
}

char* SharedMemoryHandler::_payload(int slot) const
{
    return m_data + 8 + slot * (m_slotSize + 4);
}

int SharedMemoryHandler::_allocate()
{
    for (int i = 0; i < m_slotCount; ++i) {
        int* use = _useCount(i);
        // Set anew for each slot, because a failed exchange overwrites it with the count it found.
        int expected = 0;
        if (__atomic_compare_exchange_n(use, &expected, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
            return i;
    }
    return -1;
}

char* SharedMemoryHandler::_lockForRead()
{
    m_mode = kNothing;
    if (!m_lock->tryLock(kGuardTimeout))
        return nullptr;
    const int current = atomicLoad(_current());
    if (current < 0 || current >= m_slotCount) {
        m_lock->unlock();
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Damaged block, current slot:" << current;
        return nullptr;
    }
    m_currentSlot = current;
    // Raised under the guard lock, so no writer can switch the index and free this slot between
    // the load and the increment.
    atomicAdd(_useCount(current), 1);
    m_lock->unlock();
    // Set only on success; after a failure the mode stays kNothing and unlock() does nothing.
    m_mode = kReading;
    return _payload(current);
}

char* SharedMemoryHandler::_lockForWrite()
{
    m_mode = kNothing;
    if (!m_lock->tryLock(kGuardTimeout))
        return nullptr;
    const int slot = _allocate();
    if (slot < 0) {
        m_currentSlot = -1;
        m_lock->unlock();
        return nullptr;
    }
    m_currentSlot = slot;
    const int current = atomicLoad(_current());
    if (current < 0 || current >= m_slotCount) {
        atomicAdd(_useCount(slot), -1); // give the found slot back
        m_lock->unlock();
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Damaged block, current slot:" << current;
        return nullptr;
    }
    // Holds the source slot during the copy, on top of its published count.
    atomicAdd(_useCount(current), 1);
    std::memcpy(_payload(slot), _payload(current), std::size_t(m_slotSize));
    atomicAdd(_useCount(current), -1);
    m_lock->unlock();
    m_mode = kWriting;
    return _payload(slot);
}

void SharedMemoryHandler::unlock()
{
    const int mode = m_mode;
    m_mode = kNothing;
    if (mode == kReading) {
        // Needs no guard lock: dropping the count is atomic, and the last user to do so frees the
        // slot.
        atomicAdd(_useCount(m_currentSlot), -1);
    } else if (mode == kWriting) {
        if (!m_lock->tryLock(kGuardTimeout)) {
            // Not published: the slot is free again rather than lost for good.
            atomicAdd(_useCount(m_currentSlot), -1);
            return;
        }
        // The count that _allocate() gave the new slot now serves as its published count, while
        // the old slot loses its own. If slot 0 is current with one reader, its count goes from 2
        // to 1 here, and the reader's unlock() brings it to 0.
        const int old = __atomic_exchange_n(_current(), m_currentSlot, __ATOMIC_SEQ_CST);
        if (old >= 0 && old < m_slotCount)
            atomicAdd(_useCount(old), -1);
        m_lock->unlock();
    }
}

} // namespace Pellor

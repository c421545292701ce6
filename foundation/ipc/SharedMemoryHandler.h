#pragma once
#include <QObject>
#include <QString>

namespace Pellor {

class NamedLock;

/**
    Versions of one fixed-size record shared between processes, in a memory
    block that the caller maps into each of them.

    The block holds count + 1 slots, each with a use count, and the index of
    the slot holding the published version. Readers hold the current slot
    while they read it without the lock; a writer copies the current version
    into a free slot, fills it without the lock and publishes it by switching
    the index. Layout (32-bit integers in machine order): current, then per
    slot its use count and slotSize payload bytes.
*/
class SharedMemoryHandler : public QObject
{
    Q_OBJECT

public:
    /** The size of the block for count + 1 slots of slotSize bytes. */
    static int sizeForType(int count, int slotSize);

    /** Creates the guard lock and initialises the block: slot 0 is the
        published (zero-filled is up to the caller) version. Null when the lock
        cannot be created. data is not owned. */
    static SharedMemoryHandler* create(int count, int slotSize, char* data, const QString& lockName);
    /** Uses a block another process initialised; null when the lock cannot be opened. */
    static SharedMemoryHandler* attach(int count, int slotSize, char* data, const QString& lockName);

    /** Takes lock (as a child). */
    SharedMemoryHandler(int count, int slotCount, int slotSize, char* data, NamedLock* lock);
    ~SharedMemoryHandler() override;

    /** Holds the published version for reading and returns its payload; null
        when the lock could not be taken or the block is damaged. */
    char* _lockForRead();
    /** Holds a free slot, filled with a copy of the published version, for
        writing and returns its payload; null when no slot is free, the lock
        could not be taken or the block is damaged. */
    char* _lockForWrite();
    /** Ends a read, or publishes a write. Nothing after a lock that failed. */
    void unlock();

    /** The number of versions besides the published one. */
    int count() const { return m_count; }
    /** The slot held, -1 when a write found none free. */
    int currentSlot() const { return m_currentSlot; }

private:
    /** The lowest slot nobody uses, now in use; -1 when none is free. */
    int _allocate();
    int* _current() const;
    int* _useCount(int slot) const;
    char* _payload(int slot) const;

    char* m_data;
    int m_count;
    int m_slotCount;
    int m_slotSize;
    NamedLock* m_lock;
    int m_mode = 0;
    int m_currentSlot = 0;
};

} // namespace Pellor

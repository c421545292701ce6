/*
 * Manages the heap block behind a State: one allocation holds a Block header followed by the
 * payload, and _data points at the payload. Both constructors treat a size of zero or less as
 * empty and allocate nothing. On the real-time thread a block is passed to the retire list instead
 * of being freed directly.
 */
#include "foundation/state/State.h"

#include "foundation/thread/RealTimeThread.h"

#include <cstring>
#include <new>

static_assert(sizeof(State) == 2 * sizeof(std::int32_t) + sizeof(void*), "a State is two ints and a pointer");

State::State(std::int32_t type, std::int32_t size)
    : _type(type)
    , _size(size > 0 ? size : 0)
{
    if (_size > 0) {
        _data = allocateData(_size);
        std::memset(_data, 0, static_cast<std::size_t>(_size));
    }
}

// Without data the size becomes 0 as well: a null pointer with size 16 gives an empty state.
State::State(std::int32_t type, std::int32_t size, const void* data)
    : _type(type)
    , _size(data != nullptr && size > 0 ? size : 0)
{
    if (_size > 0) {
        _data = allocateData(_size);
        std::memcpy(_data, data, static_cast<std::size_t>(_size));
    }
}

State State::clone() const
{
    return State(_type, _size, data());
}

char* State::allocateData(std::int32_t size)
{
    // One allocation: the header, then the bytes at an offset any scalar could be read from.
    static_assert(sizeof(Block) % 8 == 0, "payload bytes stay 8-aligned");
    void* memory = ::operator new(sizeof(Block) + static_cast<std::size_t>(size));
    Block* block = ::new (memory) Block;
    block->size = size;
    return static_cast<char*>(memory) + sizeof(Block);
}

void State::freeData(Block* block) noexcept
{
    if (zem::thread::RealTimeThread::isCurrent()) {
        zem::RetireList::retire(block, &State::disposeData);
        return;
    }
    disposeData(block);
}

void State::disposeData(zem::RetireLink* link) noexcept
{
    Block* block = static_cast<Block*>(link);
    // Placement new built the block in raw memory, so destruction and deallocation are separate
    // steps.
    block->~Block();
    ::operator delete(block);
}

#pragma once
#include "foundation/base/RetireList.h"

#include <atomic>
#include <cstdint>
#include <utility>

/**
    The value record of the property tree: a type code, a payload size and a
    shared payload.

    Copies share the payload bytes; a changed value is always a new State with
    a new array, so a State handed to a property or sent is never written
    again. clone() makes a deep copy. Payloads are stored as the in-memory
    image of each translator's record (little-endian, unaligned), which is also
    what the state files hold.
*/
class State
{
public:
    /** Type code of the unset State. */
    static constexpr std::int32_t Unset = -1;

    /** The unset State: type -1, size 0, no bytes. */
    State() = default;
    /** A State of the given type with a zero-filled payload of size bytes for a
        builder to fill; size 0 (or less) gives no payload. */
    State(std::int32_t type, std::int32_t size);
    /** A State of the given type whose payload is a copy of size bytes at data. */
    State(std::int32_t type, std::int32_t size, const void* data);

    /** Shares other's payload. */
    State(const State& other) noexcept
        : _type(other._type)
        , _size(other._size)
        , _data(other._data)
    {
        addHolder(_data);
    }
    /** Takes over other's payload; other becomes the unset State. */
    State(State&& other) noexcept
        : _type(std::exchange(other._type, Unset))
        , _size(std::exchange(other._size, 0))
        , _data(std::exchange(other._data, nullptr))
    {
    }
    /** Drops this holder of the payload. */
    ~State() { releaseData(_data); }

    State& operator=(const State& other) noexcept
    {
        addHolder(other._data);
        char* old = _data;
        _type = other._type;
        _size = other._size;
        _data = other._data;
        releaseData(old);
        return *this;
    }
    State& operator=(State&& other) noexcept
    {
        if (this != &other) {
            char* old = _data;
            _type = std::exchange(other._type, Unset);
            _size = std::exchange(other._size, 0);
            _data = std::exchange(other._data, nullptr);
            releaseData(old);
        }
        return *this;
    }

    /** The type code (selects the translator class or names a change message). */
    std::int32_t type() const noexcept { return _type; }
    /** The number of payload bytes. */
    std::int32_t size() const noexcept { return _size; }
    /** The payload, or null when size is 0. */
    const char* data() const noexcept { return _data; }
    /** The payload for the builder of a fresh State; never use it on a State that
        was handed to a property or sent. */
    char* writableData() noexcept { return _data; }

    /** True for the unset State (type -1). */
    bool isUnset() const noexcept { return _type == Unset; }

    /** A deep copy: same type and size, a new array with the same bytes. */
    State clone() const;

private:
    /** The shared payload: holder count and size, followed by the bytes. */
    struct Block : zem::RetireLink
    {
        std::atomic<std::int32_t> count {1};
        std::int32_t size = 0;
    };

    /** The block whose bytes start at data. */
    static Block* blockOf(char* data) noexcept { return reinterpret_cast<Block*>(data - sizeof(Block)); }
    static void addHolder(char* data) noexcept
    {
        if (data != nullptr)
            blockOf(data)->count.fetch_add(1, std::memory_order_relaxed);
    }

    /** The bytes of a new block of size bytes with one holder, left uninitialised. */
    static char* allocateData(std::int32_t size);
    static void releaseData(char* data) noexcept
    {
        if (data != nullptr && blockOf(data)->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            freeData(blockOf(data));
    }
    static void freeData(Block* block) noexcept;
    static void disposeData(zem::RetireLink* link) noexcept;

    std::int32_t _type = Unset;
    std::int32_t _size = 0;
    char* _data = nullptr; // the payload bytes, just after their Block
};

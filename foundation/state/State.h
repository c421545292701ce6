#pragma once
#include <cstdint>
#include <memory>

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

    /** The type code (selects the translator class or names a change message). */
    std::int32_t type() const noexcept { return _type; }
    /** The number of payload bytes. */
    std::int32_t size() const noexcept { return _size; }
    /** The payload, or null when size is 0. */
    const char* data() const noexcept { return _data.get(); }
    /** The payload for the builder of a fresh State; never use it on a State that
        was handed to a property or sent. */
    char* writableData() noexcept { return _data.get(); }

    /** True for the unset State (type -1). */
    bool isUnset() const noexcept { return _type == Unset; }

    /** A deep copy: same type and size, a new array with the same bytes. */
    State clone() const;

private:
    std::int32_t _type = Unset;
    std::int32_t _size = 0;
    std::shared_ptr<char[]> _data;
};

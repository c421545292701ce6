#include "foundation/state/State.h"

#include <cstring>

State::State(std::int32_t type, std::int32_t size)
    : _type(type)
    , _size(size > 0 ? size : 0)
{
    if (_size > 0)
        _data.reset(new char[static_cast<std::size_t>(_size)]());
}

State::State(std::int32_t type, std::int32_t size, const void* data)
    : State(type, data != nullptr ? size : 0)
{
    if (_size > 0)
        std::memcpy(_data.get(), data, static_cast<std::size_t>(_size));
}

State State::clone() const
{
    return State(_type, _size, _data.get());
}

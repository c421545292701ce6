#pragma once

namespace zem {

/** Root interface of the base library's object hierarchy; it only makes deletion through a base pointer safe. */
class IObject
{
public:
    virtual ~IObject() = default;
};

} // namespace zem

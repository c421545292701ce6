#pragma once
#include "foundation/base/refcounted.h"

namespace zem {

/**
    Weak pointer: observes a counted object through its life sign without
    keeping the object alive. get() turns null once the object's destructor
    has run.

    The target pointer is stored next to the sign, since the object may reach
    its zem::refcounted part through a virtual base, from which no static
    conversion back to T exists. get() takes no reference: a caller that keeps
    the target beyond the current operation copies it into a zem::refptr.
*/
template <typename T>
class weakptr
{
public:
    /** An empty weak pointer. */
    weakptr() noexcept = default;
    /** Observes target; null gives an empty weak pointer. */
    weakptr(T* target) { assign(target); }
    weakptr(const weakptr& other) = default;
    weakptr(weakptr&& other) noexcept = default;
    weakptr& operator=(const weakptr& other) = default;
    weakptr& operator=(weakptr&& other) noexcept = default;
    ~weakptr() = default;

    /** Observes target; the new sign is held before the old one is dropped. */
    weakptr& operator=(T* const& target)
    {
        assign(target);
        return *this;
    }

    /** The target while it lives, otherwise null. */
    T* get() const noexcept
    {
        LifeSign* sign = m_sign.get();
        if (sign == nullptr || sign->alive.load(std::memory_order_acquire) == 0)
            return nullptr;
        return m_target;
    }

    /** Stops observing. */
    void reset()
    {
        m_sign.reset();
        m_target = nullptr;
    }

    /** True while the target lives. */
    explicit operator bool() const noexcept { return get() != nullptr; }

private:
    void assign(T* target)
    {
        using Mutable = std::remove_const_t<T>;
        LifeSign* sign = target != nullptr ? lifeSignOf(const_cast<Mutable*>(target)) : nullptr;
        m_sign = sign; // refptr takes the new hold before it drops the old
        m_target = sign != nullptr ? target : nullptr;
    }

    refptr<LifeSign> m_sign;
    T* m_target = nullptr;
};

} // namespace zem

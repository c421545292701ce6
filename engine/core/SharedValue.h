#pragma once
// A plain value that one thread writes whole while another reads it.
#include <atomic>

/**
    A number or flag that a command thread writes and the audio thread reads (or the
    other way round) without a lock. Each read and each write is whole (never torn) and
    costs what a plain access costs; nothing orders it against other values, and a
    compound assignment is a read followed by a write, not one indivisible step. Use it
    for settings and positions that are simply replaced; counters that two threads add
    to need std::atomic's fetch operations instead.
*/
template <typename T>
class SharedValue
{
public:
    SharedValue() noexcept
        : m_value(T())
    {
    }
    SharedValue(T value) noexcept
        : m_value(value)
    {
    }
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    operator T() const noexcept { return m_value.load(std::memory_order_relaxed); }
    T get() const noexcept { return m_value.load(std::memory_order_relaxed); }

    SharedValue& operator=(T value) noexcept
    {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }
    SharedValue& operator+=(T delta) noexcept { return *this = get() + delta; }
    SharedValue& operator-=(T delta) noexcept { return *this = get() - delta; }
    SharedValue& operator*=(T factor) noexcept { return *this = get() * factor; }

private:
    std::atomic<T> m_value;
};

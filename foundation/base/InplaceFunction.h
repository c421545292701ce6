#pragma once
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace zem {

template <typename Signature, std::size_t Capacity = 64>
class InplaceFunction;

namespace detail {
template <typename T>
struct IsInplaceFunction : std::false_type
{
};
template <typename S, std::size_t C>
struct IsInplaceFunction<InplaceFunction<S, C>> : std::true_type
{
};
} // namespace detail

/**
    A callable of fixed capacity that keeps its closure inside itself, so
    building, copying, moving, calling and destroying it never allocate.

    It is what cross-thread call queues carry: a queue node holding one can be
    recycled without touching the heap. A closure larger than Capacity bytes
    (or more strictly aligned than std::max_align_t) does not compile; capture
    less, or capture a pointer to the data.

    Destroying the callable runs the destructors of what the closure captured.
    On the audio thread capture plain values, raw pointers and counted pointers
    (whose last release there is deferred to the idle thread), not containers
    or strings that would free their buffers. A boost::function or
    std::function fits, but may allocate and free on its own.

    Calling an empty callable does nothing and returns a default-constructed
    result. The closure must be copyable; moving it must not throw (a closure
    whose move throws ends the program, as moves here are noexcept).
*/
template <typename R, typename... Args, std::size_t Capacity>
class InplaceFunction<R(Args...), Capacity>
{
public:
    /** Bytes of inline storage for the closure. */
    static constexpr std::size_t capacity = Capacity;

    /** An empty callable. */
    InplaceFunction() noexcept {}
    /** An empty callable. */
    InplaceFunction(std::nullptr_t) noexcept {}

    /** Stores a copy (or the moved value) of f. */
    template <typename F, typename Stored = std::decay_t<F>,
              typename = std::enable_if_t<!detail::IsInplaceFunction<Stored>::value
                                          && std::is_invocable_r<R, Stored&, Args...>::value>>
    InplaceFunction(F&& f)
    {
        static_assert(sizeof(Stored) <= Capacity,
                      "closure too large for this InplaceFunction: capture less or raise its capacity");
        static_assert(alignof(Stored) <= alignof(std::max_align_t),
                      "closure alignment exceeds what InplaceFunction provides");
        static_assert(std::is_copy_constructible<Stored>::value, "closure must be copyable");
        ::new (static_cast<void*>(&m_storage)) Stored(std::forward<F>(f));
        m_ops = &opsFor<Stored>;
    }

    /** Copies the closure; the copy of a closure that cannot be copied does not compile. */
    InplaceFunction(const InplaceFunction& other)
    {
        if (other.m_ops != nullptr) {
            other.m_ops->copy(&m_storage, &other.m_storage);
            m_ops = other.m_ops;
        }
    }

    /** Moves the closure; other is left empty. */
    InplaceFunction(InplaceFunction&& other) noexcept
    {
        if (other.m_ops != nullptr) {
            other.m_ops->move(&m_storage, &other.m_storage);
            m_ops = other.m_ops;
            other.m_ops = nullptr;
        }
    }

    ~InplaceFunction() { reset(); }

    InplaceFunction& operator=(const InplaceFunction& other)
    {
        if (this != &other) {
            InplaceFunction copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    InplaceFunction& operator=(InplaceFunction&& other) noexcept
    {
        if (this != &other) {
            reset();
            if (other.m_ops != nullptr) {
                other.m_ops->move(&m_storage, &other.m_storage);
                m_ops = other.m_ops;
                other.m_ops = nullptr;
            }
        }
        return *this;
    }

    InplaceFunction& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    /** Calls the closure; an empty callable does nothing and returns R(). */
    R operator()(Args... args) const
    {
        if (m_ops == nullptr)
            return R();
        return m_ops->invoke(&m_storage, std::forward<Args>(args)...);
    }

    /** True when a closure is stored. */
    explicit operator bool() const noexcept { return m_ops != nullptr; }

    /** Destroys the closure; the callable becomes empty. */
    void reset() noexcept
    {
        if (m_ops != nullptr) {
            const Ops* ops = m_ops;
            m_ops = nullptr;
            ops->destroy(&m_storage);
        }
    }

private:
    using Storage = std::aligned_storage_t<Capacity, alignof(std::max_align_t)>;

    /** What the callable needs to know of one closure type. */
    struct Ops
    {
        R (*invoke)(void* closure, Args&&... args);
        void (*copy)(void* to, const void* from);
        void (*move)(void* to, void* from) noexcept;
        void (*destroy)(void* closure) noexcept;
    };

    template <typename F>
    static R invokeClosure(void* closure, Args&&... args)
    {
        return (*static_cast<F*>(closure))(std::forward<Args>(args)...);
    }
    template <typename F>
    static void copyClosure(void* to, const void* from)
    {
        ::new (to) F(*static_cast<const F*>(from));
    }
    template <typename F>
    static void moveClosure(void* to, void* from) noexcept
    {
        F* source = static_cast<F*>(from);
        ::new (to) F(std::move(*source));
        source->~F();
    }
    template <typename F>
    static void destroyClosure(void* closure) noexcept
    {
        static_cast<F*>(closure)->~F();
    }

    template <typename F>
    static constexpr Ops opsFor {&invokeClosure<F>, &copyClosure<F>, &moveClosure<F>, &destroyClosure<F>};

    // Mutable as in std::function: a const callable may still run a mutable closure.
    mutable Storage m_storage;
    const Ops* m_ops = nullptr;
};

} // namespace zem

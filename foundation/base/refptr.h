#pragma once
#include <cstddef>
#include <type_traits>
#include <utility>

namespace zem {

class Irefcounted;
class refcounted;
struct LifeSign;

/** The counting functions every strong pointer goes through; defined inline in
    refcounted.h, which every counted class includes. */
inline void intrusive_ptr_add_ref(refcounted* object);
inline void intrusive_ptr_release(refcounted* object);
inline void intrusive_ptr_add_ref(Irefcounted* object);
inline void intrusive_ptr_release(Irefcounted* object);
inline void intrusive_ptr_add_ref(LifeSign* sign);
inline void intrusive_ptr_release(LifeSign* sign);

/**
    Intrusive strong pointer: holds one reference on an object whose count
    lives inside the object (any class with a zem::refcounted or
    zem::Irefcounted base, or zem::LifeSign).

    Assignment takes the new reference before dropping the old one, so
    assigning the object a pointer already holds never frees it.
*/
template <typename T>
class refptr
{
public:
    using element_type = T;

    /** A null pointer. */
    refptr() noexcept = default;
    /** Takes a reference on object when it is not null. */
    refptr(T* object)
        : m_ptr(object)
    {
        addRef(m_ptr);
    }
    /** Shares the object and adds a reference. */
    refptr(const refptr& other)
        : m_ptr(other.m_ptr)
    {
        addRef(m_ptr);
    }
    /** Takes over the other pointer's reference. */
    refptr(refptr&& other) noexcept
        : m_ptr(other.m_ptr)
    {
        other.m_ptr = nullptr;
    }
    /** Shares an object of a derived class. */
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    refptr(const refptr<U>& other)
        : m_ptr(other.get())
    {
        addRef(m_ptr);
    }

    /** Releases the held object, if any. */
    ~refptr() { release(m_ptr); }

    refptr& operator=(const refptr& other) { return assign(other.m_ptr); }
    refptr& operator=(T* object) { return assign(object); }
    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    refptr& operator=(const refptr<U>& other)
    {
        return assign(other.get());
    }
    refptr& operator=(refptr&& other) noexcept
    {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            release(old);
        }
        return *this;
    }

    /** Drops the held reference; the pointer becomes null. */
    void reset()
    {
        T* old = m_ptr;
        m_ptr = nullptr;
        release(old);
    }

    /** The raw pointer, without taking a reference. */
    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    void swap(refptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

private:
    using Mutable = std::remove_const_t<T>;

    static void addRef(T* p)
    {
        if (p)
            zem::intrusive_ptr_add_ref(const_cast<Mutable*>(p));
    }
    static void release(T* p)
    {
        if (p)
            zem::intrusive_ptr_release(const_cast<Mutable*>(p));
    }

    refptr& assign(T* object)
    {
        addRef(object);
        T* old = m_ptr;
        m_ptr = object;
        release(old);
        return *this;
    }

    T* m_ptr = nullptr;
};

template <typename T, typename U>
inline bool operator==(const refptr<T>& a, const refptr<U>& b)
{
    return a.get() == b.get();
}
template <typename T, typename U>
inline bool operator!=(const refptr<T>& a, const refptr<U>& b)
{
    return a.get() != b.get();
}
template <typename T, typename U>
inline bool operator==(const refptr<T>& a, U* b)
{
    return a.get() == b;
}
template <typename T, typename U>
inline bool operator!=(const refptr<T>& a, U* b)
{
    return a.get() != b;
}
template <typename T, typename U>
inline bool operator==(U* a, const refptr<T>& b)
{
    return a == b.get();
}
template <typename T, typename U>
inline bool operator!=(U* a, const refptr<T>& b)
{
    return a != b.get();
}
template <typename T>
inline bool operator==(const refptr<T>& a, std::nullptr_t)
{
    return !a;
}
template <typename T>
inline bool operator!=(const refptr<T>& a, std::nullptr_t)
{
    return static_cast<bool>(a);
}
template <typename T>
inline bool operator==(std::nullptr_t, const refptr<T>& a)
{
    return !a;
}
template <typename T>
inline bool operator!=(std::nullptr_t, const refptr<T>& a)
{
    return static_cast<bool>(a);
}
template <typename T>
inline bool operator<(const refptr<T>& a, const refptr<T>& b)
{
    return a.get() < b.get();
}

} // namespace zem

#pragma once
#include "foundation/base/RetireList.h"
#include "foundation/base/refptr.h"

#include <atomic>
#include <cstdint>

namespace zem {

class refcounted;

/**
    The counting interface. Interface classes that are shared by counted
    pointers inherit it virtually, so that they and a concrete class deriving
    from zem::refcounted share one count.
*/
class Irefcounted
{
public:
    virtual ~Irefcounted() = default;
    /** Adds one reference. */
    virtual void addRef() = 0;
    /** Drops one reference; the last one deletes the object. */
    virtual void release() = 0;
};

/**
    The shared life record of one counted object. The owner and every weak
    pointer to it hold the sign, so it outlives its owner for as long as a weak
    pointer still refers to it. A sign whose last holder lets go on the
    real-time thread is freed later by the idle thread (zem::RetireList).
*/
struct LifeSign : RetireLink
{
    /** Holders of the sign: the owner and every weak pointer. */
    std::atomic<std::int32_t> count {0};
    /** 1 while the owner lives, 0 from the moment its destructor runs. */
    std::atomic<std::int32_t> alive {1};
    /** The owner's counted part; null once the owner is gone. */
    std::atomic<refcounted*> object {nullptr};
};

/**
    Base of every reference-counted class: one atomic count inside the object
    and a life sign for weak pointers.

    A new object has count 0; the release that takes the count from 1 to 0
    deletes it through its virtual destructor. An object that is never counted
    (a member, a stack object) is never deleted by the count, but its
    destructor still turns its weak pointers null.

    On the real-time thread (zem::thread::RealTimeThread), and within a
    zem::DeferredDeletionScope, the last release does not delete: it turns the weak pointers null at once and leaves the
    object on zem::RetireList, whose releaseRetired() deletes it on the idle
    thread. Elsewhere the object is deleted at once.
*/
class refcounted : public virtual Irefcounted, private RetireLink
{
public:
    /** Creates the object with count 0 and a live sign. With warnIfNotIdleThread
        set, logs one line when the constructing thread is not the thread of the
        application object. */
    explicit refcounted(bool warnIfNotIdleThread = false);
    /** A copy is a new object: its own count (0) and its own sign. */
    refcounted(const refcounted& other);
    /** Counts and signs are never assigned. */
    refcounted& operator=(const refcounted&) { return *this; }
    /** Marks the sign dead and drops the object's hold on it. */
    ~refcounted() override;

    void addRef() final;
    void release() final;

    /** The life sign weak pointers hold; valid as long as the object lives. */
    LifeSign* lifeSign() const noexcept { return m_sign.get(); }

private:
    static void disposeRetired(RetireLink* link) noexcept;

    std::atomic<std::int32_t> m_count {0};
    refptr<LifeSign> m_sign;
};

/** The sign of a counted object, found through its counted base. */
inline LifeSign* lifeSignOf(refcounted* object)
{
    return object->lifeSign();
}
/** The sign of an object known by its interface only; null when it has no
    zem::refcounted part. */
LifeSign* lifeSignOf(Irefcounted* object);

inline void intrusive_ptr_add_ref(refcounted* object)
{
    object->addRef();
}
inline void intrusive_ptr_release(refcounted* object)
{
    object->release();
}
inline void intrusive_ptr_add_ref(Irefcounted* object)
{
    object->addRef();
}
inline void intrusive_ptr_release(Irefcounted* object)
{
    object->release();
}
inline void intrusive_ptr_add_ref(LifeSign* sign)
{
    sign->count.fetch_add(1, std::memory_order_relaxed);
}
/** Frees a sign whose last holder let go, or retires it on the real-time thread. */
void releaseLifeSign(LifeSign* sign) noexcept;

inline void intrusive_ptr_release(LifeSign* sign)
{
    if (sign->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        releaseLifeSign(sign);
}

} // namespace zem

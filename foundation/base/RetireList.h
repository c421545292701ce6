#pragma once
#include <cstddef>

namespace zem {

/**
    The link by which an object waits on the retire list; counted objects,
    life signs and State payloads carry one, so retiring needs no allocation.
    A copy is a fresh, unlinked link.
*/
struct RetireLink
{
    /** Frees the object that carries the link. */
    using Dispose = void (*)(RetireLink*) noexcept;

    RetireLink() noexcept = default;
    RetireLink(const RetireLink&) noexcept {}
    RetireLink& operator=(const RetireLink&) noexcept { return *this; }

    RetireLink* retiredNext = nullptr;
    Dispose retiredDispose = nullptr;
};

/**
    Objects whose last reference was dropped on the real-time thread, waiting
    for the idle thread to free them.

    The audio thread must not free memory, so the last release of a counted
    object, a life sign or a State payload there pushes the object onto this
    list (a lock-free intrusive stack: no allocation, no lock) instead of
    destroying it. The idle tick calls releaseRetired(), which destroys them.
*/
class RetireList
{
public:
    /** Queues the object carrying link for releaseRetired(); any thread, lock-free, never allocates. */
    static void retire(RetireLink* link, RetireLink::Dispose dispose) noexcept;

    /**
        Destroys everything retired so far, oldest first, on the calling thread,
        and returns how many objects it destroyed. Objects retired meanwhile wait
        for the next call. On a marked real-time thread it does nothing and
        returns 0.
    */
    static std::size_t releaseRetired();

    /** True when nothing waits to be destroyed. */
    static bool isEmpty() noexcept;
};

/**
    While one lives on a thread, a last reference dropped there retires the object (as on
    the real-time thread) instead of deleting it, and releaseRetired() there does nothing.
    A worker holds one around its calls into code that may drop the last reference to the
    worker's own owner: that owner's destructor stops and joins the worker, which it
    cannot do on the worker itself, and the worker goes on using the owner after the call.
    Scopes nest; constructing and destroying one neither locks nor allocates.
*/
class DeferredDeletionScope
{
public:
    DeferredDeletionScope() noexcept;
    ~DeferredDeletionScope();
    DeferredDeletionScope(const DeferredDeletionScope&) = delete;
    DeferredDeletionScope& operator=(const DeferredDeletionScope&) = delete;

    /** True while a scope lives on the calling thread. */
    static bool isCurrent() noexcept;
};

} // namespace zem

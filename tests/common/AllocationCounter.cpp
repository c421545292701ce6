/*
 * Replaces the global operator new and delete, and outside sanitizer builds the malloc family, so
 * that allocations can be measured while a test runs. Two kinds of state are kept: thread-local
 * counts that move only between arm() and disarm(), and process-wide atomics for the largest size
 * and one watched address, which move whether or not a thread is armed. Each operator new goes
 * through allocate() and each operator delete through release(), and both raise a flag so the
 * malloc layer beneath does not count the same operation again.
 */
#include "tests/common/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORVANE_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZORVANE_COUNT_MALLOC 0
#endif
#endif
#ifndef ZORVANE_COUNT_MALLOC
// Clang without a sanitizer also gets here, since the branch above then defines nothing.
#define ZORVANE_COUNT_MALLOC 1
#endif

namespace {
// Plain thread-locals of trivial type: reading them never allocates.
thread_local bool t_armed = false;
thread_local bool t_insideNew = false; // operator new's own malloc is not counted twice
// Keeps its value after disarm(); only the next arm() on this thread clears it.
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_frees = 0;

inline void countAllocation()
{
    if (t_armed)
        ++t_allocations;
}

std::atomic<std::size_t> g_largest {0};

inline void noteSize(std::size_t size)
{
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored something as
    // large. With 100 stored and a size of 300, a rival store of 400 makes seen 400 and 300 is
    // dropped.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {}
}

std::atomic<const void*> g_watched {nullptr};
std::atomic<int> g_watchedFrees {0};

inline void countFree(void* p)
{
    // Tested before t_armed, so a watched free counts on unarmed threads too.
    if (p && p == g_watched.load(std::memory_order_relaxed))
        g_watchedFrees.fetch_add(1);
    if (t_armed && p)
        ++t_frees;
}

void* allocate(std::size_t size, std::size_t alignment = 0)
{
    countAllocation();
    noteSize(size);
    t_insideNew = true;
    void* p = nullptr;
    // Plain malloc already satisfies smaller alignments, including the default 0. Where
    // max_align_t is aligned to 16, a request for 64 takes the posix_memalign path.
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&p, alignment, size ? size : 1) != 0)
            p = nullptr;
    } else {
        // malloc(0) may return null, which operator new would take for failure, so zero bytes
        // become one.
        p = std::malloc(size ? size : 1);
    }
    t_insideNew = false;
    return p;
}

void release(void* p)
{
    // Counted while the block is still owned: once freed, its address could be handed out again.
    countFree(p);
    t_insideNew = true;
    std::free(p);
    t_insideNew = false;
}
} // namespace

void AllocationCounter::arm()
{
    t_allocations = 0;
    t_frees = 0;
    t_armed = true;
}

AllocationCounter::Counts AllocationCounter::disarm()
{
    t_armed = false;
    return current();
}

AllocationCounter::Counts AllocationCounter::current()
{
    Counts counts;
    counts.allocations = t_allocations;
    counts.frees = t_frees;
    return counts;
}

void AllocationCounter::watchFreesOf(const void* p)
{
    // Cleared before the address is published, so a free of the new address right afterwards is
    // not wiped out.
    g_watchedFrees.store(0);
    g_watched.store(p);
}

std::size_t AllocationCounter::largest()
{
    return g_largest.load();
}

void AllocationCounter::resetLargest()
{
    g_largest.store(0);
}

int AllocationCounter::watchedFrees()
{
    return g_watchedFrees.load();
}

bool AllocationCounter::countsMalloc()
{
    return ZORVANE_COUNT_MALLOC != 0;
}

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
// The nothrow forms hand allocate()'s null to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t al)
{
    if (void* p = allocate(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al)
{
    if (void* p = allocate(size, static_cast<std::size_t>(al)))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(al));
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
// Size and alignment can be ignored in every delete, because free() accepts blocks from both
// malloc and posix_memalign.
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

#if ZORVANE_COUNT_MALLOC
// glibc lets a program replace malloc and its family; these count and forward
// to glibc's own, so Qt's and C libraries' allocations are seen too.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size)
{
    if (!t_insideNew)
        countAllocation();
    noteSize(size);
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size)
{
    if (!t_insideNew)
        countAllocation();
    noteSize(n * size);
    return __libc_calloc(n, size);
}
// Counts as one allocation even if the block is resized in place.
void* realloc(void* p, std::size_t size)
{
    if (!t_insideNew)
        countAllocation();
    noteSize(size);
    return __libc_realloc(p, size);
}
void free(void* p)
{
    if (!t_insideNew)
        countFree(p);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    if (!t_insideNew)
        countAllocation();
    noteSize(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    // memalign here is the counting version above, so nothing is counted in this function.
    return memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (!t_insideNew)
        countAllocation();
    noteSize(size);
    // Goes straight to glibc, as calling memalign would count the request twice.
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size)
{
    return memalign(4096, size);
}
}
#endif

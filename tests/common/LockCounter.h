#pragma once
// Proof that a real-time path takes no lock: a test program stands in for the C
// library's mutex and read-write lock calls (tests/common/LockCounterHooks.h) and counts
// those of an armed thread. A thread that blocks on a lock held by a lower-priority one
// waits for it, however briefly the lock is meant to be held, so the audio thread may
// take none. QMutex and spin locks lock without those calls and are not seen.
#include <gtest/gtest.h>

#include <utility>

// The sanitizers' runtimes stand in for the lock calls themselves: nothing is counted there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORVANE_LOCK_COUNTER_HOOKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZORVANE_LOCK_COUNTER_HOOKS 0
#endif
#endif
#ifndef ZORVANE_LOCK_COUNTER_HOOKS
#define ZORVANE_LOCK_COUNTER_HOOKS 1
#endif

class LockCounter
{
public:
    /** True when this program counts: it includes LockCounterHooks.h and is no sanitizer
        build. Tests that need the count skip otherwise. */
    static bool available();

    /** Starts counting the calling thread's lock calls, from zero. */
    static void arm();
    /** Stops counting on the calling thread and returns what was counted. */
    static int disarm();

    /** Arms the calling thread for the lifetime of the object. */
    class Scope
    {
    public:
        Scope() { arm(); }
        ~Scope()
        {
            if (!m_done)
                disarm();
        }
        int finish()
        {
            m_done = true;
            return disarm();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool m_done = false;
    };

    // For the stand-ins of LockCounterHooks.h.
    /** One lock call of the calling thread. */
    static void count() noexcept;
    /** Notes that the program's lock calls are counted; returns true. */
    static bool hooked() noexcept;
};

/** The mutex and read-write locks (blocking or trying) that f takes on the calling thread. */
template <typename F>
int locksTakenBy(F&& f)
{
    LockCounter::Scope scope;
    std::forward<F>(f)();
    return scope.finish();
}

/** Success when f takes no lock on the calling thread. Use as EXPECT_TRUE(locksNothing([&] { ... })). */
template <typename F>
::testing::AssertionResult locksNothing(F&& f)
{
    const int locks = locksTakenBy(std::forward<F>(f));
    if (locks == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the call took " << locks << " lock(s)";
}

#pragma once
// Proof that a real-time path neither allocates nor frees: the test program's
// global operator new/delete (and, outside sanitizer builds, malloc and friends)
// are replaced by counting versions. Counting is per thread: a test arms the
// counter on the thread that runs the path under test (the "audio thread"),
// so allocations made meanwhile by other threads do not count.
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

class AllocationCounter
{
public:
    /** Counts of the calling thread since it was armed. */
    struct Counts
    {
        std::size_t allocations = 0;
        std::size_t frees = 0;
        bool none() const { return allocations == 0 && frees == 0; }
    };

    /** Starts counting on the calling thread, from zero. */
    static void arm();
    /** Stops counting on the calling thread and returns what was counted. */
    static Counts disarm();
    /** What the calling thread counted so far (armed or not). */
    static Counts current();
    /** True when malloc/free are counted too (not in sanitizer builds, whose
        runtimes own malloc); operator new/delete are always counted. */
    static bool countsMalloc();

    /** The largest single allocation made on any thread since resetLargest(); shows
        that a load sizes nothing by a header's word. malloc and friends are seen only
        where countsMalloc(). */
    static std::size_t largest();
    static void resetLargest();

    /** Counts, on every thread, the frees of one address (null stops watching);
        shows that an object is freed exactly once. */
    static void watchFreesOf(const void* p);
    static int watchedFrees();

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
        Counts finish()
        {
            m_done = true;
            return disarm();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool m_done = false;
    };
};

/** Runs f on the calling thread with the counter armed; success when f
    neither allocated nor freed. Use as EXPECT_TRUE(allocatesNothing([&] { ... })). */
template <typename F>
::testing::AssertionResult allocatesNothing(F&& f)
{
    AllocationCounter::Scope scope;
    std::forward<F>(f)();
    const AllocationCounter::Counts counts = scope.finish();
    if (counts.none())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the call allocated " << counts.allocations << " time(s) and freed "
                                         << counts.frees << " time(s)";
}

/** Fails the test when statement allocates or frees on this thread. */
#define EXPECT_NO_ALLOCATION(statement) EXPECT_TRUE(allocatesNothing([&] { statement; }))
#define ASSERT_NO_ALLOCATION(statement) ASSERT_TRUE(allocatesNothing([&] { statement; }))

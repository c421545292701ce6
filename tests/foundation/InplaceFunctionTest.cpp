// The fixed-capacity callable carried by the engine's call queues.
#include "tests/common/AllocationCounter.h"
#include "foundation/base/InplaceFunction.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

namespace InplaceFunctionTest_cpp {

using zem::InplaceFunction;

/** Counts the live copies of a closure's captured state. */
struct Probe
{
    int* alive;
    int* calls;
    explicit Probe(int* a, int* c)
        : alive(a)
        , calls(c)
    {
        ++*alive;
    }
    Probe(const Probe& other)
        : alive(other.alive)
        , calls(other.calls)
    {
        ++*alive;
    }
    Probe(Probe&& other) noexcept
        : alive(other.alive)
        , calls(other.calls)
    {
        ++*alive;
    }
    ~Probe() { --*alive; }
    void operator()() const { ++*calls; }
};

TEST(InplaceFunction, EmptyCallableDoesNothingAndReturnsADefault)
{
    const InplaceFunction<void()> none;
    EXPECT_FALSE(none);
    none();
    const InplaceFunction<int(int)> nothing = nullptr;
    EXPECT_FALSE(nothing);
    EXPECT_EQ(nothing(5), 0);
}

TEST(InplaceFunction, CallsWithArgumentsAndResult)
{
    int base = 10;
    InplaceFunction<int(int, const std::string&)> f = [&base](int x, const std::string& s) {
        return base + x + int(s.size());
    };
    ASSERT_TRUE(f);
    EXPECT_EQ(f(5, "abc"), 18);
    base = 20;
    EXPECT_EQ(f(0, ""), 20);

    InplaceFunction<int(int)> pointer = +[](int x) { return -x; };
    EXPECT_EQ(pointer(3), -3);

    // A mutable closure keeps its state between calls; a copy has its own.
    const InplaceFunction<int()> counter = [n = 0]() mutable { return ++n; };
    EXPECT_EQ(counter(), 1);
    const InplaceFunction<int()> copy = counter;
    EXPECT_EQ(counter(), 2);
    EXPECT_EQ(copy(), 2);
    EXPECT_EQ(copy(), 3);
    EXPECT_EQ(counter(), 3);
}

TEST(InplaceFunction, CopiesMovesAndDestroysTheClosureExactlyOnceEach)
{
    int alive = 0;
    int calls = 0;
    {
        InplaceFunction<void()> a = Probe(&alive, &calls);
        EXPECT_EQ(alive, 1); // the temporary is gone, the stored closure lives
        InplaceFunction<void()> b = a;
        EXPECT_EQ(alive, 2);
        InplaceFunction<void()> c = std::move(a);
        EXPECT_EQ(alive, 2);
        EXPECT_FALSE(a); // NOLINT: moved-from state is part of the contract
        a();             // an empty callable: nothing happens
        b();
        c();
        EXPECT_EQ(calls, 2);

        b = c; // copy-assign over a live closure destroys the old one
        EXPECT_EQ(alive, 2);
        b = std::move(c);
        EXPECT_EQ(alive, 1);
        EXPECT_FALSE(c); // NOLINT
        b = b;           // NOLINT: self-assignment keeps the closure
        EXPECT_EQ(alive, 1);
        b();
        EXPECT_EQ(calls, 3);
        b = nullptr;
        EXPECT_EQ(alive, 0);
        EXPECT_FALSE(b);
        b = Probe(&alive, &calls);
        b.reset();
        EXPECT_EQ(alive, 0);
        c = Probe(&alive, &calls);
    }
    EXPECT_EQ(alive, 0);
}

TEST(InplaceFunction, NothingAllocatesUpToTheCapacity)
{
    // A closure that fills the whole default capacity.
    std::array<char, 56> payload {};
    payload[0] = 3;
    int* sink = nullptr;
    int result = 0;
    sink = &result;
    auto closure = [payload, sink] { *sink += payload[0]; };
    static_assert(sizeof(closure) == InplaceFunction<void()>::capacity, "fills the callable");

    EXPECT_NO_ALLOCATION({
        InplaceFunction<void()> f = closure;
        InplaceFunction<void()> copy = f;
        InplaceFunction<void()> moved = std::move(f);
        copy();
        moved();
        copy = moved;
        moved = nullptr;
    });
    EXPECT_EQ(result, 6);
}

TEST(InplaceFunction, CapturedCountedStateDiesWithTheLastCallable)
{
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    InplaceFunction<int()> f = [token] { return *token; };
    token.reset();
    EXPECT_EQ(f(), 1);
    EXPECT_FALSE(watch.expired());
    InplaceFunction<int()> copy = f;
    f = nullptr;
    EXPECT_FALSE(watch.expired());
    copy.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace InplaceFunctionTest_cpp

// Lifetimes of counted objects, their life signs and the two pointer kinds.
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "foundation/base/RetireList.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace RefCountingTest_cpp {

/** Counts its destructions. */
class Tracked : public zem::refcounted
{
public:
    // The counter belongs to the test and must outlive the object, whose destructor writes to it.
    explicit Tracked(int* deaths)
        : m_deaths(deaths)
    {
    }
    ~Tracked() override { ++*m_deaths; }
    int value = 7;

private:
    int* m_deaths;
};

/** An interface shared by counted pointers, as device and source interfaces are. */
class Shape : public virtual zem::Irefcounted
{
public:
    virtual int corners() const = 0;
};

// Shape brings only the counting interface, while the count comes from refcounted. Pointers to
// either type have to reach that one count.
class Square : public Shape, public zem::refcounted
{
public:
    explicit Square(int* deaths)
        : m_deaths(deaths)
    {
    }
    ~Square() override { ++*m_deaths; }
    int corners() const override { return 4; }

private:
    int* m_deaths;
};

/** Reaches its counted part through a virtual base. */
class VirtualBase : public virtual zem::refcounted
{
public:
    int tag = 11;
};

class VirtualDerived : public VirtualBase
{
public:
    int more = 12;
};

// Watches one address for frees for as long as it lives. The number comes from AllocationCounter
// and not from the sign, so it can still be asked for after the sign is gone. The destructor ends
// the watch.
class WatchSign
{
public:
    explicit WatchSign(zem::LifeSign* sign) { AllocationCounter::watchFreesOf(sign); }
    ~WatchSign() { AllocationCounter::watchFreesOf(nullptr); }
    int frees() const { return AllocationCounter::watchedFrees(); }
};

TEST(RefCounting, StrongPointerDeletesOnLastRelease)
{
    int deaths = 0;
    auto* object = new Tracked(&deaths);
    {
        zem::refptr<Tracked> first(object);
        {
            zem::refptr<Tracked> second = first;
            // The move hands over the reference and leaves second null. At the end of the scope
            // only third has one to give back, and first still holds the object.
            zem::refptr<Tracked> third(std::move(second));
            EXPECT_EQ(second, nullptr);
            EXPECT_EQ(third.get(), object);
        }
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(RefCounting, SelfAssignmentNeverFrees)
{
    int deaths = 0;
    zem::refptr<Tracked> p(new Tracked(&deaths));
    zem::refptr<Tracked>& alias = p;
    // p holds the only reference. Releasing the old target before taking the new one would delete
    // the very object being assigned, here and with the raw pointer on the next line.
    p = alias;
    p = p.get();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p->value, 7);
    p.reset();
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(p);
}

TEST(RefCounting, AssignmentMovesTheReference)
{
    int deaths = 0;
    zem::refptr<Tracked> p(new Tracked(&deaths));
    zem::refptr<Tracked> q(new Tracked(&deaths));
    // The object p held alone dies at once. Both pointers now share the other one, which lives
    // until the second of them is set to null.
    p = q;
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(p, q);
    q = nullptr;
    p = nullptr;
    EXPECT_EQ(deaths, 2);
}

TEST(RefCounting, InterfaceAndConcreteShareOneCount)
{
    int deaths = 0;
    auto* square = new Square(&deaths);
    zem::refptr<Shape> shape(square);
    {
        zem::refptr<Square> concrete(square);
        zem::refptr<zem::refcounted> base = concrete;
        // With a count per type, letting go of the Shape pointer would delete the square while
        // concrete and base still hold it.
        shape.reset();
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(concrete->corners(), 4);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(WeakPointer, GoesNullWhenTargetDiesAndFreesSignOnce)
{
    int deaths = 0;
    zem::refptr<Tracked> strong(new Tracked(&deaths));
    zem::weakptr<Tracked> weak(strong.get());
    zem::weakptr<Tracked> copy = weak;
    zem::LifeSign* sign = strong->lifeSign();
    WatchSign watch(sign);
    // One hold by the owner and one by each weak pointer.
    EXPECT_EQ(sign->count.load(), 3);
    EXPECT_EQ(weak.get(), strong.get());

    // The object dies here. The raw sign pointer may still be read below, but only until weak and
    // copy have both let go.
    strong.reset();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(watch.frees(), 0) << "the sign outlives its owner while weak pointers hold it";
    EXPECT_EQ(sign->alive.load(), 0);
    EXPECT_EQ(sign->object.load(), nullptr);

    weak.reset();
    EXPECT_EQ(watch.frees(), 0);
    copy = nullptr;
    EXPECT_EQ(watch.frees(), 1);
}

TEST(WeakPointer, SignWithoutWeakPointersDiesWithOwner)
{
    int deaths = 0;
    auto* object = new Tracked(&deaths);
    WatchSign watch(object->lifeSign());
    // The temporary takes the only reference and gives it up again. Without weak pointers the
    // owner alone holds the sign, so the two go together.
    zem::refptr<Tracked>(object).reset();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(watch.frees(), 1);
}

TEST(WeakPointer, NullTargetsGiveEmptyPointers)
{
    zem::weakptr<Tracked> fromNull(nullptr);
    EXPECT_EQ(fromNull.get(), nullptr);

    int deaths = 0;
    zem::refptr<Tracked> strong(new Tracked(&deaths));
    zem::weakptr<Tracked> weak(strong.get());
    // The owner and the weak pointer make 2. Assigning null gives back the weak pointer's hold and
    // leaves 1.
    EXPECT_EQ(strong->lifeSign()->count.load(), 2);
    weak = nullptr;
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(strong->lifeSign()->count.load(), 1);
}

TEST(WeakPointer, ReassigningTheSameTargetKeepsTheSign)
{
    int deaths = 0;
    zem::refptr<Tracked> strong(new Tracked(&deaths));
    zem::weakptr<Tracked> weak(strong.get());
    WatchSign watch(strong->lifeSign());
    Tracked* const target = strong.get();
    // The target is the same both times, so the count must come out at 2 again: no second hold is
    // added, and none is released too often.
    weak = target;
    weak = weak;
    EXPECT_EQ(weak.get(), target);
    EXPECT_EQ(strong->lifeSign()->count.load(), 2);
    EXPECT_EQ(watch.frees(), 0);
}

// No refptr ever holds these objects, so it is their destructor that clears the weak pointer,
// whether they go out of scope or are deleted directly. The weak pointer must not act as an owner,
// or it would delete the object on the stack.
TEST(WeakPointer, ObjectsNeverCountedStillClearTheirWeakPointers)
{
    int deaths = 0;
    zem::weakptr<Tracked> weak;
    {
        Tracked onStack(&deaths);
        weak = &onStack;
        EXPECT_EQ(weak.get(), &onStack);
    }
    EXPECT_EQ(weak.get(), nullptr);

    auto* direct = new Tracked(&deaths);
    weak = direct;
    delete direct;
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(deaths, 2);
}

// C++ has no static_cast from a virtual base down to a derived class, so the way back from the
// counted part to the target has to be another one. Reading 12 and 11 through the weak pointer
// shows that it gives the right address.
TEST(WeakPointer, FindsTheTargetBehindVirtualBasesAndInterfaces)
{
    zem::refptr<VirtualDerived> derived(new VirtualDerived);
    zem::weakptr<VirtualDerived> weakDerived(derived.get());
    ASSERT_NE(weakDerived.get(), nullptr);
    EXPECT_EQ(weakDerived.get()->more, 12);
    EXPECT_EQ(weakDerived.get()->tag, 11);

    int deaths = 0;
    zem::refptr<Shape> shape(new Square(&deaths));
    zem::weakptr<Shape> weakShape(shape.get());
    ASSERT_NE(weakShape.get(), nullptr);
    EXPECT_EQ(weakShape.get()->corners(), 4);
    shape.reset();
    EXPECT_EQ(weakShape.get(), nullptr);

    derived.reset();
    EXPECT_EQ(weakDerived.get(), nullptr);
}

TEST(RefCounting, CopiedObjectGetsItsOwnCountAndSign)
{
    int deaths = 0;
    zem::refptr<Tracked> original(new Tracked(&deaths));
    // The copy must start with a count and a sign of its own. Both objects share deaths, so the
    // single death after copy.reset() is the copy's, and the original's weak pointer must not
    // notice it.
    zem::refptr<Tracked> copy(new Tracked(*original));
    EXPECT_NE(copy->lifeSign(), original->lifeSign());
    zem::weakptr<Tracked> weakOriginal(original.get());
    copy.reset();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(weakOriginal.get(), original.get());
}

TEST(RefCounting, ConcurrentCopiesDeleteExactlyOnce)
{
    int deaths = 0;
    zem::refptr<Tracked> shared(new Tracked(&deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each closure captures a reference of its own, so no thread ever drops the last one.
        threads.emplace_back([object = shared] {
            for (int i = 0; i < 20000; ++i) {
                zem::refptr<Tracked> local = object;
                zem::refptr<Tracked> other(local.get());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, so a plain int is enough. A reference lost in the loops would have
    // deleted the object early; one left over would keep it alive past the reset.
    EXPECT_EQ(deaths, 0);
    shared.reset();
    EXPECT_EQ(deaths, 1);
}

TEST(RefCounting, IdleThreadCheckLogsOnlyOffTheIdleThread)
{
    const char* text = "!!!! Recounted created from non idle thread!";
    LogCapture log;
    {
        // The argument asks for the check. This thread counts as idle, so neither object logs.
        zem::refcounted onIdle(true);
        zem::refcounted unchecked(false);
    }
    EXPECT_EQ(log.count(text), 0);

    // Off the idle thread the check only writes a log line; the object and its life sign work as
    // usual.
    std::thread worker([] {
        zem::refcounted offIdle(true);
        zem::weakptr<zem::refcounted> weak(&offIdle);
        EXPECT_EQ(weak.get(), &offIdle) << "constructed normally all the same";
    });
    worker.join();
    ASSERT_EQ(log.count(text), 1);
    EXPECT_TRUE(log.contains("PN3zem10refcountedE"));
}

// The audio thread never frees: last references dropped there are retired and
// released by the idle thread's drain.

/** Records where and whether it was destroyed. */
class Witness : public zem::refcounted
{
public:
    explicit Witness(int* deaths, std::thread::id* diedOn = nullptr, zem::refptr<Witness> held = nullptr)
        : m_deaths(deaths)
        , m_diedOn(diedOn)
        , m_held(std::move(held))
    {
    }
    // The body runs before m_held is released, so in a chain the outer object is counted before
    // the inner one.
    ~Witness() override
    {
        ++*m_deaths;
        if (m_diedOn != nullptr)
            *m_diedOn = std::this_thread::get_id();
    }

private:
    int* m_deaths;
    std::thread::id* m_diedOn;
    zem::refptr<Witness> m_held; // a chain: released when this one dies
};

/** Empties the retire list around a test, so one test's leftovers never reach another. */
struct RetireListGuard
{
    RetireListGuard() { zem::RetireList::releaseRetired(); }
    // The guard is declared first in each test and so destroyed last, after the test's own
    // pointers have let go.
    ~RetireListGuard() { zem::RetireList::releaseRetired(); }
};

TEST(RetireList, LastReleaseOnTheRealTimeThreadWaitsForTheIdleDrain)
{
    RetireListGuard guard;
    int deaths = 0;
    std::thread::id diedOn;
    zem::refptr<Witness> strong(new Witness(&deaths, &diedOn));
    zem::weakptr<Witness> weak(strong.get());

    const auto counts = testsupport::runOnRealTimeThread([&] { strong.reset(); });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
    EXPECT_EQ(deaths, 0) << "not destroyed on the audio thread";
    EXPECT_EQ(weak.get(), nullptr) << "dead for its weak pointers at once";
    EXPECT_FALSE(zem::RetireList::isEmpty());

    EXPECT_EQ(zem::RetireList::releaseRetired(), 1u);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(diedOn, std::this_thread::get_id()) << "destroyed by the thread that drains";
    EXPECT_TRUE(zem::RetireList::isEmpty());
    EXPECT_EQ(zem::RetireList::releaseRetired(), 0u);
}

TEST(RetireList, ReleasesOffTheRealTimeThreadAreImmediate)
{
    RetireListGuard guard;
    int deaths = 0;
    zem::refptr<Witness> strong(new Witness(&deaths));
    // This thread has no real-time mark, so the object is destroyed on the spot and nothing goes
    // on the list.
    std::thread worker([&] { strong.reset(); });
    worker.join();
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(zem::RetireList::isEmpty());
}

TEST(RetireList, ARetiredObjectReleasesWhatItHoldsAtTheDrain)
{
    RetireListGuard guard;
    int deaths = 0;
    std::thread::id innerDiedOn;
    zem::refptr<Witness> inner(new Witness(&deaths, &innerDiedOn));
    zem::refptr<Witness> outer(new Witness(&deaths, nullptr, inner));
    // From here on outer is the only holder of inner.
    inner.reset();

    const auto counts = testsupport::runOnRealTimeThread([&] { outer.reset(); });
    EXPECT_TRUE(counts.none());
    EXPECT_EQ(deaths, 0);
    // The drain destroys the outer object, whose release of the inner one is
    // on the draining thread and so immediate.
    EXPECT_EQ(zem::RetireList::releaseRetired(), 1u);
    // Two objects died although the drain reported one, because the inner object was never on the
    // list.
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(innerDiedOn, std::this_thread::get_id());
}

TEST(RetireList, LifeSignLetGoOnTheRealTimeThreadIsFreedAtTheDrain)
{
    RetireListGuard guard;
    int deaths = 0;
    zem::refptr<Tracked> strong(new Tracked(&deaths));
    zem::weakptr<Tracked> weak(strong.get());
    WatchSign watch(strong->lifeSign());
    strong.reset();
    ASSERT_EQ(deaths, 1);
    EXPECT_EQ(watch.frees(), 0) << "the weak pointer still holds the sign";

    const auto counts = testsupport::runOnRealTimeThread([&] { weak.reset(); });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
    EXPECT_EQ(watch.frees(), 0);
    // A life sign counts as an entry of the list just as an object does.
    EXPECT_EQ(zem::RetireList::releaseRetired(), 1u);
    EXPECT_EQ(watch.frees(), 1);
}

TEST(RetireList, DrainOnAMarkedThreadDoesNothing)
{
    RetireListGuard guard;
    int deaths = 0;
    zem::refptr<Witness> strong(new Witness(&deaths));
    // A starting value other than 0, so the 0 expected below has to come from the call.
    std::size_t releasedThere = 99;
    testsupport::runOnRealTimeThread([&] {
        strong.reset();
        // The object was retired one line earlier, so there is something to release, yet on a
        // marked thread the drain returns 0 and leaves it for later.
        releasedThere = zem::RetireList::releaseRetired();
    });
    EXPECT_EQ(releasedThere, 0u);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(zem::RetireList::releaseRetired(), 1u);
    EXPECT_EQ(deaths, 1);
}

TEST(RetireList, ConcurrentRetiresFromSeveralThreadsAreAllReleasedOnce)
{
    RetireListGuard guard;
    constexpr int Threads = 4;
    constexpr int PerThread = 2000;
    std::atomic<int> deaths {0};
    struct Counted : zem::refcounted
    {
        explicit Counted(std::atomic<int>* d)
            : deaths(d)
        {
        }
        ~Counted() override { deaths->fetch_add(1); }
        std::atomic<int>* deaths;
    };
    // Four batches of 2000 make 8000 objects, each held by a single refptr, so every reset in the
    // threads is a last release.
    std::vector<std::vector<zem::refptr<Counted>>> batches(Threads);
    for (auto& batch : batches)
        for (int i = 0; i < PerThread; ++i)
            batch.emplace_back(new Counted(&deaths));

    std::size_t released = 0;
    std::atomic<int> done {0};
    std::vector<std::thread> audio;
    for (auto& batch : batches)
        audio.emplace_back([&batch, &done] {
            // Marks the thread as real-time until the closure ends, which makes the resets retire
            // the objects instead of deleting them.
            zem::thread::RealTimeThread::Scope realTime;
            for (auto& p : batch)
                p.reset();
            done.fetch_add(1);
        });
    // The idle thread drains while the others keep retiring.
    while (done.load() < Threads)
        released += zem::RetireList::releaseRetired();
    for (auto& t : audio)
        t.join();
    // Collects what was retired after the last drain in the loop. With all threads joined, nothing
    // can be added any more.
    released += zem::RetireList::releaseRetired();
    // A lost entry would leave the sums short of 8000, and one released twice would push them
    // above it.
    EXPECT_EQ(released, std::size_t(Threads * PerThread));
    EXPECT_EQ(deaths.load(), Threads * PerThread);
}

} // namespace RefCountingTest_cpp

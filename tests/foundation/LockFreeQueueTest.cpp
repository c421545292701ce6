#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "foundation/base/InplaceFunction.h"
#include "foundation/thread/LockFreeQueue.h"
#include "foundation/thread/MultipleProducerLockFreeQueue.h"
#include "foundation/thread/MultipleProducerLockFreeSingleConsumerQueue.h"
#include "foundation/thread/RealTimeThread.h"

#include <boost/function.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace LockFreeQueueTest_cpp {

using zem::thread::LockFreeQueue;
using zem::thread::MultipleProducerLockFreeQueue;
using zem::thread::MultipleProducerLockFreeSingleConsumerQueue;
using Call = zem::InplaceFunction<void()>;

/** Counts live instances, to see when a queue frees its nodes. */
struct Counted
{
    static std::atomic<int> alive;
    int value = 0;
    Counted() { ++alive; }
    explicit Counted(int v)
        : value(v)
    {
        ++alive;
    }
    Counted(const Counted& other)
        : value(other.value)
    {
        ++alive;
    }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --alive; }
};
std::atomic<int> Counted::alive {0};

/** An item whose copy blocks while its gate is closed: a producer stuck mid-Produce. */
struct Gated
{
    std::atomic<bool>* gate = nullptr;
    std::atomic<bool>* copying = nullptr;
    Gated() = default;
    Gated(std::atomic<bool>* g, std::atomic<bool>* c)
        : gate(g)
        , copying(c)
    {
    }
    Gated(const Gated& other)
        : gate(other.gate)
        , copying(other.copying)
    {
        if (copying)
            *copying = true;
        while (gate && !gate->load())
            std::this_thread::yield();
    }
    Gated& operator=(const Gated&) = default;
};

struct Item
{
    int producer = -1;
    int sequence = -1;
};

/** An item whose copy can fail the way a node allocation fails. */
struct Fragile
{
    int value = 0;
    bool failCopy = false;
    Fragile() = default;
    explicit Fragile(int v, bool fail = false)
        : value(v)
        , failCopy(fail)
    {
    }
    Fragile(const Fragile& other)
        : value(other.value)
        , failCopy(other.failCopy)
    {
        if (failCopy)
            throw std::bad_alloc();
    }
    Fragile& operator=(const Fragile&) = default;
};

/** Produces 1, a failing 2 and 3; the failure must reach the producer. */
template <typename Queue>
void produceAroundAFailure(Queue& queue)
{
    queue.Produce(Fragile(1));
    EXPECT_THROW(queue.Produce(Fragile(2, true)), std::bad_alloc);
    queue.Produce(Fragile(3));
}

constexpr int Producers = 4;
constexpr int ItemsPerProducer = 20000;

/** Checks that items of each producer arrive complete and in production order. */
class OrderChecker
{
public:
    OrderChecker()
        : m_next(Producers, 0)
    {
    }
    void take(const Item& item)
    {
        ASSERT_GE(item.producer, 0);
        ASSERT_LT(item.producer, Producers);
        EXPECT_EQ(item.sequence, m_next[item.producer]) << "producer " << item.producer;
        m_next[item.producer] = item.sequence + 1;
        ++m_count;
    }
    int count() const { return m_count; }
    bool complete() const { return m_count == Producers * ItemsPerProducer; }

private:
    std::vector<int> m_next;
    int m_count = 0;
};

/** Producer threads that count themselves finished after their last item, so
    the consumer knows when one more drain takes everything that is left. */
class ProducerThreads
{
public:
    template <typename Produce>
    explicit ProducerThreads(Produce produce)
    {
        for (int p = 0; p < Producers; ++p)
            m_threads.emplace_back([this, p, produce] {
                for (int i = 0; i < ItemsPerProducer; ++i)
                    produce(Item {p, i});
                m_finished.fetch_add(1, std::memory_order_release);
            });
    }
    ~ProducerThreads() { join(); }
    bool running() const { return m_finished.load(std::memory_order_acquire) < Producers; }
    void join()
    {
        for (auto& t : m_threads)
            if (t.joinable())
                t.join();
    }

private:
    std::vector<std::thread> m_threads;
    std::atomic<int> m_finished {0};
};

TEST(LockFreeQueue, EmptyQueueConsumesNothing)
{
    LockFreeQueue<int> queue;
    int out = -1;
    EXPECT_FALSE(queue.Consume(out));
    EXPECT_EQ(out, -1);
}

TEST(LockFreeQueue, ItemsComeOutInProductionOrder)
{
    LockFreeQueue<int> queue;
    for (int i = 0; i < 5; ++i)
        queue.Produce(i);
    int out = -1;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(queue.Consume(out));
        EXPECT_EQ(out, i);
    }
    EXPECT_FALSE(queue.Consume(out));
}

TEST(LockFreeQueue, ConsumedNodesAreFreedByTheNextProduce)
{
    ASSERT_EQ(Counted::alive.load(), 0);
    {
        LockFreeQueue<Counted> queue;
        EXPECT_EQ(Counted::alive.load(), 1); // the separator
        queue.Produce(Counted(1));
        Counted out;
        ASSERT_TRUE(queue.Consume(out));
        EXPECT_EQ(out.value, 1);
        EXPECT_FALSE(queue.Consume(out));
        // Separator and consumed node are both still held (plus out).
        EXPECT_EQ(Counted::alive.load(), 3);
        queue.Produce(Counted(2));
        EXPECT_EQ(Counted::alive.load(), 3); // old separator freed, new node added
    }
    EXPECT_EQ(Counted::alive.load(), 0);
}

TEST(LockFreeQueue, DestroysUnconsumedClosuresWithoutCallingThem)
{
    int calls = 0;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        LockFreeQueue<boost::function<void()>> queue;
        queue.Produce([&calls, token] { ++calls; });
        token.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(calls, 0);
}

/** The values a single-consumer queue hands out, in order, until it is empty. */
template <typename Queue>
std::vector<int> consumedValues(Queue& queue)
{
    std::vector<int> seen;
    Fragile out;
    while (queue.Consume(out))
        seen.push_back(out.value);
    return seen;
}

TEST(LockFreeQueues, FailedNodeAllocationReachesTheProducerAndChangesNothing)
{
    const std::vector<int> expected {1, 3};
    {
        SCOPED_TRACE("LockFreeQueue");
        LockFreeQueue<Fragile> queue;
        produceAroundAFailure(queue);
        EXPECT_EQ(consumedValues(queue), expected);
    }
    {
        // The producer lock must be free again after the failure.
        SCOPED_TRACE("MultipleProducerLockFreeSingleConsumerQueue");
        MultipleProducerLockFreeSingleConsumerQueue<Fragile> queue;
        produceAroundAFailure(queue);
        EXPECT_EQ(consumedValues(queue), expected);
    }
    {
        SCOPED_TRACE("MultipleProducerLockFreeQueue");
        MultipleProducerLockFreeQueue<Fragile> queue;
        produceAroundAFailure(queue);
        std::vector<int> seen;
        queue.ConsumeAll([&](const Fragile& item) { seen.push_back(item.value); });
        EXPECT_EQ(seen, expected);
    }
}

TEST(LockFreeQueue, OneProducerOneConsumerKeepOrder)
{
    LockFreeQueue<int> queue;
    constexpr int Count = 100000;
    std::thread producer([&] {
        for (int i = 0; i < Count; ++i)
            queue.Produce(i);
    });
    int expected = 0;
    int out = -1;
    int outOfOrder = 0;
    AllocationCounter::Scope consumer;
    while (expected < Count) {
        if (queue.Consume(out)) {
            outOfOrder += out != expected ? 1 : 0;
            ++expected;
        }
    }
    const AllocationCounter::Counts counts = consumer.finish();
    producer.join();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_FALSE(queue.Consume(out));
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

TEST(LockFreeQueue, ConsumeNeitherAllocatesNorFreesEvenForHeapHeldItems)
{
    // boost::function keeps a closure this large on the heap: copying it out
    // would allocate, and overwriting the receiver would free.
    LockFreeQueue<boost::function<void()>> queue;
    std::array<char, 128> big {};
    int calls = 0;
    for (int i = 0; i < 3; ++i)
        queue.Produce([big, &calls] { calls += 1 + big[0]; });
    boost::function<void()> out = [big, &calls] { calls += 100 + big[0]; };
    const auto counts = testsupport::runOnRealTimeThread([&] {
        while (queue.Consume(out))
            out();
    });
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
    // What out held before is destroyed by the producer, not lost.
    queue.Produce([] {});
    EXPECT_TRUE(queue.Consume(out));
}

TEST(LockFreeQueue, ProducerReusesConsumedNodes)
{
    LockFreeQueue<Call> queue;
    Call out;
    int calls = 0;
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        queue.Produce([&calls] { ++calls; });
        ASSERT_TRUE(queue.Consume(out));
    }
    // Steady state of one in, one out: neither side touches the heap.
    for (int i = 0; i < 100; ++i) {
        EXPECT_NO_ALLOCATION(queue.Produce([&calls] { ++calls; }));
        EXPECT_NO_ALLOCATION(ASSERT_TRUE(queue.Consume(out)); out());
    }
    EXPECT_EQ(calls, 100);
}

TEST(MultipleProducerLockFreeSingleConsumerQueue, SeveralProducersKeepTheirOrder)
{
    MultipleProducerLockFreeSingleConsumerQueue<Item> queue;
    OrderChecker checker;
    Item item;
    AllocationCounter::Counts consumer;
    {
        ProducerThreads producers([&queue](const Item& i) { queue.Produce(i); });
        // The consumer side alone runs where the audio thread would.
        AllocationCounter::Scope counting;
        while (producers.running())
            if (queue.Consume(item))
                checker.take(item);
        while (queue.Consume(item))
            checker.take(item);
        consumer = counting.finish();
        producers.join();
    }
    EXPECT_FALSE(queue.Consume(item));
    EXPECT_EQ(checker.count(), Producers * ItemsPerProducer);
    EXPECT_TRUE(consumer.none()) << consumer.allocations << " allocations, " << consumer.frees << " frees";
}

TEST(MultipleProducerLockFreeSingleConsumerQueue, ConsumerDoesNotWaitForABusyProducer)
{
    MultipleProducerLockFreeSingleConsumerQueue<Gated> queue;
    std::atomic<bool> gate {false};
    std::atomic<bool> copying {false};
    queue.Produce(Gated()); // one item ready before the producer stalls
    std::thread producer([&] { queue.Produce(Gated(&gate, &copying)); });
    while (!copying.load())
        std::this_thread::yield();
    // The producer holds the producer lock inside Produce; consuming goes on.
    Gated out;
    EXPECT_TRUE(queue.Consume(out));
    EXPECT_FALSE(queue.Consume(out));
    gate = true;
    producer.join();
    EXPECT_TRUE(queue.Consume(out));
}

TEST(MultipleProducerLockFreeQueue, DrainVisitsOldestFirst)
{
    MultipleProducerLockFreeQueue<int> queue;
    for (int i = 0; i < 5; ++i)
        queue.Produce(i);
    std::vector<int> seen;
    queue.ConsumeAll([&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int> {0, 1, 2, 3, 4}));
    seen.clear();
    queue.ConsumeAll([&](int v) { seen.push_back(v); });
    EXPECT_TRUE(seen.empty());
}

TEST(MultipleProducerLockFreeQueue, ItemsProducedDuringADrainWaitForTheNext)
{
    MultipleProducerLockFreeQueue<int> queue;
    queue.Produce(1);
    std::vector<int> seen;
    queue.ConsumeAll([&](int v) {
        seen.push_back(v);
        if (v == 1)
            queue.Produce(2);
    });
    EXPECT_EQ(seen, (std::vector<int> {1}));
    queue.ConsumeAll([&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int> {1, 2}));
}

TEST(MultipleProducerLockFreeQueue, ThrowingConsumerLosesNoLaterItems)
{
    MultipleProducerLockFreeQueue<int> queue;
    for (int i = 0; i < 4; ++i)
        queue.Produce(i);
    std::vector<int> seen;
    EXPECT_THROW(queue.ConsumeAll([&](int v) {
        seen.push_back(v);
        if (v == 1)
            throw std::runtime_error("handler failed");
    }),
                 std::runtime_error);
    queue.Produce(4);
    queue.ConsumeAll([&](int v) { seen.push_back(v); });
    queue.ConsumeAll([&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int> {0, 1, 2, 3, 4}));
}

TEST(MultipleProducerLockFreeQueue, DestroysUndrainedClosuresWithoutCallingThem)
{
    int calls = 0;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        MultipleProducerLockFreeQueue<boost::function<void()>> queue;
        queue.Produce([&calls, token] { ++calls; });
        queue.Produce([&calls, token] { ++calls; });
        token.reset();
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(calls, 0);
}

TEST(MultipleProducerLockFreeQueue, ClosuresRunInOrder)
{
    MultipleProducerLockFreeQueue<boost::function<void()>> queue;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        queue.Produce([&order, i] { order.push_back(i); });
    queue.ConsumeAll([](const boost::function<void()>& f) { f(); });
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2}));
}

TEST(MultipleProducerLockFreeQueue, SeveralProducersKeepTheirOrder)
{
    // Pools from empty (every node a fresh chunk, producers racing to grow it)
    // to larger than the whole run.
    for (const std::size_t reserved : {std::size_t(0), std::size_t(1), std::size_t(Producers * ItemsPerProducer)}) {
        SCOPED_TRACE(reserved);
        MultipleProducerLockFreeQueue<Item> queue(reserved);
        OrderChecker checker;
        {
            ProducerThreads producers([&queue](const Item& item) { queue.Produce(item); });
            while (producers.running())
                queue.ConsumeAll([&](const Item& item) { checker.take(item); });
            producers.join();
        }
        queue.ConsumeAll([&](const Item& item) { checker.take(item); });
        EXPECT_TRUE(checker.complete()) << checker.count();
        int extra = 0;
        queue.ConsumeAll([&](const Item&) { ++extra; });
        EXPECT_EQ(extra, 0);
        EXPECT_LE(queue.allocatedNodes(), std::max<std::size_t>(2 * Producers * ItemsPerProducer, 16));
    }
}

TEST(MultipleProducerLockFreeQueue, ClosuresFromSeveralProducersRunOnceEachWithoutAllocatingOnTheAudioThread)
{
    // The engine's use: closures posted from several threads, drained and run on
    // the audio thread, whose drains allocate and free nothing.
    MultipleProducerLockFreeQueue<Call> queue(64);
    OrderChecker checker;
    std::vector<std::atomic<int>> runs(std::size_t(Producers) * ItemsPerProducer);
    const auto run = [](Call& call) { call(); };
    AllocationCounter::Counts audio;
    {
        ProducerThreads producers([&](const Item& item) {
            queue.Produce([&checker, &runs, item] {
                checker.take(item);
                runs[std::size_t(item.producer) * ItemsPerProducer + std::size_t(item.sequence)].fetch_add(1);
            });
        });
        zem::thread::RealTimeThread::Scope realTime;
        AllocationCounter::Scope counting;
        while (producers.running())
            queue.ConsumeAll(run);
        queue.ConsumeAll(run);
        audio = counting.finish();
        producers.join();
    }
    EXPECT_TRUE(checker.complete()) << checker.count();
    int wrong = 0;
    for (const auto& r : runs)
        wrong += r.load() != 1 ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "closures run other than once";
    EXPECT_TRUE(audio.none()) << audio.allocations << " allocations, " << audio.frees << " frees";
}

TEST(MultipleProducerLockFreeQueue, DrainedNodesAreReusedAndThePoolGrowsOnlyWhenExhausted)
{
    MultipleProducerLockFreeQueue<Call> queue(32);
    const std::size_t reserved = queue.allocatedNodes();
    ASSERT_GE(reserved, 32u);
    int calls = 0;
    const auto run = [](Call& call) { call(); };
    const auto post = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            queue.Produce([&calls] { ++calls; });
    };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(allocatesNothing([&] { post(reserved); }));
        EXPECT_TRUE(allocatesNothing([&] { queue.ConsumeAll(run); }));
    }
    EXPECT_EQ(queue.allocatedNodes(), reserved);
    EXPECT_EQ(calls, int(3 * reserved));

    // One item more than the pool holds: the producer allocates one chunk.
    AllocationCounter::Scope counting;
    post(reserved + 1);
    EXPECT_EQ(counting.finish().allocations, 1u);
    const std::size_t grown = queue.allocatedNodes();
    EXPECT_GT(grown, reserved);
    EXPECT_NO_ALLOCATION(queue.ConsumeAll(run));

    // From then on bursts up to the grown size are free of allocations again.
    EXPECT_TRUE(allocatesNothing([&] { post(grown); }));
    EXPECT_TRUE(allocatesNothing([&] { queue.ConsumeAll(run); }));
    EXPECT_EQ(queue.allocatedNodes(), grown);
    EXPECT_EQ(calls, int(3 * reserved + reserved + 1 + grown));
}

TEST(MultipleProducerLockFreeQueue, AnEmptyPoolAllocatesOnFirstUse)
{
    MultipleProducerLockFreeQueue<int> queue(0);
    EXPECT_EQ(queue.allocatedNodes(), 0u);
    queue.Produce(1);
    EXPECT_GT(queue.allocatedNodes(), 0u);
    int seen = 0;
    queue.ConsumeAll([&](int v) { seen = v; });
    EXPECT_EQ(seen, 1);
}

TEST(MultipleProducerLockFreeQueue, DrainOnTheAudioThreadDestroysClosuresThereButFreesNothing)
{
    MultipleProducerLockFreeQueue<Call> queue;
    int alive = 0;
    struct Capture
    {
        int* alive;
        explicit Capture(int* a)
            : alive(a)
        {
            ++*alive;
        }
        Capture(const Capture& o)
            : alive(o.alive)
        {
            ++*alive;
        }
        ~Capture() { --*alive; }
    };
    for (int i = 0; i < 10; ++i)
        queue.Produce([c = Capture(&alive)] { (void)c; });
    EXPECT_EQ(alive, 10);
    int drained = 0;
    const auto counts = testsupport::runOnRealTimeThread([&] {
        queue.ConsumeAll([&](Call& call) {
            call();
            ++drained;
        });
    });
    EXPECT_EQ(drained, 10);
    EXPECT_EQ(alive, 0) << "closures are destroyed right after they ran";
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

TEST(MultipleProducerLockFreeQueue, ConsumerDoesNotWaitForABusyProducer)
{
    MultipleProducerLockFreeQueue<Gated> queue;
    std::atomic<bool> gate {false};
    std::atomic<bool> copying {false};
    std::thread producer([&] { queue.Produce(Gated(&gate, &copying)); });
    while (!copying.load())
        std::this_thread::yield();
    int drained = 0;
    queue.ConsumeAll([&](const Gated&) { ++drained; });
    EXPECT_EQ(drained, 0);
    gate = true;
    producer.join();
    queue.ConsumeAll([&](const Gated&) { ++drained; });
    EXPECT_EQ(drained, 1);
}

} // namespace LockFreeQueueTest_cpp

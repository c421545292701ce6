#include "foundation/thread/LockFreeQueue.h"
#include "foundation/thread/MultipleProducerLockFreeQueue.h"
#include "foundation/thread/MultipleProducerLockFreeSingleConsumerQueue.h"

#include <boost/function.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

using zem::thread::LockFreeQueue;
using zem::thread::MultipleProducerLockFreeQueue;
using zem::thread::MultipleProducerLockFreeSingleConsumerQueue;

namespace {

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
std::atomic<int> Counted::alive{0};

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
    /** True while items are missing and the generous deadline has not passed (a lost item fails, not hangs). */
    bool waiting() const { return !complete() && std::chrono::steady_clock::now() < m_deadline; }

private:
    std::vector<int> m_next;
    int m_count = 0;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
};

template <typename Produce>
std::vector<std::thread> startProducers(Produce produce)
{
    std::vector<std::thread> threads;
    for (int p = 0; p < Producers; ++p)
        threads.emplace_back([p, produce] {
            for (int i = 0; i < ItemsPerProducer; ++i)
                produce(Item{p, i});
        });
    return threads;
}

} // namespace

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
    const std::vector<int> expected{1, 3};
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
    while (expected < Count) {
        if (queue.Consume(out)) {
            ASSERT_EQ(out, expected);
            ++expected;
        }
    }
    producer.join();
    EXPECT_FALSE(queue.Consume(out));
}

TEST(MultipleProducerLockFreeSingleConsumerQueue, SeveralProducersKeepTheirOrder)
{
    MultipleProducerLockFreeSingleConsumerQueue<Item> queue;
    auto producers = startProducers([&queue](const Item& item) { queue.Produce(item); });
    OrderChecker checker;
    Item item;
    while (checker.waiting())
        if (queue.Consume(item))
            checker.take(item);
    for (auto& t : producers)
        t.join();
    EXPECT_FALSE(queue.Consume(item));
    EXPECT_EQ(checker.count(), Producers * ItemsPerProducer);
}

TEST(MultipleProducerLockFreeSingleConsumerQueue, ConsumerDoesNotWaitForABusyProducer)
{
    MultipleProducerLockFreeSingleConsumerQueue<Gated> queue;
    std::atomic<bool> gate{false};
    std::atomic<bool> copying{false};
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
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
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
    EXPECT_EQ(seen, (std::vector<int>{1}));
    queue.ConsumeAll([&](int v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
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
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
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
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(MultipleProducerLockFreeQueue, SeveralProducersKeepTheirOrder)
{
    MultipleProducerLockFreeQueue<Item> queue;
    auto producers = startProducers([&queue](const Item& item) { queue.Produce(item); });
    OrderChecker checker;
    while (checker.waiting())
        queue.ConsumeAll([&](const Item& item) { checker.take(item); });
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(checker.complete());
    int extra = 0;
    queue.ConsumeAll([&](const Item&) { ++extra; });
    EXPECT_EQ(extra, 0);
}

TEST(MultipleProducerLockFreeQueue, ConsumerDoesNotWaitForABusyProducer)
{
    MultipleProducerLockFreeQueue<Gated> queue;
    std::atomic<bool> gate{false};
    std::atomic<bool> copying{false};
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

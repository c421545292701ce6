// Several producers push while one consumer drains: the engine clock's call
// queue against boost::lockfree::queue, measured in the same run, first with
// plain numbers, then with the engine's workload of closures posted from other
// threads and run by the draining thread. Beside the times it prints the heap
// allocations per item (all threads) and those made on the draining thread,
// and at the end the throughput ratio per producer count.
#include "foundation/base/InplaceFunction.h"
#include "foundation/thread/MultipleProducerLockFreeQueue.h"

#include <benchmark/benchmark.h>
#include <boost/function.hpp>
#include <boost/lockfree/queue.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Heap operations of the whole process, and of the draining thread alone.
std::atomic<std::uint64_t> g_heapOperations {0};
thread_local bool t_draining = false;
thread_local std::uint64_t t_drainHeapOperations = 0;

void countHeapOperation()
{
    g_heapOperations.fetch_add(1, std::memory_order_relaxed);
    if (t_draining)
        ++t_drainHeapOperations;
}

} // namespace

void* operator new(std::size_t size)
{
    countHeapOperation();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    if (p)
        countHeapOperation();
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete[](void* p) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

/** Counts the calling thread's heap operations as the draining thread's while it lives. */
struct Draining
{
    Draining() { t_draining = true; }
    ~Draining() { t_draining = false; }
};

/** Heap operations of one benchmark, reported per item beside its time. */
class HeapCount
{
public:
    HeapCount()
        : m_start(g_heapOperations.load())
    {
        t_drainHeapOperations = 0;
    }
    void report(benchmark::State& state, std::uint64_t items)
    {
        const double perItem = 1.0 / double(items);
        // Allocations and frees both count: a node allocated and freed per item is 2.
        state.counters["heap_ops_per_item"] = double(g_heapOperations.load() - m_start) * perItem;
        state.counters["drain_heap_ops_per_item"] = double(t_drainHeapOperations) * perItem;
    }

private:
    std::uint64_t m_start;
};

constexpr uint64_t ItemsPerIteration = 200000;

/** Starts the producers together and returns once all are running. */
template <typename Push>
std::vector<std::thread> startProducers(int producers, std::atomic<bool>& go, Push push)
{
    std::vector<std::thread> threads;
    const uint64_t perProducer = ItemsPerIteration / uint64_t(producers);
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&go, push, perProducer, p] {
            while (!go.load(std::memory_order_acquire)) {}
            for (uint64_t i = 0; i < perProducer; ++i)
                push((uint64_t(p) << 32) | i);
        });
    }
    return threads;
}

void BM_MultipleProducerLockFreeQueue(benchmark::State& state)
{
    const int producers = int(state.range(0));
    const uint64_t total = ItemsPerIteration / uint64_t(producers) * uint64_t(producers);
    zem::thread::MultipleProducerLockFreeQueue<uint64_t> queue;
    uint64_t checksum = 0;
    HeapCount heap;
    for (auto _ : state) {
        std::atomic<bool> go {false};
        auto threads = startProducers(producers, go, [&queue](uint64_t v) { queue.Produce(v); });
        go.store(true, std::memory_order_release);
        uint64_t received = 0;
        {
            Draining draining;
            while (received < total)
                queue.ConsumeAll([&](uint64_t v) {
                    checksum += v;
                    ++received;
                });
        }
        for (auto& t : threads)
            t.join();
    }
    heap.report(state, state.iterations() * total);
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(int64_t(state.iterations() * total));
}

void BM_BoostLockFreeQueue(benchmark::State& state)
{
    const int producers = int(state.range(0));
    const uint64_t total = ItemsPerIteration / uint64_t(producers) * uint64_t(producers);
    boost::lockfree::queue<uint64_t> queue(1024);
    uint64_t checksum = 0;
    HeapCount heap;
    for (auto _ : state) {
        std::atomic<bool> go {false};
        auto threads = startProducers(producers, go, [&queue](uint64_t v) { queue.push(v); });
        go.store(true, std::memory_order_release);
        uint64_t received = 0;
        uint64_t v = 0;
        {
            Draining draining;
            while (received < total) {
                while (queue.pop(v)) {
                    checksum += v;
                    ++received;
                }
            }
        }
        for (auto& t : threads)
            t.join();
    }
    heap.report(state, state.iterations() * total);
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(int64_t(state.iterations() * total));
}

/** What a deck command posts: the receiver, a deck and slot number and a value. */
struct DeckCommand
{
    uint64_t* sum;
    int deck;
    int slot;
    double value;
    void operator()() const { *sum += uint64_t(deck) + uint64_t(slot) + uint64_t(value); }
};

using Call = zem::InplaceFunction<void()>;

/** The engine's workload: producers post closures, the draining thread runs each. */
void BM_ClosuresMultipleProducerLockFreeQueue(benchmark::State& state)
{
    const int producers = int(state.range(0));
    const uint64_t total = ItemsPerIteration / uint64_t(producers) * uint64_t(producers);
    zem::thread::MultipleProducerLockFreeQueue<Call> queue;
    uint64_t sum = 0;
    uint64_t received = 0;
    const auto run = [&received](Call& call) {
        call();
        ++received;
    };
    HeapCount heap;
    for (auto _ : state) {
        std::atomic<bool> go {false};
        auto threads = startProducers(producers, go, [&queue, &sum](uint64_t v) {
            queue.Produce([command = DeckCommand {&sum, int(v >> 32), int(v & 3), double(v & 0xff)}] { command(); });
        });
        go.store(true, std::memory_order_release);
        received = 0;
        {
            Draining draining;
            while (received < total)
                queue.ConsumeAll(run);
        }
        for (auto& t : threads)
            t.join();
    }
    heap.report(state, state.iterations() * total);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations() * total));
}

/** The same closures through boost::lockfree::queue, which takes only trivially
    copyable items: each closure travels as a heap-held boost::function. */
void BM_ClosuresBoostLockFreeQueue(benchmark::State& state)
{
    const int producers = int(state.range(0));
    const uint64_t total = ItemsPerIteration / uint64_t(producers) * uint64_t(producers);
    boost::lockfree::queue<boost::function<void()>*> queue(1024);
    uint64_t sum = 0;
    HeapCount heap;
    for (auto _ : state) {
        std::atomic<bool> go {false};
        auto threads = startProducers(producers, go, [&queue, &sum](uint64_t v) {
            queue.push(new boost::function<void()>(
                [command = DeckCommand {&sum, int(v >> 32), int(v & 3), double(v & 0xff)}] { command(); }));
        });
        go.store(true, std::memory_order_release);
        uint64_t received = 0;
        boost::function<void()>* call = nullptr;
        {
            Draining draining;
            while (received < total) {
                while (queue.pop(call)) {
                    (*call)();
                    delete call;
                    ++received;
                }
            }
        }
        for (auto& t : threads)
            t.join();
    }
    heap.report(state, state.iterations() * total);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations() * total));
}

BENCHMARK(BM_MultipleProducerLockFreeQueue)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostLockFreeQueue)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosuresMultipleProducerLockFreeQueue)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosuresBoostLockFreeQueue)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

/** The console output plus the items-per-second of every run, for the ratio. */
class RateCollector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end() && run.run_type == Run::RT_Iteration)
                rates[run.run_name.str()] = rate->second.value;
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct
    {
        const char* workload;
        const char* ours;
        const char* theirs;
    } pairs[] = {
        {"numbers", "BM_MultipleProducerLockFreeQueue", "BM_BoostLockFreeQueue"},
        {"closures", "BM_ClosuresMultipleProducerLockFreeQueue", "BM_ClosuresBoostLockFreeQueue"},
    };
    for (const auto& pair : pairs) {
        for (const char* producers : {"1", "2", "4"}) {
            const std::string suffix = std::string("/") + producers + "/real_time";
            const auto ours = reporter.rates.find(pair.ours + suffix);
            const auto theirs = reporter.rates.find(pair.theirs + suffix);
            if (ours == reporter.rates.end() || theirs == reporter.rates.end() || theirs->second <= 0)
                continue;
            std::printf("%s, producers %s: MultipleProducerLockFreeQueue / boost::lockfree::queue throughput = %.2f\n",
                        pair.workload, producers, ours->second / theirs->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}

// Several producers push while one consumer drains: the engine clock's call
// queue against boost::lockfree::queue, measured in the same run. Prints the
// throughput ratio per producer count at the end.
#include "foundation/thread/MultipleProducerLockFreeQueue.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/queue.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t ItemsPerIteration = 200000;

/** Starts the producers together and returns once all are running. */
template <typename Push>
std::vector<std::thread> startProducers(int producers, std::atomic<bool>& go, Push push)
{
    std::vector<std::thread> threads;
    const uint64_t perProducer = ItemsPerIteration / uint64_t(producers);
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&go, push, perProducer, p] {
            while (!go.load(std::memory_order_acquire)) {
            }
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
    for (auto _ : state) {
        std::atomic<bool> go{false};
        auto threads = startProducers(producers, go, [&queue](uint64_t v) { queue.Produce(v); });
        go.store(true, std::memory_order_release);
        uint64_t received = 0;
        while (received < total)
            queue.ConsumeAll([&](uint64_t v) {
                checksum += v;
                ++received;
            });
        for (auto& t : threads)
            t.join();
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(int64_t(state.iterations() * total));
}

void BM_BoostLockFreeQueue(benchmark::State& state)
{
    const int producers = int(state.range(0));
    const uint64_t total = ItemsPerIteration / uint64_t(producers) * uint64_t(producers);
    boost::lockfree::queue<uint64_t> queue(1024);
    uint64_t checksum = 0;
    for (auto _ : state) {
        std::atomic<bool> go{false};
        auto threads = startProducers(producers, go, [&queue](uint64_t v) { queue.push(v); });
        go.store(true, std::memory_order_release);
        uint64_t received = 0;
        uint64_t v = 0;
        while (received < total) {
            while (queue.pop(v)) {
                checksum += v;
                ++received;
            }
        }
        for (auto& t : threads)
            t.join();
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(int64_t(state.iterations() * total));
}

BENCHMARK(BM_MultipleProducerLockFreeQueue)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostLockFreeQueue)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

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
    for (const char* producers : {"1", "2", "4"}) {
        const std::string suffix = std::string("/") + producers + "/real_time";
        const auto ours = reporter.rates.find("BM_MultipleProducerLockFreeQueue" + suffix);
        const auto theirs = reporter.rates.find("BM_BoostLockFreeQueue" + suffix);
        if (ours == reporter.rates.end() || theirs == reporter.rates.end() || theirs->second <= 0)
            continue;
        std::printf("producers %s: MultipleProducerLockFreeQueue / boost::lockfree::queue throughput = %.2f\n",
                    producers, ours->second / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}

// Cost of intrusive counting against std::shared_ptr, and of reading a
// property's value, which the GUI and the controllers do constantly.
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

class Counted : public zem::refcounted
{
public:
    int value = 1;
};

struct Plain
{
    int value = 1;
};

void BM_RefptrCopyRelease(benchmark::State& state)
{
    zem::refptr<Counted> owner(new Counted);
    for (auto _ : state) {
        zem::refptr<Counted> copy = owner;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_RefptrCopyRelease);

void BM_SharedPtrCopyRelease(benchmark::State& state)
{
    auto owner = std::make_shared<Plain>();
    for (auto _ : state) {
        std::shared_ptr<Plain> copy = owner;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_SharedPtrCopyRelease);

void BM_PropertyStateRead(benchmark::State& state)
{
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    Property* property = map->getProperty("/Engine/Deck1/Deck/Play");
    property->set(State(1, 16), false);
    for (auto _ : state) {
        State value = property->state();
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(BM_PropertyStateRead);

} // namespace

int main(int argc, char** argv)
{
    // The program runs many threads. A single-threaded process lets
    // std::shared_ptr count without atomic instructions, which would compare
    // unlike with like; one thread started once switches that off for good.
    std::thread([] {}).join();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchsupport::RatioReporter reporter(
        {{"BM_RefptrCopyRelease", "BM_SharedPtrCopyRelease", "refptr / shared_ptr copy+release time ratio"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

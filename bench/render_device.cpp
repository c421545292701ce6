// Render cost of the whole audio callback: one 1024-frame block at 44.1 kHz with four
// decks playing generated drum tracks (key lock on decks 1 and 2 at +4 %, equaliser
// gains on every channel; three-second tracks looped, resident in memory), through both crossfaders, the cue bus and the limiters.
// Printed as a fraction of the block's real-time duration (1024 / 44100 s = 23.2 ms):
// the share of one core the engine's mixing takes.
//
// Then the four decks all at +4 % with key lock, and all at +4 % resampled (no key lock), with
// the equalisers flat, in 512-frame blocks as the program's output runs them: the render the
// program's audio thread carries for a DJ's four decks; and the four key-locked decks loaded
// but paused, beside their cost playing.
//
// Beside it the production set: the engine root's whole callback (call queue, sequencer,
// sync, render, clock) with four decks in key lock, equaliser gains and two effects each,
// decks 2 to 4 synced to deck 1, the master recording, the metronome on, and the MIDI
// beat clock running to an output, on a thread marked real-time while an idle thread
// ticks beside it. Printed the same way, and as a ratio to the plain four decks.
#include "bench/support/FourDeckRender.h"
#include "tests/engine/support/ProductionEngine.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double sampleRate = 44100.0;
constexpr int blockFrames = 1024;
const char* const plainName = "BM_RenderDevice/4_decks_1024_frames_44k1";
const char* const productionName = "BM_RenderProduction/full_set_1024_frames_44k1";
const char* const keyLockedName = "BM_RenderFourDecks/key_locked_plus_4_percent_512_frames";
const char* const resampledName = "BM_RenderFourDecks/resampled_plus_4_percent_512_frames";
const char* const pausedName = "BM_RenderFourDecks/key_locked_plus_4_percent_paused_512_frames";

/** Mean wall-clock and CPU seconds per block of each benchmark, by name. */
struct BlockTime
{
    double wall = 0.0;
    double cpu = 0.0;
};
std::map<std::string, BlockTime> blockTimes;

/** The render benchmark's set: decks 1 and 2 key-locked at +4 %, equaliser gains on all. */
using Engine = benchsupport::FourDeckRender;

void BM_RenderDevice(benchmark::State& state)
{
    Engine engine;
    for (int i = 0; i < 50; ++i)
        engine.block(); // past the decks' fade-in and the filters' start
    for (auto _ : state) {
        engine.block();
        benchmark::DoNotOptimize(engine.masterLeft.data());
        benchmark::ClobberMemory();
    }
    state.counters["blocks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

/** Four decks at +4 %, every one key-locked or every one resampled, flat equalisers;
    playing, or loaded and paused. */
void renderFourDecks(benchmark::State& state, bool keyLock, bool playing)
{
    benchsupport::FourDeckSet set;
    set.blockFrames = 512;
    set.keyLockedDecks = keyLock ? 4 : 0;
    set.pitch = 1.04;
    set.pitchOthers = true;
    set.equalised = false;
    set.playing = playing;
    benchsupport::FourDeckRender engine(set);
    for (int i = 0; i < 100; ++i)
        engine.block();
    for (auto _ : state) {
        engine.block();
        benchmark::DoNotOptimize(engine.masterLeft.data());
        benchmark::ClobberMemory();
    }
    state.counters["blocks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderProduction(benchmark::State& state)
{
    enginetest::ProductionEngine engine(sampleRate, blockFrames);
    engine.startSet();
    std::vector<float> masterLeft(blockFrames), masterRight(blockFrames), cueLeft(blockFrames), cueRight(blockFrames);
    // The idle tick beside the audio, as in the program: it delivers the notifications the
    // blocks queue, and the recorder's writer drains what they record.
    std::atomic<bool> rendering {true};
    std::thread idle([&] {
        while (rendering.load()) {
            engine.idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    const Recorder& recorder = *engine.device->getRecorder();
    {
        const zem::thread::RealTimeThread::Scope audioThread;
        const auto block = [&] {
            engine.audio(masterLeft.data(), masterRight.data(), cueLeft.data(), cueRight.data(), blockFrames);
        };
        for (int i = 0; i < 50; ++i)
            block(); // past the decks' fade-in and the filters' start
        for (auto _ : state) {
            block();
            benchmark::DoNotOptimize(masterLeft.data());
            benchmark::ClobberMemory();
            if (recorder.pendingFrames() > int(sampleRate) / 2) {
                // Faster than real time the writer falls behind: let it catch up off the clock.
                state.PauseTiming();
                while (recorder.pendingFrames() > int(sampleRate) / 4)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                state.ResumeTiming();
            }
        }
    }
    rendering = false;
    idle.join();
    state.counters["blocks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

/** Keeps the mean time per block of each render run for the closing lines. */
class BlockTimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                blockTimes[run.run_name.function_name] = {run.real_accumulated_time / double(run.iterations),
                                                          run.cpu_accumulated_time / double(run.iterations)};
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark(plainName, BM_RenderDevice)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
    benchmark::RegisterBenchmark(productionName, BM_RenderProduction)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
    benchmark::RegisterBenchmark(keyLockedName, [](benchmark::State& state) { renderFourDecks(state, true, true); })
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark(resampledName, [](benchmark::State& state) { renderFourDecks(state, false, true); })
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark(pausedName, [](benchmark::State& state) { renderFourDecks(state, true, false); })
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(2.0);
    BlockTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double blockSeconds = blockFrames / sampleRate;
    std::printf("\nrender cost of one %d-frame block (%.1f ms of audio):\n", blockFrames, blockSeconds * 1e3);
    const struct
    {
        const char* name;
        const char* label;
    } lines[] = {{plainName, "four decks"}, {productionName, "production set"}};
    for (const auto& line : lines) {
        const auto found = blockTimes.find(line.name);
        if (found == blockTimes.end())
            continue;
        const BlockTime& t = found->second;
        std::printf("  %-15s %8.1f us wall clock = %6.2f %%, %8.1f us CPU = %6.2f %% of one core\n", line.label,
                    t.wall * 1e6, 100.0 * t.wall / blockSeconds, t.cpu * 1e6, 100.0 * t.cpu / blockSeconds);
    }
    const double halfBlockSeconds = 512 / sampleRate;
    std::printf("four decks at +4 %%, flat equalisers, one 512-frame block (%.1f ms of audio):\n",
                halfBlockSeconds * 1e3);
    const struct
    {
        const char* name;
        const char* label;
    } fourDecks[] = {{keyLockedName, "key-locked"}, {resampledName, "resampled"}, {pausedName, "paused"}};
    for (const auto& line : fourDecks) {
        const auto found = blockTimes.find(line.name);
        if (found == blockTimes.end())
            continue;
        const BlockTime& t = found->second;
        std::printf("  %-15s %8.1f us wall clock = %6.2f %%, %8.1f us CPU = %6.2f %% of one core\n", line.label,
                    t.wall * 1e6, 100.0 * t.wall / halfBlockSeconds, t.cpu * 1e6, 100.0 * t.cpu / halfBlockSeconds);
    }
    const auto keyLocked = blockTimes.find(keyLockedName);
    const auto paused = blockTimes.find(pausedName);
    if (keyLocked != blockTimes.end() && paused != blockTimes.end() && keyLocked->second.cpu > 0.0)
        std::printf("four decks paused / playing key-locked: %.2f (CPU)\n", paused->second.cpu / keyLocked->second.cpu);
    const auto plain = blockTimes.find(plainName);
    const auto production = blockTimes.find(productionName);
    if (plain != blockTimes.end() && production != blockTimes.end() && plain->second.wall > 0.0)
        std::printf("production set / four decks: %.2f x (wall clock), %.2f x (CPU)\n",
                    production->second.wall / plain->second.wall, production->second.cpu / plain->second.cpu);
    return 0;
}

// Render cost of the whole audio callback: one 1024-frame block at 44.1 kHz with four
// decks playing generated drum tracks (key lock on decks 1 and 2 at +4 %, equaliser
// gains on every channel; three-second tracks looped, resident in memory), through both crossfaders, the cue bus and the limiters.
// Printed as a fraction of the block's real-time duration (1024 / 44100 s = 23.2 ms):
// the share of one core the engine's mixing takes.
//
// Beside it the production set: the engine root's whole callback (call queue, sequencer,
// sync, render, clock) with four decks in key lock, equaliser gains and two effects each,
// decks 2 to 4 synced to deck 1, the master recording, the metronome on, and the MIDI
// beat clock running to an output, on a thread marked real-time while an idle thread
// ticks beside it. Printed the same way, and as a ratio to the plain four decks.
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "foundation/base/RetireList.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"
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

/** Mean wall-clock and CPU seconds per block of each benchmark, by name. */
struct BlockTime
{
    double wall = 0.0;
    double cpu = 0.0;
};
std::map<std::string, BlockTime> blockTimes;

/** The engine with four decks loaded and playing, set up as the host does. */
struct Engine
{
    Engine()
        : map(enginetest::makeStateMap())
        , listener(new EngineListener(map.get()))
        , timer(new PellorTimer(map.get()))
    {
        enginetest::registerMasterProperties(map.get());
        const char* const constants[][2] = {{"/Constants/LimiterActive", "True"},
                                            {"/Constants/SynchroRefreshTime", "200"},
                                            {"/Constants/UseRMSMeters", "False"},
                                            {"/Constants/MeterDecay", "0.025"},
                                            {"/Constants/LimiterAttackTime", "0.0"},
                                            {"/Constants/LimiterHoldTime", "2.0"},
                                            {"/Constants/LimiterReleaseTime", "10.0"},
                                            {"/Constants/LimiterThresholdLevel", "-0.3"},
                                            {"/Constants/NudgeRampDuration", "0.25"},
                                            {"/Constants/SliceLoadingDivisor", "12"},
                                            {"/Constants/WaveformDisplaySampling", "256"},
                                            {"/Constants/PeakFileVersionNumber", "11"},
                                            {"/Constants/TimeStretchJumpsPerSecond", "15"},
                                            {"/Constants/TimeStretchSpeedDownFadeDuration", "0.035"},
                                            {"/Constants/TimeStretchSpeedUpFadeDuration", "0.025"}};
        for (const auto& constant : constants)
            enginetest::setText(map.get(), constant[0], constant[1]);
        enginetest::setText(map.get(), "/Engine/Master/ChangedMetaDataFile", "");
        enginetest::setSwitch(map.get(), "/Engine/ReadMetaData", false);
        enginetest::setSwitch(map.get(), "/Engine/WriteMetaData", false);
        device = new Device(listener.get(), nullptr, timer.get());
        device->setup(sampleRate, blockFrames);

        const double tempi[4] = {124.0, 126.0, 128.0, 122.0};
        for (int d = 0; d < 4; ++d) {
            const SyntheticTracks::Track track =
                SyntheticTracks::generate(SyntheticTracks::Kind::Drums, {{tempi[d], 3.0}});
            const juce::File file = folder.file(QString("deck%1.wav").arg(d + 1));
            enginetest::writeWav(file, track.left, track.right, sampleRate);
            SignalPath* path = device->getSignalPath(EDeck(d));
            TimeStretchableAudioSource* model = path->getDeckSource()->getTimeStretchableAudioSource();
            model->loadFile(file, false, -1.0, false, 0);
            enginetest::waitUntil([&] {
                for (int i = 0; i < track.length(); i += 997) {
                    double l = 0.0, r = 0.0;
                    int unused = 0;
                    model->loader()->readInterpolatedStereoSample(i, false, unused, l, r);
                    if (l != double(track.left[size_t(i)]))
                        return false;
                }
                return true;
            });
            model->setLoopActive(true, false, false);
            if (d < 2) {
                model->setLock(false); // key lock on
                model->setPitch(1.04);
            }
            model->start();
            path->getEqualizer().setLowGain(3.0);
            path->getEqualizer().setMedGain(-2.0);
            path->getEqualizer().setHighGain(1.5);
        }
        device->zem_crossFade(0.4);
        device->zem_setCueMix(0.5);
        device->addToCue(Deck2);
        for (std::vector<float>* out : {&masterLeft, &masterRight, &cueLeft, &cueRight})
            out->assign(blockFrames, 0.0f);
    }

    ~Engine()
    {
        device = nullptr;
        zem::RetireList::releaseRetired();
    }

    void block()
    {
        float* master[2] = {masterLeft.data(), masterRight.data()};
        float* cue[2] = {cueLeft.data(), cueRight.data()};
        float* none[8] = {};
        const float* inputs[8] = {};
        int masterDeck = -1;
        double tempo = 120.0, barPhase = 0.0, next16Tempo = -1.0, next16Position = -1.0;
        bool nudging = false;
        device->audio(master, none, cue, none, inputs, blockFrames, masterDeck, tempo, barPhase, next16Tempo,
                      next16Position, nudging);
    }

    enginetest::TestFolder folder;
    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<PellorTimer> timer;
    zem::refptr<Device> device;
    std::vector<float> masterLeft, masterRight, cueLeft, cueRight;
};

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
    const auto plain = blockTimes.find(plainName);
    const auto production = blockTimes.find(productionName);
    if (plain != blockTimes.end() && production != blockTimes.end() && plain->second.wall > 0.0)
        std::printf("production set / four decks: %.2f x (wall clock), %.2f x (CPU)\n",
                    production->second.wall / plain->second.wall, production->second.cpu / plain->second.cpu);
    return 0;
}

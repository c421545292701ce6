// What each effect unit costs on the audio thread: every unit the factory knows runs
// 1024-frame stereo blocks of noise, and the table gives its time per block as a
// fraction of the block's real-time duration at 44.1 kHz (the peer every unit is
// measured against: 1.0 would take the whole audio callback). Beside them the channel
// equaliser, as a deck's channel runs it on a stereo pair, on one channel alone, and
// while a knob's change glides in.
#include "engine/effects/Effect.h"
#include "engine/effects/EffectFactory.h"
#include "engine/mixer/Equalizer.h"
#include "foundation/base/RetireList.h"
#include "foundation/utils/EffectNames.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 1024;
constexpr double kRate = 44100.0;

/** Full-scale noise from a fixed seed. */
std::vector<double> noise(std::uint32_t seed)
{
    std::vector<double> samples(kFrames);
    for (double& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = double(seed >> 8) / double(1u << 23) * 2.0 - 1.0;
    }
    return samples;
}

void runUnit(benchmark::State& state, EffectType type)
{
    EffectCreation creation;
    creation.deck = Deck1;
    creation.slot = -1;
    creation.sampleRate = kRate;
    zem::refptr<Effect> unit = EffectFactory::create(type, creation);
    if (!unit) {
        state.SkipWithError("no unit");
        return;
    }
    unit->setParameterKnobValue(0, 0.5);
    unit->setExtraParameterValue(0.5);
    unit->setSendLevel(1.0);
    unit->setTempo(120.0);
    unit->setEnabled(true);
    const std::vector<double> inputLeft = noise(1u), inputRight = noise(2u);
    std::vector<double> left(kFrames), right(kFrames);
    for (auto _ : state) {
        state.PauseTiming();
        left = inputLeft;
        right = inputRight;
        state.ResumeTiming();
        unit->setRackSettings(false, 0.5f, 0.5f);
        unit->process(left.data(), right.data(), kFrames, false);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
}

/** How the equaliser runs: on both channels or the left alone, and whether a gain moves
    every block so that its filters glide the whole time. */
struct EqualizerRun
{
    bool stereo;
    bool gliding;
};

void runEqualizer(benchmark::State& state, EqualizerRun run)
{
    Equalizer eq;
    eq.setLowFrequency(250.0);
    eq.setHighFrequency(5000.0);
    eq.setSampleRate(kRate);
    eq.setLowGain(3.0);
    eq.setMedGain(-2.0);
    eq.setHighGain(1.5);
    const std::vector<double> inputLeft = noise(1u), inputRight = noise(2u);
    std::vector<double> left = inputLeft, right = inputRight;
    for (int i = 0; i < 20; ++i) // past the design's glide
        eq.process(left.data(), run.stereo ? right.data() : nullptr, kFrames);
    int block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        left = inputLeft;
        right = inputRight;
        state.ResumeTiming();
        if (run.gliding)
            eq.setMedGain(++block % 2 ? -6.0 : 0.0);
        eq.process(left.data(), run.stereo ? right.data() : nullptr, kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
}

/** The console table, then each unit's time per block over the block's duration. */
class RealTimeFractionReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred)
                m_seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double blockSeconds = kFrames / kRate;
        std::printf("\n%-30s %s\n", "unit (1024 frames, 44.1 kHz)", "fraction of real time");
        for (const auto& entry : m_seconds)
            std::printf("%-30s %.5f\n", entry.first.c_str() + 6, entry.second / blockSeconds);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    Effect::setBufferSize(kFrames);
    for (EffectType type = 1; type <= 64; ++type) {
        const QString name = pellorNameForEffectType(type);
        if (name.isEmpty() || !EffectFactory::hasEffect(type))
            continue;
        benchmark::RegisterBenchmark(("units/" + name.toStdString()).c_str(), runUnit, type)
            ->Unit(benchmark::kMicrosecond);
    }
    const struct
    {
        const char* name;
        EqualizerRun run;
    } equalizers[] = {{"mixer/Equalizer stereo", {true, false}},
                      {"mixer/Equalizer mono", {false, false}},
                      {"mixer/Equalizer stereo gliding", {true, true}},
                      {"mixer/Equalizer mono gliding", {false, true}}};
    for (const auto& equalizer : equalizers)
        benchmark::RegisterBenchmark(equalizer.name, runEqualizer, equalizer.run)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    RealTimeFractionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Effect::releaseBuffers();
    zem::RetireList::releaseRetired();
    return 0;
}

// Beat analysis speed: generated stereo tracks at 44.1 kHz of 5, 60 and 120
// minutes, in seconds of audio analysed per CPU second. The grid is rebuilt as
// the pass goes, so the per-minute cost of the long tracks against the short one
// shows whether the analysis stays linear in the track's length. When aubio's
// command-line tools are installed, the 5-minute track is written to a temporary
// WAV file and aubio's beat tracker is timed on it (its CPU time as a child
// process); the run ends with the ratio of the two.
#include "audiofiles/analysis/BeatDetector.h"
#include "bench/support/BenchSupport.h"
#include "tests/common/SyntheticTracks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int sampleRate = 44100;
constexpr double trackSeconds = 300.0;
constexpr double bpm = 126.0;

const SyntheticTracks::Track& track()
{
    static const SyntheticTracks::Track generated =
        SyntheticTracks::generate(SyntheticTracks::Kind::Drums, bpm, trackSeconds - 2.0, 2.0);
    return generated;
}

/** Five minutes of whole beats without an intro: the long tracks play it over
    and over, so they need no more memory than the short one. */
const SyntheticTracks::Track& loop()
{
    static const SyntheticTracks::Track generated =
        SyntheticTracks::generate(SyntheticTracks::Kind::Drums, bpm, trackSeconds, 0.0);
    return generated;
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

// CPU seconds of one analysis, by the track's length in minutes.
std::map<int, double> cpuPerAnalysis;
double oursPerCpuSecond = 0.0;
double aubioPerCpuSecond = 0.0;
QString aubioProgram;
QStringList aubioArguments;

/** Analyses length samples of the source (repeated where it is shorter) in the
    blocks a loader gives; returns the tempo found. */
double analyse(const SyntheticTracks::Track& source, int length)
{
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(double(length) / sampleRate, sampleRate, 60, 250));
    zem::refptr<BeatDetector> detector(new BeatDetector(sampleRate, length, 5.0, data));
    const int block = 4096;
    std::vector<float> left(block);
    std::vector<float> right(block);
    for (int at = 0; at < length; at += block) {
        const int count = std::min(block, length - at);
        const float* l = source.left.data() + at % source.length();
        const float* r = source.right.data() + at % source.length();
        if (at % source.length() + count > source.length()) {
            for (int i = 0; i < count; ++i) {
                left[size_t(i)] = source.left[size_t((at + i) % source.length())];
                right[size_t(i)] = source.right[size_t((at + i) % source.length())];
            }
            l = left.data();
            r = right.data();
        }
        detector->process(l, r, count, at + count >= length);
    }
    return detector->getEstimatedBPM();
}

void BM_BeatAnalysis(benchmark::State& state, int minutes)
{
    const SyntheticTracks::Track& source = minutes * 60 <= trackSeconds ? track() : loop();
    const int length = minutes * 60 <= trackSeconds ? source.length() : minutes * 60 * sampleRate;
    double cpu = 0.0;
    double found = 0.0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        found = analyse(source, length);
        cpu += processCpuSeconds() - start;
    }
    const double seconds = double(length) / sampleRate * double(state.iterations());
    cpuPerAnalysis[minutes] = cpu / double(state.iterations());
    if (minutes * 60 == trackSeconds)
        oursPerCpuSecond = seconds / cpu;
    state.counters["audio_s_per_cpu_s"] = seconds / cpu;
    state.counters["bpm"] = found;
}

/** Runs the aubio tool on the file; returns the child's CPU seconds, or -1. */
double runAubio(const QString& wavPath)
{
    QList<QByteArray> args {aubioProgram.toLocal8Bit()};
    for (const QString& a : aubioArguments)
        args << a.toLocal8Bit();
    args << wavPath.toLocal8Bit();
    return benchsupport::childCpuSeconds(args);
}

void BM_AubioBeatTracking(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString wav = dir.path() + "/bench_track.wav";
    if (!dir.isValid() || !benchsupport::writeWav(wav, track())) {
        state.SkipWithError("cannot write the temporary WAV file");
        return;
    }
    double cpu = 0.0;
    for (auto _ : state) {
        const double seconds = runAubio(wav);
        if (seconds < 0.0) {
            state.SkipWithError("the aubio tool failed");
            return;
        }
        state.SetIterationTime(seconds);
        cpu += seconds;
    }
    aubioPerCpuSecond = track().seconds() * double(state.iterations()) / cpu;
    state.counters["audio_s_per_cpu_s"] = aubioPerCpuSecond;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the application reads its logging rules.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    benchmark::RegisterBenchmark("BM_BeatAnalysis/5min_stereo_44k1", BM_BeatAnalysis, 5)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    // One pass each: they take seconds.
    for (int minutes : {60, 120})
        benchmark::RegisterBenchmark(("BM_BeatAnalysis/" + std::to_string(minutes) + "min_stereo_44k1").c_str(),
                                     BM_BeatAnalysis, minutes)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);

    // aubio's C beat tracker; its Python front end as a fall-back.
    aubioProgram = QStandardPaths::findExecutable("aubiotrack");
    aubioArguments = QStringList {"-i"};
    if (aubioProgram.isEmpty()) {
        aubioProgram = QStandardPaths::findExecutable("aubio");
        aubioArguments = QStringList {"tempo"};
    }
    if (!aubioProgram.isEmpty()) {
        benchmark::RegisterBenchmark("BM_AubioBeatTracking/5min_stereo_44k1", BM_AubioBeatTracking)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
    }

    track(); // generated before any timing
    loop();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nbeat analysis: %.1f s of audio per CPU second\n", oursPerCpuSecond);
    for (const auto& [minutes, cpu] : cpuPerAnalysis)
        std::printf("%3d min: %7.3f CPU s, %.4f s per minute of audio\n", minutes, cpu, cpu / minutes);
    // 1.0 is linear; a cost that grows faster than the length shows above it.
    const auto perMinute = [](int minutes) { return cpuPerAnalysis.at(minutes) / minutes; };
    if (cpuPerAnalysis.count(5) && cpuPerAnalysis.count(60))
        std::printf("per-minute cost, 60 min / 5 min: %.2f\n", perMinute(60) / perMinute(5));
    if (cpuPerAnalysis.count(60) && cpuPerAnalysis.count(120))
        std::printf("per-minute cost, 120 min / 60 min: %.2f\n", perMinute(120) / perMinute(60));
    if (aubioProgram.isEmpty()) {
        std::printf("aubio tools not installed: no comparison\n");
    } else if (aubioPerCpuSecond > 0.0) {
        std::printf("%s: %.1f s of audio per CPU second\n", qPrintable(QFileInfo(aubioProgram).fileName()),
                    aubioPerCpuSecond);
        std::printf("ratio (ours / aubio): %.2f\n", oursPerCpuSecond / aubioPerCpuSecond);
    }
    return 0;
}

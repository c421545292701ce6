// Beat analysis speed: a generated 5-minute stereo track at 44.1 kHz, in
// seconds of audio analysed per CPU second. When aubio's command-line tools
// are installed, the same track is written to a temporary WAV file and aubio's
// beat tracker is timed on it (its CPU time as a child process); the run ends
// with the ratio of the two.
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
#include <vector>

namespace {

constexpr int sampleRate = 44100;
constexpr double trackSeconds = 300.0;

const SyntheticTracks::Track& track()
{
    static const SyntheticTracks::Track generated =
        SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 126.0, trackSeconds - 2.0, 2.0);
    return generated;
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

double oursPerCpuSecond = 0.0;
double aubioPerCpuSecond = 0.0;
QString aubioProgram;
QStringList aubioArguments;

void BM_BeatAnalysis(benchmark::State& state)
{
    const SyntheticTracks::Track& t = track();
    double cpu = 0.0;
    double bpm = 0.0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(t.seconds(), sampleRate, 60, 250));
        zem::refptr<BeatDetector> detector(new BeatDetector(sampleRate, t.length(), 5.0, data));
        const int block = 4096;
        for (int at = 0; at < t.length(); at += block) {
            const int count = std::min(block, t.length() - at);
            detector->process(t.left.data() + at, t.right.data() + at, count, at + count >= t.length());
        }
        bpm = detector->getEstimatedBPM();
        cpu += processCpuSeconds() - start;
    }
    oursPerCpuSecond = t.seconds() * double(state.iterations()) / cpu;
    state.counters["audio_s_per_cpu_s"] = oursPerCpuSecond;
    state.counters["bpm"] = bpm;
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

    benchmark::RegisterBenchmark("BM_BeatAnalysis/5min_stereo_44k1", BM_BeatAnalysis)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);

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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nbeat analysis: %.1f s of audio per CPU second\n", oursPerCpuSecond);
    if (aubioProgram.isEmpty()) {
        std::printf("aubio tools not installed: no comparison\n");
    } else if (aubioPerCpuSecond > 0.0) {
        std::printf("%s: %.1f s of audio per CPU second\n", qPrintable(QFileInfo(aubioProgram).fileName()),
                    aubioPerCpuSecond);
        std::printf("ratio (ours / aubio): %.2f\n", oursPerCpuSecond / aubioPerCpuSecond);
    }
    return 0;
}

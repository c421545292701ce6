// Beat analysis speed: a generated 5-minute stereo track at 44.1 kHz, in
// seconds of audio analysed per CPU second. When aubio's command-line tools
// are installed, the same track is written to a temporary WAV file and aubio's
// beat tracker is timed on it (its CPU time as a child process); the run ends
// with the ratio of the two.
#include "audiofiles/analysis/BeatDetector.h"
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
    static const SyntheticTracks::Track generated
        = SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 126.0, trackSeconds - 2.0, 2.0);
    return generated;
}

double processCpuSeconds()
{
    timespec now{};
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

/** Writes the track as 16-bit stereo PCM WAV. */
bool writeWav(const QString& path, const SyntheticTracks::Track& t)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 dataBytes = quint32(t.length()) * 4u;
    QByteArray header;
    auto put32 = [&](quint32 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](quint16 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char*>(&v), 2); };
    header.append("RIFF");
    put32(36u + dataBytes);
    header.append("WAVEfmt ");
    put32(16u);
    put16(1u);
    put16(2u);
    put32(quint32(t.sampleRate));
    put32(quint32(t.sampleRate) * 4u);
    put16(4u);
    put16(16u);
    header.append("data");
    put32(dataBytes);
    file.write(header);
    std::vector<qint16> frames(size_t(t.length()) * 2);
    for (int i = 0; i < t.length(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const float v = std::max(-1.0f, std::min(1.0f, (c == 0 ? t.left : t.right)[size_t(i)]));
            frames[size_t(2 * i + c)] = qToLittleEndian(qint16(v * 32767.0f));
        }
    }
    return file.write(reinterpret_cast<const char*>(frames.data()), qint64(frames.size() * 2)) == qint64(frames.size() * 2);
}

/** Runs the aubio tool on the file; returns the child's CPU seconds, or -1. */
double runAubio(const QString& wavPath)
{
    QList<QByteArray> args{aubioProgram.toLocal8Bit()};
    for (const QString& a : aubioArguments)
        args << a.toLocal8Bit();
    args << wavPath.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0)
        return -1.0;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void BM_AubioBeatTracking(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString wav = dir.path() + "/bench_track.wav";
    if (!dir.isValid() || !writeWav(wav, track())) {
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
    aubioArguments = QStringList{"-i"};
    if (aubioProgram.isEmpty()) {
        aubioProgram = QStandardPaths::findExecutable("aubio");
        aubioArguments = QStringList{"tempo"};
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

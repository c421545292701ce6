// Key-lock stretching speed: a generated 60-second stereo drum track at 44.1 kHz
// played 8 % faster with the pitch kept, in seconds of source audio per CPU second.
// Ours reads the decoded track from memory, as the audio thread reads the streaming
// buffer, with the beat grid of the track's own analysis. When SoundTouch's
// soundstretch is installed, the same track is written to a temporary WAV file and
// soundstretch is timed on it with -tempo=8 (its CPU time as a child process, which
// includes reading and writing its files); the run ends with the ratio of the two.
#include "audiofiles/analysis/BeatAnalysisData.h"
#include "audiofiles/analysis/BeatDetector.h"
#include "engine/api/EngineListener.h"
#include "engine/sources/DirectAccessReader.h"
#include "engine/deck/TimeStretchReader.h"
#include "bench/support/BenchSupport.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/common/SyntheticTracks.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The detector and the stretch reader are given this rate, but generate() is not, so it has to
// equal the rate the generated track carries.
constexpr int sampleRate = 44100;
constexpr double trackSeconds = 60.0;
// Speed of playback for both programs: setSpeed() takes it as it is, and runSoundstretch() turns
// it into a percentage, so one edit changes both sides alike.
constexpr double ratio = 1.08;

// Built on the first call and kept until the process exits, so the references and sample pointers
// handed out from it stay valid through every benchmark.
const SyntheticTracks::Track& track()
{
    static const SyntheticTracks::Track generated =
        SyntheticTracks::generate(SyntheticTracks::Kind::Drums, 124.0, trackSeconds - 1.0, 1.0);
    return generated;
}

/** The decoded track, read like the streaming buffer: linear interpolation in single
    precision, resident everywhere. */
class MemoryTrack : public DirectAccessReader, public zem::refcounted
{
public:
    // Keeps a reference, not a copy: the track must outlive this object, as the static one in
    // track() does.
    explicit MemoryTrack(const SyntheticTracks::Track& t)
        : m_track(t)
    {
    }

    int getTotalLength() const override { return m_track.length(); }
    double getSampleRate() const override { return m_track.sampleRate; }
    void readInterpolatedStereoSample(double position, bool, int&, double& left, double& right) override
    {
        // Written as a negation so that NaN is also answered with silence. The last frame is
        // excluded because the interpolation reads frame i + 1: with 100 frames, 98.5 blends
        // frames 98 and 99, while 99.0 gives zeros.
        if (!(position >= 0.0) || position >= double(m_track.length() - 1)) {
            left = right = 0.0;
            return;
        }
        // Truncation equals rounding down here, since negative positions have already returned.
        // Position 10.25 gives i = 10 and t = 0.25, so three quarters of frame 10 plus one quarter
        // of frame 11.
        const int i = int(position);
        const float t = float(position - i);
        left = double(m_track.left[size_t(i)] * (1.0f - t) + m_track.left[size_t(i + 1)] * t);
        right = double(m_track.right[size_t(i)] * (1.0f - t) + m_track.right[size_t(i + 1)] * t);
    }
    const float* getBufferAt(bool rightChannel, int frame, int count) override
    {
        // The whole span must lie inside the track; one ending exactly at its length is still
        // served, and anything beyond gets null rather than a shortened span.
        if (frame < 0 || frame + count > m_track.length())
            return nullptr;
        return (rightChannel ? m_track.right : m_track.left).data() + frame;
    }

private:
    const SyntheticTracks::Track& m_track;
};

// Feeds the whole track through the detector in order, block by block, and returns it as the grid
// the stretch readers use.
zem::refptr<BeatDetector> analysedGrid()
{
    const SyntheticTracks::Track& t = track();
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(t.seconds(), sampleRate, 60, 250));
    zem::refptr<BeatDetector> detector(new BeatDetector(sampleRate, t.length(), 5.0, data));
    const int block = 65536;
    for (int at = 0; at < t.length(); at += block) {
        // The last block is cut to what remains, which keeps the pointers in range and makes the
        // final argument true for that block alone.
        const int count = std::min(block, t.length() - at);
        detector->process(t.left.data() + at, t.right.data() + at, count, at + count >= t.length());
    }
    return detector;
}

// CPU time summed over all threads of this process; time spent waiting does not count, which makes
// it comparable with the child's CPU seconds.
double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Filled by the benchmarks and read by main() after the run; a result stays 0 when its benchmark
// did not run or failed.
double oursPerCpuSecond = 0.0;
double soundstretchPerCpuSecond = 0.0;
QString soundstretchProgram;

void BM_KeyLockStretch(benchmark::State& state)
{
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    // The shipped tuning constants.
    map->registerProperty("/Constants/TimeStretchSpeedUpFadeDuration",
                          StringTranslator::createInitialState("0.025", false), true);
    map->registerProperty("/Constants/TimeStretchSpeedDownFadeDuration",
                          StringTranslator::createInitialState("0.035", false), true);
    map->registerProperty("/Constants/TimeStretchJumpsPerSecond", StringTranslator::createInitialState("15", false),
                          true);
    zem::refptr<EngineListener> listener(new EngineListener(map.get()));
    zem::refptr<MemoryTrack> source(new MemoryTrack(track()));
    const zem::refptr<BeatDetector> grid = analysedGrid();

    // Output frames needed to use up the source at this speed: 2,646,000 source frames (60 s) give
    // about 2,450,000.
    const int outputFrames = int(track().length() / ratio);
    std::vector<float> output(size_t(outputFrames) * 2);
    double cpu = 0.0;
    for (auto _ : state) {
        // A new reader for each pass, so that none starts with state left by the one before.
        TimeStretchReader reader(source.get(), listener.get());
        reader.setSampleRate(sampleRate);
        reader.setBeatDetector(grid);
        reader.setSpeed(ratio, 0);
        // Starts after the reader is set up, so the reported rate covers the sample loop alone,
        // while the benchmark's own time column includes the setup.
        const double start = processCpuSeconds();
        for (int n = 0; n < outputFrames; ++n) {
            double left = 0.0;
            double right = 0.0;
            reader.readOneStereoSample(n, &left, &right);
            output[size_t(2 * n)] = float(left);
            output[size_t(2 * n + 1)] = float(right);
        }
        cpu += processCpuSeconds() - start;
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    // Source seconds over CPU seconds: five passes of 60 s in 3 s of CPU would give 100.
    oursPerCpuSecond = trackSeconds * double(state.iterations()) / cpu;
    state.counters["audio_s_per_cpu_s"] = oursPerCpuSecond;
}

/** Runs soundstretch on the file; returns the child's CPU seconds, or -1. */
double runSoundstretch(const QString& in, const QString& out)
{
    // With ratio 1.08 the last argument becomes "-tempo=8.0".
    return benchsupport::childCpuSeconds({soundstretchProgram.toLocal8Bit(), in.toLocal8Bit(), out.toLocal8Bit(),
                                          QByteArray("-tempo=") + QByteArray::number((ratio - 1.0) * 100.0, 'f', 1)});
}

void BM_Soundstretch(benchmark::State& state)
{
    // Removes the folder and both WAV files when the function returns, on the failing paths too.
    QTemporaryDir dir;
    const QString in = dir.path() + "/bench_track.wav";
    const QString out = dir.path() + "/bench_track_stretched.wav";
    if (!dir.isValid() || !benchsupport::writeWav(in, track())) {
        state.SkipWithError("cannot write the temporary WAV file");
        return;
    }
    double cpu = 0.0;
    for (auto _ : state) {
        const double seconds = runSoundstretch(in, out);
        // Returning here leaves soundstretchPerCpuSecond at 0, and main() then prints no ratio.
        if (seconds < 0.0) {
            state.SkipWithError("soundstretch failed");
            return;
        }
        // The benchmark is registered with UseManualTime(), so its table shows the child's CPU
        // time instead of the wall time around the call.
        state.SetIterationTime(seconds);
        cpu += seconds;
    }
    soundstretchPerCpuSecond = trackSeconds * double(state.iterations()) / cpu;
    state.counters["audio_s_per_cpu_s"] = soundstretchPerCpuSecond;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the application reads its logging rules.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    benchmark::RegisterBenchmark("BM_KeyLockStretch/60s_stereo_44k1_x1.08", BM_KeyLockStretch)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    // Looked up before registration, because the result decides whether the comparison exists at
    // all, and runSoundstretch() reads it later.
    soundstretchProgram = QStandardPaths::findExecutable("soundstretch");
    if (!soundstretchProgram.isEmpty()) {
        benchmark::RegisterBenchmark("BM_Soundstretch/60s_stereo_44k1_tempo+8", BM_Soundstretch)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
    }

    track(); // generated before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nkey-lock stretch x%.2f: %.1f s of audio per CPU second\n", ratio, oursPerCpuSecond);
    if (soundstretchProgram.isEmpty()) {
        std::printf("soundstretch not installed: no comparison\n");
    } else if (soundstretchPerCpuSecond > 0.0) {
        std::printf("soundstretch -tempo=%.0f: %.1f s of audio per CPU second\n", (ratio - 1.0) * 100.0,
                    soundstretchPerCpuSecond);
        // Above 1 means ours stretches more audio per CPU second than soundstretch does.
        std::printf("ratio (ours / soundstretch): %.2f\n", oursPerCpuSecond / soundstretchPerCpuSecond);
    }
    return 0;
}

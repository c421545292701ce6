// Decoding a three-minute MP3 and FLAC through the program's readers against FFmpeg's
// own plain decode of the same file, in the same run. The "ratio" counter is the
// readers' time over FFmpeg's (aim: 1.3 or below). The files are made at start with
// the ffmpeg command-line tool in a temporary folder.
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/decoding/FModImp.h"
#include "foundation/base/PellorSingleton.h"
#include "tests/common/decoding/ReferenceDecoder.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

juce::File g_folder;

juce::File benchFile(const char* name)
{
    return g_folder.getChildFile(name);
}

bool makeFiles()
{
    g_folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvane-bench-decoding", "");
    if (!g_folder.createDirectory())
        return false;
    // Tones with a little noise, so the encoders have something to code.
    const juce::String source = "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)+0.05*(random(0)-0.5)|"
                                "0.3*sin(2*PI*660*t)+0.05*(random(1)-0.5):s=44100:d=180\"";
    const juce::String mp3 = "ffmpeg -hide_banner -loglevel error -y " + source + " -c:a libmp3lame -b:a 192k \""
        + benchFile("track.mp3").getFullPathName() + "\"";
    const juce::String flac = "ffmpeg -hide_banner -loglevel error -y " + source + " -c:a flac -sample_fmt s16 \""
        + benchFile("track.flac").getFullPathName() + "\"";
    return std::system(mp3.toRawUTF8()) == 0 && std::system(flac.toRawUTF8()) == 0;
}

// FFmpeg alone: demux and decode every packet, nothing else.
long long plainDecode(const juce::File& file)
{
    long long frames = 0;
    const bool decoded = decoding_reference::decodeFile(
        file.getFullPathName().toRawUTF8(), [&frames](const AVFrame& frame) { frames += frame.nb_samples; });
    return decoded ? frames : -1;
}

// The program's way: open a reader, size it as the track sources do, read it all in blocks.
long long readerDecode(const juce::File& file)
{
    FModAudioFormat format;
    std::unique_ptr<FModAudioFormatReader> reader(format.createReaderFor(file));
    if (!reader)
        return -1;
    constexpr int block = 88200;
    reader->setMaxReadingBufferSize(block);
    static std::vector<int> left(block), right(block);
    int* dest[2] = {left.data(), right.data()};
    for (juce::int64 start = 0; start < reader->lengthInSamples; start += block)
        reader->read(dest, 2, start, block, true);
    benchmark::DoNotOptimize(left.data());
    return reader->lengthInSamples;
}

void BM_DecodeThreeMinutes(benchmark::State& state, const char* name)
{
    const juce::File file = benchFile(name);
    double plainSeconds = 0;
    double readerSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const long long plainFrames = plainDecode(file);
        const auto t1 = std::chrono::steady_clock::now();
        const long long readerFrames = readerDecode(file);
        const auto t2 = std::chrono::steady_clock::now();
        if (plainFrames <= 0 || readerFrames <= 0) {
            state.SkipWithError("cannot decode the benchmark file");
            break;
        }
        const double reader = std::chrono::duration<double>(t2 - t1).count();
        plainSeconds += std::chrono::duration<double>(t1 - t0).count();
        readerSeconds += reader;
        state.SetIterationTime(reader);
    }
    state.counters["ffmpeg_ms"] = benchmark::Counter(plainSeconds * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plainSeconds > 0 ? readerSeconds / plainSeconds : 0.0;
}

BENCHMARK_CAPTURE(BM_DecodeThreeMinutes, mp3, "track.mp3")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_DecodeThreeMinutes, flac, "track.flac")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (!makeFiles()) {
        std::fprintf(stderr, "The benchmark files could not be made (is the ffmpeg tool installed?)\n");
        g_folder.deleteRecursively();
        return 1;
    }
    Pellor::Singleton<FModImp>::create();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Pellor::Singleton<FModImp>::destroy();
    g_folder.deleteRecursively();
    return 0;
}

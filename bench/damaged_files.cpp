// The two damaged files the decoders' fuzzing found, as the deck's decoder choice and the
// library's tag reader take them, against the third-party readers opening them as they did
// before: FFmpeg opening the WAV whose LIST claims 2 GB as ffprobe does (it allocated
// close to a gigabyte at every open; the deck and the tag reader refuse it), JUCE's AIFF
// reader opening the AIFF whose category chunk after its sound holds one letter (the deck
// opens it with that chunk cut from view). A legal WAV of a million empty chunks, refused
// by the tag reader, against TagLib opening it (it kept some 192 MB of chunk records).
// And what the chunk walk adds to opening a whole tagged WAV, against JUCE's WAV reader
// alone. The "ratio" lines are ours over the peer's time; the peak_rss_MB counter is the
// process's high-water mark after each benchmark (ours run first).
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/decoding/PellorAudioFormatReader.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "bench/support/RatioReporter.h"
#include "engine/sources/DecoderChoice.h"
#include "foundation/base/PellorSingleton.h"
#include "library/tags/TagReader.h"
#include "tests/common/DamagedAudioFiles.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <fileref.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cmath>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

juce::File g_folder;

juce::File benchFile(const char* name)
{
    return g_folder.getChildFile(name);
}

/** A saved input of the decoders' fuzz harness, without the byte that chose its extension. */
bool copyFoundFile(const char* input, const char* name)
{
    QFile file(QStringLiteral(ZORVANE_SOURCE_DIR "/tests/fuzz/regressions/decoders/") + QLatin1String(input));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll().mid(1);
    return benchFile(name).replaceWithData(bytes.constData(), size_t(bytes.size()));
}

/** Ten seconds of a stereo tone with a LIST of INFO tags before the data. */
bool writeTaggedWav(const char* name)
{
    using namespace damagedfiles;
    constexpr int kFrames = 441000;
    juce::MemoryOutputStream info;
    info.write("INFO", 4);
    for (const char* entry : {"INAMHarbour Lights", "IARTAster Quay"}) {
        const juce::String text = juce::String(entry).substring(4);
        const Bytes tag =
            chunk(juce::String(entry).substring(0, 4).toRawUTF8(), Bytes(text.toRawUTF8(), size_t(text.length()) + 1));
        info.write(tag.getData(), tag.getSize());
    }
    juce::MemoryOutputStream sound;
    for (int i = 0; i < kFrames; ++i) {
        const short sample = short(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0)));
        sound.writeShort(sample);
        sound.writeShort(sample);
    }
    const Bytes file = riff(join({chunk("fmt ", formatBody(1, 2, 44100, 16)), chunk("LIST", info.getMemoryBlock()),
                                  chunk("data", sound.getMemoryBlock())}));
    return benchFile(name).replaceWithData(file.getData(), file.getSize());
}

/** A legal WAV of six frames behind a million empty chunks. */
bool writeManyChunksWav(const char* name)
{
    using namespace damagedfiles;
    const Bytes file = riff(join(
        {chunk("fmt ", formatBody(1, 2, 44100, 16)), emptyWavChunks("JUNK", 1000000), chunk("data", pcm16(6, 2))}));
    return benchFile(name).replaceWithData(file.getData(), file.getSize());
}

void peakMemory(benchmark::State& state)
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

/** The deck's decoder choice, as a load asks it. */
void deckOpens(benchmark::State& state, const char* name, bool expectReader)
{
    const juce::File file = benchFile(name);
    for (auto _ : state) {
        std::unique_ptr<PellorAudioFormatReader> reader(createSourceForAudioFile(file));
        if ((reader != nullptr) != expectReader)
            state.SkipWithError("the decoder choice answered otherwise than expected");
        benchmark::DoNotOptimize(reader.get());
    }
    peakMemory(state);
}

/** The library's tag reader, as a folder added to it reads a song's tags. */
void tagReaderRefuses(benchmark::State& state, const char* name)
{
    const QString path = QString::fromStdString(benchFile(name).getFullPathName().toStdString());
    TagReader reader(zem::refptr<StateMap>(), {});
    for (auto _ : state) {
        if (reader.setFile(path, false, true))
            state.SkipWithError("the tag reader read a damaged file");
    }
    peakMemory(state);
}

/** FFmpeg opening a file and reading its stream information, as ffprobe does. */
void ffmpegOpens(benchmark::State& state, const char* name)
{
    const std::string url = "file:" + benchFile(name).getFullPathName().toStdString();
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) == 0) {
            avformat_find_stream_info(format, nullptr);
            avformat_close_input(&format);
        }
    }
    peakMemory(state);
}

/** JUCE's own reader of the format opening the file. */
void juceOpens(benchmark::State& state, juce::AudioFormat& format, const char* name)
{
    const juce::File file = benchFile(name);
    for (auto _ : state) {
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(file), true));
        benchmark::DoNotOptimize(reader.get());
    }
    peakMemory(state);
}

void BM_DeckRefusesTheWav(benchmark::State& state)
{
    deckOpens(state, "list-claims-2-gb.wav", false);
}
BENCHMARK(BM_DeckRefusesTheWav)->Unit(benchmark::kMicrosecond);

void BM_TagReaderRefusesTheWav(benchmark::State& state)
{
    tagReaderRefuses(state, "list-claims-2-gb.wav");
}
BENCHMARK(BM_TagReaderRefusesTheWav)->Unit(benchmark::kMicrosecond);

void BM_DeckOpensTheAiff(benchmark::State& state)
{
    deckOpens(state, "category-of-one-letter.aif", true);
}
BENCHMARK(BM_DeckOpensTheAiff)->Unit(benchmark::kMicrosecond);

void BM_TagReaderRefusesTheChunks(benchmark::State& state)
{
    tagReaderRefuses(state, "million-chunks.wav");
}
BENCHMARK(BM_TagReaderRefusesTheChunks)->Unit(benchmark::kMicrosecond);

void BM_DeckOpensATaggedWav(benchmark::State& state)
{
    deckOpens(state, "tagged.wav", true);
}
BENCHMARK(BM_DeckOpensATaggedWav)->Unit(benchmark::kMicrosecond);

void BM_JuceOpensATaggedWav(benchmark::State& state)
{
    juce::WavAudioFormat wav;
    juceOpens(state, wav, "tagged.wav");
}
BENCHMARK(BM_JuceOpensATaggedWav)->Unit(benchmark::kMicrosecond);

void BM_JuceOpensTheAiff(benchmark::State& state)
{
    juce::AiffAudioFormat aiff;
    juceOpens(state, aiff, "category-of-one-letter.aif");
}
BENCHMARK(BM_JuceOpensTheAiff)->Unit(benchmark::kMicrosecond);

/** TagLib opening a file with its audio properties, as the tag reader's back end did before. */
void BM_TagLibOpensTheChunks(benchmark::State& state)
{
    const std::string path = benchFile("million-chunks.wav").getFullPathName().toStdString();
    for (auto _ : state) {
        TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Fast);
        benchmark::DoNotOptimize(file.isNull());
    }
    peakMemory(state);
}
BENCHMARK(BM_TagLibOpensTheChunks)->Unit(benchmark::kMillisecond)->Iterations(3);

// Last: its gigabyte stays in the high-water mark.
void BM_FfmpegOpensTheWav(benchmark::State& state)
{
    ffmpegOpens(state, "list-claims-2-gb.wav");
}
BENCHMARK(BM_FfmpegOpensTheWav)->Unit(benchmark::kMicrosecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    g_folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("zorvane-bench-damaged-files", "");
    if (!g_folder.createDirectory() || !copyFoundFile("damaged-wav-list-claims-2-gb", "list-claims-2-gb.wav")
        || !copyFoundFile("damaged-aiff-category-of-one-letter", "category-of-one-letter.aif")
        || !writeTaggedWav("tagged.wav") || !writeManyChunksWav("million-chunks.wav")) {
        std::fprintf(stderr, "cannot write the files to measure in %s\n", g_folder.getFullPathName().toRawUTF8());
        return 1;
    }
    // The refusals' lines, once per run, would fill the table.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    struct QuietLogger : juce::Logger
    {
        void logMessage(const juce::String&) override {}
    } quiet;
    juce::Logger::setCurrentLogger(&quiet);
    Pellor::Singleton<FModImp>::create();
    Pellor::Singleton<PeakFileManagerImp>::create();

    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter(
        {{"BM_DeckRefusesTheWav", "BM_FfmpegOpensTheWav/iterations:5",
          "deck's refusal / FFmpeg's open of the WAV, time ratio"},
         {"BM_TagReaderRefusesTheWav", "BM_FfmpegOpensTheWav/iterations:5",
          "tag reader's refusal / FFmpeg's open, time ratio"},
         {"BM_DeckOpensTheAiff", "BM_JuceOpensTheAiff", "deck's open / JUCE's open of the AIFF, time ratio"},
         {"BM_TagReaderRefusesTheChunks", "BM_TagLibOpensTheChunks/iterations:3",
          "tag reader's refusal / TagLib's open of a million chunks, time ratio"},
         {"BM_DeckOpensATaggedWav", "BM_JuceOpensATaggedWav",
          "deck's open / JUCE's open of a whole tagged WAV, time ratio"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    juce::Logger::setCurrentLogger(nullptr);
    Pellor::Singleton<PeakFileManagerImp>::destroy();
    Pellor::Singleton<FModImp>::destroy();
    g_folder.deleteRecursively();
    return 0;
}

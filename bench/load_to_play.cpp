// From the load command to the first audible block: a DJ loads a ten-minute compressed
// track (MP3, then Ogg Vorbis) onto a deck and presses play at once, while an audio
// thread renders the engine in real time, 64 frames (1.45 ms) a block. Printed as a ratio to FFmpeg's own time
// for opening the same file and decoding its first second, measured in the same run
// (aim: 3 or below). The deck held another copy of the track before, as it usually does.
// The files are made at start with the ffmpeg command-line tool in a temporary folder.
#include "audiofiles/decoding/FModImp.h"
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/mixer/Device.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/base/RetireList.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 44100.0;
constexpr int blockFrames = 64;
constexpr int trackSeconds = 600;

// Set once by makeFiles, read through benchFile, and deleted with everything in it by main,
// whether or not the files could be made.
juce::File g_folder;

juce::File benchFile(const juce::String& name)
{
    return g_folder.getChildFile(name);
}

// Encodes each format once and copies the result, so a and b have the same content under two
// paths. The first failure returns false and leaves what was already written for main to delete.
bool makeFiles()
{
    g_folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvane-bench-load", "");
    if (!g_folder.createDirectory())
        return false;
    // Tones with a little noise, sounding from the first frame.
    const juce::String source = "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)+0.05*(random(0)-0.5)|"
                                "0.3*sin(2*PI*660*t)+0.05*(random(1)-0.5):s=44100:d="
        + juce::String(trackSeconds) + "\"";
    const std::pair<const char*, const char*> encodings[] = {{"mp3", "-c:a libmp3lame -b:a 320k"},
                                                             {"ogg", "-c:a libvorbis -q:a 6"}};
    for (const auto& encoding : encodings) {
        const juce::File first = benchFile(juce::String("a.") + encoding.first);
        const juce::String command = "ffmpeg -hide_banner -loglevel error -y " + source + " " + encoding.second + " \""
            + first.getFullPathName() + "\"";
        // The copy is only tried once the encoder has exited with 0.
        if (std::system(command.toRawUTF8()) != 0 || !first.copyFileTo(benchFile(juce::String("b.") + encoding.first)))
            return false;
    }
    return true;
}

/** FFmpeg alone: open the file, find its audio stream, decode its first second. */
bool ffmpegFirstSecond(const juce::File& file)
{
    // A null pointer makes avformat_open_input allocate the context. When opening fails it frees
    // that context itself, so the early return has nothing to release.
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // With no audio stream the index is negative, the context stays null and ok turns false. The
    // read loop is then skipped and control still reaches the frees below, which accept null.
    AVCodecContext* context = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = context != nullptr && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0
        && avcodec_open2(context, codec, nullptr) == 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    long long frames = 0;
    // nb_samples counts samples per channel, so 44100 is one second at the rate the files are made
    // with. The loop overshoots by part of a frame: with full MP3 frames of 1152 samples, 38 give
    // 43776 and the 39th brings 44928.
    while (ok && frames < 44100 && av_read_frame(format, packet) >= 0) {
        // One packet may yield no frame or several, so frames are taken until the decoder has no
        // more to give. A packet it refuses is passed over.
        if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0)
            while (avcodec_receive_frame(context, frame) == 0) {
                frames += frame->nb_samples;
                benchmark::DoNotOptimize(frame->extended_data[0][0]);
                av_frame_unref(frame);
            }
        // Each successful read hands over a new reference, so packets of other streams have to be
        // released here too.
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return ok && frames >= 44100;
}

/** The engine as the host runs it: its audio thread renders a block per block period. */
class Engine
{
public:
    Engine()
        : m_map(enginetest::makeStateMap())
        , m_listener(new EngineListener(m_map.get()))
        , m_timer(new PellorTimer(m_map.get()))
    {
        enginetest::registerMasterProperties(m_map.get());
        const char* const constants[][2] = {{"/Constants/LimiterActive", "True"},
                                            {"/Constants/SynchroRefreshTime", "200"},
                                            {"/Constants/UseRMSMeters", "False"},
                                            {"/Constants/MeterDecay", "0.025"},
                                            {"/Constants/NudgeRampDuration", "0.25"},
                                            {"/Constants/SliceLoadingDivisor", "64"},
                                            {"/Constants/WaveformDisplaySampling", "256"},
                                            {"/Constants/PeakFileVersionNumber", "11"},
                                            {"/Constants/TimeStretchJumpsPerSecond", "15"},
                                            {"/Constants/TimeStretchSpeedDownFadeDuration", "0.035"},
                                            {"/Constants/TimeStretchSpeedUpFadeDuration", "0.025"}};
        for (const auto& constant : constants)
            enginetest::setText(m_map.get(), constant[0], constant[1]);
        enginetest::setText(m_map.get(), "/Engine/Master/ChangedMetaDataFile", "");
        enginetest::setSwitch(m_map.get(), "/Engine/ReadMetaData", false);
        enginetest::setSwitch(m_map.get(), "/Engine/WriteMetaData", false);
        m_device = new Device(m_listener.get(), nullptr, m_timer.get());
        m_device->setup(sampleRate, blockFrames);
        m_device->zem_setInternalMixerMode(false);
        // Started last, when the device is set up. Starting it in the initialiser list would be
        // wrong: m_audio is declared before the atomics, so _render could read them before they
        // are initialised.
        m_audio = std::thread([this] { _render(); });
    }

    ~Engine()
    {
        // The thread has to be joined before anything else is torn down, because _render calls
        // m_device on every block. The retired objects are released after the device is dropped,
        // so that anything retired while it goes is covered as well.
        m_stop.store(true);
        m_audio.join();
        m_device->idle();
        m_timer->process();
        m_device = nullptr;
        zem::RetireList::releaseRetired();
    }

    /** Loads file onto deck 1, presses play and returns the time until deck 1 is heard. */
    double loadAndPlay(const juce::File& file)
    {
        SignalPath* deck = m_device->getSignalPath(Deck1);
        const Clock::time_point commanded = Clock::now();
        // Stored before m_heard is cleared. Once the audio thread sees the cleared flag it also
        // sees this command's time, and can't compare a block with the previous command's.
        m_commanded.store(commanded.time_since_epoch().count());
        m_heard.store(false);
        deck->zem_loadFile(file.getFullPathName(), false);
        deck->zem_play();
        // The 100 microsecond poll doesn't blur the result, since the audio thread takes the time
        // itself and stores it in m_heardAt before setting m_heard.
        while (!m_heard.load())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const Clock::time_point heard {Clock::duration(m_heardAt.load())};
        const double seconds = std::chrono::duration<double>(heard - commanded).count();
        deck->zem_pause();
        // The idle work: the replaced deck model goes, the notifications are delivered.
        for (int i = 0; i < 3; ++i) {
            // Runs after the latency has been computed, so none of it is measured. Three rounds of
            // at least 5 ms also let the audio thread render about ten blocks before the next
            // load.
            m_device->idle();
            m_timer->process();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seconds;
    }

private:
    void _render()
    {
        zem::thread::RealTimeThread::Scope realTime;
        // Allocated once, ahead of the loop. Buffers 0 and 1 take the master, 2 and 3 the cue, 4
        // and 5 the first deck.
        std::vector<float> outputs[10];
        for (std::vector<float>& out : outputs)
            out.assign(blockFrames, 0.0f);
        // 64 / 44100 s is 1.451247 ms, cut to whole clock ticks.
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(blockFrames / sampleRate));
        Clock::time_point deadline = Clock::now();
        while (!m_stop.load()) {
            // A block per period, as a sound card asks for them.
            deadline += period;
            // Deadlines advance from the previous deadline, so small wake-up delays don't add up.
            // After an overrun the missed time is dropped: if a block takes 4 ms, the next one
            // starts at once and the one after it a full period later, with no burst to catch up.
            if (deadline < Clock::now())
                deadline = Clock::now();
            std::this_thread::sleep_until(deadline);
            // Without this, samples left from the previous block could count towards the peak if a
            // buffer were not written.
            for (std::vector<float>& out : outputs)
                std::fill(out.begin(), out.end(), 0.0f);
            float* master[2] = {outputs[0].data(), outputs[1].data()};
            float* cue[2] = {outputs[2].data(), outputs[3].data()};
            // Only the first pair has buffers; the other six pointers are null.
            float* decks[8] = {outputs[4].data(), outputs[5].data()};
            float* inputs[8] = {};
            const float* deviceInputs[8] = {};
            int masterDeck = -1;
            double tempo = 120.0, barPhase = 0.0, next16Tempo = -1.0, next16Position = -1.0;
            bool nudging = false;
            m_device->audio(master, decks, cue, inputs, deviceInputs, blockFrames, masterDeck, tempo, barPhase,
                            next16Tempo, next16Position, nudging);
            // Rendering goes on at the same pace between measurements; only the search for the
            // first audible block is skipped.
            if (m_heard.load())
                continue;
            // The made tones have amplitudes of 0.4 and 0.3 and their noise stays within 0.025, so
            // the 0.05 threshold below lies between noise and tone.
            float peak = 0.0f;
            for (int c = 4; c < 6; ++c)
                for (float sample : outputs[c])
                    peak = std::max(peak, std::fabs(sample));
            // Taken after the block is rendered, so the latency includes that block's rendering
            // time.
            const Clock::time_point now = Clock::now();
            // A block that began before the command still rendered the deck model it replaced.
            if (peak > 0.05f && now.time_since_epoch().count() > m_commanded.load()) {
                // The time goes in before the flag, because loadAndPlay reads it as soon as it
                // sees the flag.
                m_heardAt.store(now.time_since_epoch().count());
                m_heard.store(true);
            }
        }
    }

    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<PellorTimer> m_timer;
    zem::refptr<Device> m_device;
    std::thread m_audio;
    std::atomic<bool> m_stop {false};
    // Starts true so that _render looks for no audible block until loadAndPlay clears it.
    std::atomic<bool> m_heard {true};
    std::atomic<Clock::rep> m_commanded {0};
    std::atomic<Clock::rep> m_heardAt {0};
};

void BM_LoadToPlay(benchmark::State& state, const char* extension)
{
    Engine engine;
    const juce::File files[2] = {benchFile(juce::String("a.") + extension), benchFile(juce::String("b.") + extension)};
    // Once each, so that both copies are in the page cache as FFmpeg's reads find them.
    for (const juce::File& file : files) {
        // This pass also leaves copy b on the deck, so the measured loop, which starts with a and
        // alternates, replaces the other copy each time.
        engine.loadAndPlay(file);
        ffmpegFirstSecond(file);
    }
    double ours = 0.0;
    double peer = 0.0;
    int which = 0;
    for (auto _ : state) {
        const juce::File& file = files[which];
        which = 1 - which;
        const Clock::time_point t0 = Clock::now();
        if (!ffmpegFirstSecond(file)) {
            state.SkipWithError("FFmpeg cannot decode the benchmark file");
            break;
        }
        peer += std::chrono::duration<double>(Clock::now() - t0).count();
        const double latency = engine.loadAndPlay(file);
        ours += latency;
        // Only the latency is reported as the iteration's time; the FFmpeg run and the idle work
        // stay out of it.
        state.SetIterationTime(latency);
    }
    // At least 1, so that a run skipped before its first full iteration doesn't divide by zero.
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ffmpeg_first_second_ms"] = peer / iterations * 1000.0;
    // A ratio of the sums, not a mean of per-iteration ratios: 0.25 s against 0.10 s over 20
    // iterations gives 2.5, with 5 ms reported for FFmpeg.
    state.counters["ratio"] = peer > 0.0 ? ours / peer : 0.0;
}

// UseManualTime makes the library use the value given to SetIterationTime. The fixed count of 20
// loads each copy ten times.
BENCHMARK_CAPTURE(BM_LoadToPlay, mp3, "mp3")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_LoadToPlay, ogg, "ogg")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object is built, as Qt reads the logging rules while it starts
    // up.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    if (!makeFiles()) {
        std::fprintf(stderr, "The benchmark files could not be made (is the ffmpeg tool installed?)\n");
        g_folder.deleteRecursively();
        return 1;
    }
    // Has to outlive every Engine. Each one is local to its benchmark function, so all are gone
    // when the singleton is destroyed after the runs.
    Pellor::Singleton<FModImp>::create();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Pellor::Singleton<FModImp>::destroy();
    g_folder.deleteRecursively();
    return 0;
}

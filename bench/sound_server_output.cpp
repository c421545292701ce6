// Holes in the sound a desktop sound server plays: the program's output path as it runs
// on a desktop (the system's audio hardware layer, ALSA's "default" PCM through the pulse
// plug-in, the device host and the engine with four decks playing the production set)
// into a PulseAudio server of the benchmark's own with a null sink. The sink's monitor is
// recorded and every run of silence of 3 ms or more counted; a steady pilot tone mixed
// into the master makes any silence a hole.
//
// Each buffer size the device offers plays for a while (--seconds, 60 by default; sizes
// with --sizes=256,512,...); printed per size: the holes by length, and the smallest size
// without a hole. The peer is a bare ALSA stream of the same layout that plays the tone
// alone (no engine, no host): what the program adds shows as the difference. Beside the
// holes, the dropouts each counted itself (the program's as SETTINGS shows them).
// --soak=SECONDS plays the host's default buffer size that long instead.
#include "devices/host/zemClient.h"
#include "devices/host/zemHost.h"
#include "devices/model/zemAudioDevice.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coremidi/FakeMidiBackEnd.h"
#include "platform/coremidi/MidiBackEnd.h"
#include "platform/iokit/FakeUsbBackEnd.h"
#include "platform/iokit/UsbBackEnd.h"
#include "tests/engine/support/ProductionEngine.h"
#include "tests/platform/support/SoundServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr double kPilotHz = 997.0;
constexpr float kPilotLevel = 0.1f;

struct Options
{
    double seconds = 60.0;
    double soak = 0.0;
    std::vector<int> sizes;
    bool peer = true;
};
Options options;

soundserver::SoundServer* server = nullptr;

/** The holes of each run, by label, and the dropouts the program counted meanwhile (-1: not counted). */
std::map<std::string, soundserver::Holes> results;
std::map<std::string, int> dropouts;
std::vector<std::string> order;

/** A phase-continuous pilot tone added to a buffer. */
struct Pilot
{
    void addTo(float* left, float* right, int frames, int stride)
    {
        for (int i = 0; i < frames; ++i) {
            const float v = kPilotLevel * float(std::sin(phase));
            left[i * stride] += v;
            right[i * stride] += v;
            phase += 2.0 * M_PI * kPilotHz / kRate;
            if (phase > 2.0 * M_PI)
                phase -= 2.0 * M_PI;
        }
    }
    double phase = 0.0;
};

/** The program's client in small: the engine's master with the pilot on the first pair. */
class EngineClient : public zemClient
{
public:
    EngineClient(zemHost* host, enginetest::ProductionEngine& engine)
        : zemClient(host)
        , m_engine(engine)
        , m_cueLeft(8192)
        , m_cueRight(8192)
    {
    }

    void audio(zemAudioDevice*, int, float**, int outputs, float** out, int frames) override
    {
        if (outputs < 2 || frames > 8192)
            return;
        float* cueLeft = outputs >= 4 ? out[2] : m_cueLeft.data();
        float* cueRight = outputs >= 4 ? out[3] : m_cueRight.data();
        m_engine.audio(out[0], out[1], cueLeft, cueRight, frames);
        m_pilot.addTo(out[0], out[1], frames, 1);
        calls.fetch_add(1);
    }
    void midi(zemMidiInDevice*, int, zemMidiMessage*) override {}
    void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>>) override {}

    std::atomic<long> calls {0};

private:
    enginetest::ProductionEngine& m_engine;
    std::vector<float> m_cueLeft;
    std::vector<float> m_cueRight;
    Pilot m_pilot;
};

StringListTranslator* list(zemHost& host, const char* name)
{
    return dynamic_cast<StringListTranslator*>(
        host.stateMap()->getProperty((std::string("/Host/") + name).c_str())->translator());
}

/** Plays for the given time and returns the holes recorded meanwhile, keeping the engine and the
    host ticking as the program's idle timer does. */
template <typename Idle, typename Mark>
soundserver::Holes playFor(double seconds, Idle&& idle, Mark&& mark)
{
    const auto until = [](double s) { return std::chrono::steady_clock::now() + std::chrono::duration<double>(s); };
    // Past the stream's start and the first requests of the server.
    for (const auto warm = until(2.0); std::chrono::steady_clock::now() < warm;) {
        idle();
        QThread::msleep(10);
    }
    const qint64 from = server->recordedBytes();
    mark();
    for (const auto end = until(seconds); std::chrono::steady_clock::now() < end;) {
        idle();
        QThread::msleep(10);
    }
    const qint64 to = server->recordedBytes();
    mark();
    return server->holesBetween(from, to);
}

struct Program
{
    Program()
    {
        engine = std::make_unique<enginetest::ProductionEngine>(kRate, 8192);
        engine->startSet();
        host = std::make_unique<zemHost>(
            std::map<std::string, std::string> {{"UserDataDir", folder.path().toStdString()}, {"KnownDeviceList", ""}},
            nullptr, nullptr);
        client = std::make_unique<EngineClient>(host.get(), *engine);
        host->init();
    }
    ~Program()
    {
        host->stopCurrentAudioDevice();
        host.reset();
        client.reset();
        engine.reset();
    }
    void idle()
    {
        engine->idle();
        host->idle();
    }
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-bench-server-XXXXXX"};
    zem::midi::FakeMidiBackEnd midi;
    zem::midi::ScopedBackEnd useMidi {&midi};
    zem::iokit::FakeUsbBackEnd usb;
    zem::iokit::ScopedBackEnd useUsb {&usb};
    std::unique_ptr<enginetest::ProductionEngine> engine;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<EngineClient> client;
};
Program* program = nullptr;

/** The dropouts the program shows in SETTINGS. */
int shownDropouts()
{
    auto* shown =
        dynamic_cast<IntegerTranslator*>(program->host->stateMap()->getProperty("/Host/AudioDropouts")->translator());
    return shown ? shown->value() : 0;
}

void record(benchmark::State& state, const std::string& label, const soundserver::Holes& holes, int dropped = -1)
{
    results[label] = holes;
    dropouts[label] = dropped;
    if (dropped >= 0)
        state.counters["dropouts"] = dropped;
    order.push_back(label);
    state.counters["holes"] = holes.atLeast(3.0);
    state.counters["seconds"] = holes.seconds;
}

void BM_Program(benchmark::State& state, int frames, double seconds)
{
    soundserver::Holes holes;
    int dropped = 0;
    for (auto _ : state) {
        StringListTranslator* sizes = list(*program->host, "AudioDeviceBufferSizes");
        const int index = sizes->getQStringList().indexOf(QString::number(frames));
        if (index < 0) {
            state.SkipWithError("the device does not offer that buffer size");
            return;
        }
        sizes->setCurrentIdx(index);
        // Read at the idle tick, as SETTINGS shows them: the stretch's own, from first mark to second.
        int marks = 0;
        holes = playFor(
            seconds, [] { program->idle(); },
            [&] {
                program->idle();
                dropped = shownDropouts() - (marks++ == 0 ? 0 : dropped);
            });
    }
    record(state, "program " + std::to_string(frames), holes, dropped);
}

void BM_Peer(benchmark::State& state, int frames, double seconds)
{
    soundserver::Holes holes;
    int dropped = 0;
    program->host->stopCurrentAudioDevice(); // one stream at a time
    for (auto _ : state) {
        zem::coreaudio::AlsaPcmDriver driver(zem::coreaudio::AlsaPcmDriver::kDefaultPcm, "peer");
        Pilot pilot;
        const zem::coreaudio::HalStreamFormat format {kRate, zem::coreaudio::UInt32(frames), 0, 2};
        if (!driver.start(format, [&pilot](const float*, float* out, zem::coreaudio::UInt32 n) {
                std::fill(out, out + 2 * n, 0.0f);
                pilot.addTo(out, out + 1, int(n), 2);
            })) {
            state.SkipWithError("the \"default\" PCM does not open");
            return;
        }
        int marks = 0;
        holes = playFor(
            seconds, [] {}, [&] { dropped = driver.dropoutCount() - (marks++ == 0 ? 0 : dropped); });
        driver.stop();
    }
    record(state, "peer " + std::to_string(frames), holes, dropped);
}

void printSummary(const std::vector<int>& sizes)
{
    std::printf("\nholes of 3 ms or more in the sink's monitor (PulseAudio null sink, ALSA \"default\" -> pulse):\n");
    std::printf("  %-14s %8s %7s %8s %8s %8s %8s %9s\n", "run", "seconds", "holes", "3-10ms", "10-30ms", "30-100ms",
                ">=100ms", "dropouts");
    for (const std::string& label : order) {
        const soundserver::Holes& h = results[label];
        const int all = h.atLeast(3.0);
        const std::string counted = dropouts[label] >= 0 ? std::to_string(dropouts[label]) : std::string("-");
        std::printf("  %-14s %8.0f %7d %8d %8d %8d %8d %9s\n", label.c_str(), h.seconds, all, all - h.atLeast(10.0),
                    h.atLeast(10.0) - h.atLeast(30.0), h.atLeast(30.0) - h.atLeast(100.0), h.atLeast(100.0),
                    counted.c_str());
    }
    int smallest = 0;
    for (int frames : sizes) {
        const auto found = results.find("program " + std::to_string(frames));
        if (found != results.end() && found->second.seconds > 0 && found->second.atLeast(3.0) == 0) {
            smallest = frames;
            break;
        }
    }
    if (smallest)
        std::printf("smallest clean buffer size: %d frames\n", smallest);
    else if (!sizes.empty())
        std::printf("smallest clean buffer size: none of those played\n");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0)
            options.seconds = std::atof(a.c_str() + 10);
        else if (a.rfind("--soak=", 0) == 0)
            options.soak = std::atof(a.c_str() + 7);
        else if (a.rfind("--sizes=", 0) == 0)
            for (const QString& s : QString::fromStdString(a.substr(8)).split(',', Qt::SkipEmptyParts))
                options.sizes.push_back(s.toInt());
        else if (a == "--no-peer")
            options.peer = false;
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    QCoreApplication app(restCount, rest.data());
    benchmark::Initialize(&restCount, rest.data());

    soundserver::SoundServer soundServer;
    const QString why = soundServer.start();
    if (!why.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        return 0;
    }
    if (!soundServer.startRecording()) {
        std::printf("skipped: parec does not record\n");
        return 0;
    }
    server = &soundServer;

    Program running;
    program = &running;
    const QString device = list(*running.host, "AudioDevices")->string();
    std::printf("playing on \"%s\"\n", qPrintable(device));

    std::vector<int> sizes = options.sizes;
    if (options.soak > 0) {
        const int frames = list(*running.host, "AudioDeviceBufferSizes")->string().toInt();
        benchmark::RegisterBenchmark(("BM_SoundServer/program_" + std::to_string(frames)).c_str(), BM_Program, frames,
                                     options.soak)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        sizes = {frames};
    } else {
        if (sizes.empty())
            for (const QString& s : list(*running.host, "AudioDeviceBufferSizes")->getQStringList())
                if (s.toInt() >= 128 && s.toInt() <= 2048)
                    sizes.push_back(s.toInt());
        for (int frames : sizes) {
            benchmark::RegisterBenchmark(("BM_SoundServer/program_" + std::to_string(frames)).c_str(), BM_Program,
                                         frames, options.seconds)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
    // Run after the program's, in the order registered.
    if (options.peer && options.soak <= 0)
        for (int frames : sizes)
            benchmark::RegisterBenchmark(("BM_SoundServer/peer_" + std::to_string(frames)).c_str(), BM_Peer, frames,
                                         options.seconds)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary(sizes);
    program = nullptr;
    return 0;
}

// The program's audio path end to end, as it runs on a machine: the virtual output's own
// I/O thread, the device host and the engine driven as the program drives it, set up as
// a full set (four decks with key lock, equaliser gains and two effects each, synced to
// deck 1, the master recording, the metronome, the sequencer with its MIDI beat clock
// going to an output) on a device with master, cue and four deck outputs. Nothing marks
// the audio thread by hand: the I/O cycle does. Past the first cycles the audio thread
// neither allocates nor frees, logs nothing, sends no MIDI and notifies no observer.
#include "devices/host/zemClient.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/RealTimeThread.h"
#include "foundation/translators/StringListTranslator.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/devices/support/HostBackEnds.h"
#include "tests/devices/support/HostTestClient.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/engine/support/ProductionEngine.h"
#include "tests/engine/support/RecordingObserver.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ProductionPathTest_cpp {

using enginetest::ProductionEngine;

/** Counts the log lines written while a thread has counting set, as long as it is installed. */
class ThreadLog
{
public:
    ThreadLog() { s_previous = qInstallMessageHandler(&ThreadLog::handle); }
    ~ThreadLog() { qInstallMessageHandler(s_previous); }
    static inline thread_local bool counting = false;
    static inline std::atomic<int> lines {0};

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString&)
    {
        if (counting)
            lines.fetch_add(1);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

/** The program's client in small: the master on the device's first output pair, the cue on
    the second, the engine's audio callback for every slice the host hands over. */
class EngineClient : public zemClient
{
public:
    EngineClient(zemHost* host, ProductionEngine& engine)
        : zemClient(host)
        , m_engine(engine)
    {
    }

    void audio(zemAudioDevice*, int, float**, int outputs, float** out, int frames) override
    {
        const std::thread::id self = std::this_thread::get_id();
        const int known = m_audioThreadCount.load();
        if ((known == 0 || m_audioThreads[size_t(known - 1)].load() != self) && known < int(m_audioThreads.size())) {
            m_audioThreads[size_t(known)].store(self);
            m_audioThreadCount.store(known + 1);
        }
        markedThroughout.store(markedThroughout.load() && zem::thread::RealTimeThread::isCurrent());
        const int pairs = outputs / 2;
        if (pairs >= 2) {
            m_engine.audio(out[0], out[1], out[2], out[3], frames);
            float peak = 0.0f;
            for (int i = 0; i < frames; ++i)
                peak = std::max(peak, std::fabs(out[0][i]));
            masterPeak.store(std::max(masterPeak.load(), peak));
        }
        lastFrames.store(frames);
        const int n = calls.fetch_add(1) + 1;
        if (const int from = armedFrom.load(); n == from) {
            ThreadLog::counting = true;
            AllocationCounter::arm();
        } else if (from > 0 && n == from + span.load()) {
            const AllocationCounter::Counts counts = AllocationCounter::disarm();
            ThreadLog::counting = false;
            allocations.store(int(counts.allocations));
            frees.store(int(counts.frees));
            armedFrom.store(0);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_measured = true;
            m_changed.notify_all();
        }
    }
    void midi(zemMidiInDevice*, int, zemMidiMessage*) override {}
    void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>>) override {}

    /** Counts from the end of call `from` to the end of call from + span, on the audio thread. */
    void measure(int from)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_measured = false;
        }
        armedFrom.store(from);
    }
    /** Runs idle until the measurement is done, as the program's idle timer does. */
    template <typename Idle>
    void idleUntilMeasured(Idle&& idle)
    {
        for (;;) {
            idle();
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(40), [this] { return m_measured; }))
                return;
        }
    }
    /** Whether the audio ran on thread at some time (each start of the device runs a thread of its own). */
    bool ranAudioOn(std::thread::id thread) const
    {
        for (int i = 0; i < m_audioThreadCount.load(); ++i)
            if (m_audioThreads[size_t(i)].load() == thread)
                return true;
        return false;
    }

    std::atomic<int> span {0};
    std::atomic<int> calls {0};
    std::atomic<int> lastFrames {0};
    std::atomic<int> armedFrom {0};
    std::atomic<int> allocations {-1};
    std::atomic<int> frees {-1};
    std::atomic<bool> markedThroughout {true};
    std::atomic<float> masterPeak {0.0f};

private:
    ProductionEngine& m_engine;
    std::array<std::atomic<std::thread::id>, 8> m_audioThreads {};
    std::atomic<int> m_audioThreadCount {0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_measured = false;
};

class ProductionPathTest : public ::testing::Test, protected devicetest::HostBackEnds
{
protected:
    ProductionPathTest()
    {
        // Master, cue and the four deck outputs, as an interface in a booth has them.
        const auto output = hal.addDevice(
            std::make_unique<zem::coreaudio::VirtualDriver>("Studio Output", 0, 12, "zem.virtual.studio"));
        hal.setDefaultDevices(0, output);
    }

    ~ProductionPathTest() override
    {
        LogCapture quiet;
        host.reset();
        client.reset();
        engine.reset();
    }

    void start()
    {
        LogCapture quiet;
        engine = std::make_unique<ProductionEngine>(44100.0, 1024);
        engine->startSet();
        host = std::make_unique<zemHost>(devicetest::hostSettings(folder.path()), nullptr, &timers);
        client = std::make_unique<EngineClient>(host.get(), *engine);
        host->init();
    }

    void selectBufferSize(const QString& frames)
    {
        auto* sizes = dynamic_cast<StringListTranslator*>(
            host->stateMap()->getProperty("/Host/AudioDeviceBufferSizes")->translator());
        const int index = sizes->getQStringList().indexOf(frames);
        ASSERT_GE(index, 0) << frames.toStdString();
        sizes->setCurrentIdx(index);
    }

    QTemporaryDir folder {QDir::tempPath() + "/zorvane-production-XXXXXX"};
    devicetest::ManualTimerSource timers;
    std::unique_ptr<ProductionEngine> engine;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<EngineClient> client;
};

TEST_F(ProductionPathTest, AFullSetRunsOnTheAudioThreadWithoutAllocatingLoggingSendingOrNotifying)
{
    // More than a bar at the decks' tempo, so that each case meets the downbeat on which
    // the beat clock starts.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const double seconds = 2.5; // the sanitizers slow the render several times over
#else
    const double seconds = 4.0;
#endif
    start();
    enginetest::RecordingObserver observer;
    engine->listener->addObserver(&observer);
    ThreadLog log;

    struct Case
    {
        const char* bufferSize;
        int slicesPerCycle;
    };
    // The host's own size, then one the host cuts into two slices of 1024.
    const Case cases[] = {{"512", 1}, {"2048", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bufferSize << " frames");
        selectBufferSize(c.bufferSize);
        const int frames = QString(c.bufferSize).toInt();
        client->span.store(int(std::lround(seconds * 44100.0 / frames)) * c.slicesPerCycle);
        // From the cycles after the first (the procedure's first cycle sets up its buffers).
        client->measure(client->calls.load() + 4 * c.slicesPerCycle);
        client->idleUntilMeasured([&] { engine->idle(); });
        EXPECT_EQ(client->lastFrames.load(), std::min(frames, 1024));
        EXPECT_EQ(client->allocations.load(), 0) << "allocations on the audio thread";
        EXPECT_EQ(client->frees.load(), 0) << "frees on the audio thread";
    }
    host->stopCurrentAudioDevice();
    engine->idle();

    EXPECT_TRUE(client->markedThroughout.load()) << "the I/O cycle marks the thread before the host and the engine";
    EXPECT_EQ(ThreadLog::lines.load(), 0) << "log lines written on the audio thread";
    EXPECT_GT(client->masterPeak.load(), 0.05f) << "the decks played";
    EXPECT_GT(engine->device->getRecorder()->getRecordedSamples(), 44100u) << "the master was recorded";
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // Slowed down, the device falls behind and catches up in bursts, and the sequencer's
    // look-ahead from the wall clock may then step over the bar line the start waits for.
    EXPECT_GE(engine->output->starts.load(), 1) << "the beat clock started";
#endif
    EXPECT_GT(engine->output->clocks.load(), 24) << "and ran";
    EXPECT_EQ(engine->output->fromRealTimeThread.load(), 0) << "MIDI sent from the audio thread";
    // Raised on the audio thread, they reach the observer at the idle tick.
    const std::vector<std::thread::id> threads = observer.threads();
    const std::vector<std::string> calls = observer.calls();
    ASSERT_FALSE(threads.empty());
    for (size_t i = 0; i < threads.size(); ++i)
        ASSERT_FALSE(client->ranAudioOn(threads[i])) << calls[i] << " reached the observer on the audio thread";
    engine->listener->removeObserver(&observer);
}

} // namespace ProductionPathTest_cpp

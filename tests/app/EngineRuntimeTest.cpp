// The engine root at run time, driven as the client object drives it: audio callbacks on a
// thread of their own under the allocation counter, the idle tick on the main thread, MIDI
// from fake controller ports through the device host, and the end of the program while
// every deck plays.
#include "app/engine/PellorAudioInfo.h"
#include "app/engine/PellorEngine.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/EngineRootRig.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/devices/support/MidiTestSupport.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace EngineRuntimeTest_cpp {

using apptest::EngineRootRig;

const char* const kSetUp = "Engine set up for";
const char* const kInActivity = "/Engine/ControllerDevicesControl/MIDIInActivity";

/** The host's buffers for one callback of up to capacity frames. */
struct HostBuffers
{
    explicit HostBuffers(int capacity)
    {
        for (std::vector<float>& channel : channels)
            channel.assign(size_t(capacity), 0.5f);
    }

    /** One callback of frames into the root; the master pair first, the cue pair third. */
    void callback(PellorEngine* engine, int frames)
    {
        float* master[2] = {channels[0].data(), channels[1].data()};
        float* cue[2] = {channels[2].data(), channels[3].data()};
        float* deckOutputs[8] = {};
        float* deckInputs[8] = {};
        const float* deviceInputs[8] = {};
        engine->audio(master, deckOutputs, cue, deckInputs, deviceInputs, frames);
    }

    double masterPeak(int frames) const
    {
        double peak = 0.0;
        for (int k = 0; k < frames; ++k)
            peak =
                std::max({peak, std::fabs(double(channels[0][size_t(k)])), std::fabs(double(channels[1][size_t(k)]))});
        return peak;
    }

    std::vector<float> channels[4];
};

PellorAudioInfo format(int rate, int block)
{
    PellorAudioInfo info;
    info.sampleRate = std::uint32_t(rate);
    info.bufferSize = std::uint32_t(block);
    return info;
}

// --- The render device is set up on the main thread only --------------------------------------

TEST(EngineRootAudio, LongerBlocksAreSetUpAtTheNextTickAndNeverOnTheAudioThread)
{
    EngineRootRig rig;
    PellorEngine* engine = rig.assemble();
    HostBuffers host(1024);
    LogCapture log;

    auto callback = [&](int frames) {
        const AllocationCounter::Counts counts =
            testsupport::runOnRealTimeThread([&] { host.callback(engine, frames); });
        EXPECT_TRUE(counts.none()) << frames << " frames: " << counts.allocations << " allocations, " << counts.frees
                                   << " frees on the audio thread";
    };

    callback(256);
    EXPECT_EQ(host.masterPeak(256), 0.0) << "before any set-up the callback leaves silence";
    EXPECT_EQ(log.count(kSetUp), 0) << "nothing is set up on the audio thread";
    engine->idle();
    EXPECT_EQ(log.count("Engine set up for 44100 Hz, 256 frames"), 1);

    callback(512);
    EXPECT_EQ(log.count(kSetUp), 1);
    engine->idle();
    EXPECT_EQ(log.count("Engine set up for 44100 Hz, 512 frames"), 1);

    callback(256);
    engine->idle();
    EXPECT_EQ(log.count(kSetUp), 2) << "a shorter block needs no set-up";

    const PellorAudioInfo newRate = format(48000, 256);
    engine->setAudioInfo(&newRate);
    EXPECT_EQ(log.count("Engine set up for 48000 Hz, 512 frames"), 1) << "the larger block stays";

    const PellorAudioInfo sameRateSmaller = format(48000, 128);
    engine->setAudioInfo(&sameRateSmaller);
    EXPECT_EQ(log.count(kSetUp), 3) << "the same rate and a smaller block change nothing";

    callback(512);
    callback(1024);
    engine->idle();
    EXPECT_EQ(log.count("Engine set up for 48000 Hz, 1024 frames"), 1);
}

TEST(EngineRootAudio, ARateOfZeroKeepsTheRateAndTakesTheLargerBuffer)
{
    EngineRootRig rig;
    PellorEngine* engine = rig.assemble();
    LogCapture log;
    const PellorAudioInfo first = format(48000, 256);
    engine->setAudioInfo(&first);
    const PellorAudioInfo noRate = format(0, 512);
    engine->setAudioInfo(&noRate);
    EXPECT_EQ(log.count("Engine set up for 48000 Hz, 512 frames"), 1);
    EXPECT_EQ(log.count(" 0 Hz"), 0);
}

TEST(EngineRootAudio, ASetUpAnnouncedBeforeAssemblyWaitsForTheRenderDevice)
{
    EngineRootRig rig;
    PellorEngine* engine = rig.construct();
    LogCapture log;
    const PellorAudioInfo info = format(44100, 512);
    engine->setAudioInfo(&info);
    EXPECT_EQ(log.count(kSetUp), 0) << "no render device yet";
    rig.assemble();
    engine->idle();
    EXPECT_EQ(log.count("Engine set up for 44100 Hz, 512 frames"), 1);
}

TEST(EngineRootAudio, SetUpsFromTheMainThreadWhileTheCallbackRunsAreSafe)
{
    EngineRootRig rig;
    PellorEngine* engine = rig.assemble();
    const PellorAudioInfo first = format(44100, 64);
    engine->setAudioInfo(&first);

    std::atomic<bool> stop {false};
    std::atomic<int> callbacks {0};
    AllocationCounter::Counts counts;
    std::thread audio([&] {
        HostBuffers host(2048);
        zem::thread::RealTimeThread::Scope realTime;
        AllocationCounter::Scope scope;
        int frames = 64;
        while (!stop.load()) {
            host.callback(engine, frames);
            frames = frames >= 2048 ? 64 : frames * 2;
            callbacks.fetch_add(1);
        }
        counts = scope.finish();
    });
    for (int round = 0; round < 40; ++round) {
        const PellorAudioInfo info = format(round % 2 == 0 ? 48000 : 44100, 32 << (round % 6));
        engine->setAudioInfo(&info);
        engine->idle();
        enginetest::waitUntil([&] { return callbacks.load() > round * 3; });
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations on the audio thread";
}

// --- The idle clock and MIDI --------------------------------------------------------------------

/** Counts the pulses of the input activity lamp: one per message that reached a controller
    device, at most one per quarter second of clock time. */
class ActivityPulses : public Property::Observer
{
public:
    explicit ActivityPulses(Property* lamp) { lamp->addObserver(this); }
    void stateChanged(Property*) override { pulses.fetch_add(1); }
    std::atomic<int> pulses {0};
};

class EngineRootMidi : public ::testing::Test
{
protected:
    EngineRootMidi()
    {
        const auto unit = rig.world.midi.addUnit("Pad");
        const auto entity = rig.world.midi.addEntity(unit, "Pad");
        padIn = rig.world.midi.addSource(entity, "Pad");
        rig.world.midi.addDestination(entity, "Pad");
        engine = rig.assemble(true);
        rig.timer->captureOwnerThreadId();
    }

    /** One idle tick that hears the clock moved by seconds since the previous one (given
        straight to the receivers: the clock itself swallows the first short block after a
        stall while its own timer runs). */
    void step(double seconds)
    {
        m_total += seconds;
        engine->timeUpdate(m_total, seconds, rig.timer.get());
        engine->controllerDeviceHandler()->timeUpdate(m_total, seconds, rig.timer.get());
    }
    double m_total = 0.0;

    bool panic() { return rig.translator<TwoStateTranslator>("/Engine/MidiPanic")->state(); }

    /** Waits (bounded) until the lamp pulsed count times: the pad's worker thread reports
        what reached it after the read thread handed it over. */
    int pulsesAfterWaitingFor(int count)
    {
        QElapsedTimer waited;
        waited.start();
        while (activity.pulses.load() < count && waited.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A message that should have been dropped would show by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return activity.pulses.load();
    }

    /** A note from the pad, delivered through the host's read thread. */
    void playNote()
    {
        const devicetest::PacketListBuffer packets({{0, {0x90, 0x40, 0x7f}}});
        rig.world.midi.receive(padIn, packets.list());
        rig.world.midi.waitUntilDelivered();
    }

    EngineRootRig rig;
    PellorEngine* engine = nullptr;
    zem::midi::EndpointRef padIn = 0;
    ActivityPulses activity {rig.property(kInActivity)};
};

TEST_F(EngineRootMidi, AStalledClockSwitchesMidiPanicOnAndMidiIsDroppedUntilItRuns)
{
    ASSERT_NE(engine->controllerDeviceHandler()->midiDeviceOfInput(0), nullptr) << "the pad is switched on";
    for (int k = 0; k < 60; ++k)
        step(0.04);
    EXPECT_NEAR(engine->smoothedIdleInterval(), 0.04, 1e-9);
    const int before = activity.pulses.load();
    playNote();
    EXPECT_EQ(pulsesAfterWaitingFor(before + 1), before + 1) << "MIDI reaches the pad while the clock runs";

    step(12.5);
    EXPECT_NEAR(engine->smoothedIdleInterval(), 5.024, 1e-9);
    EXPECT_TRUE(panic());
    EXPECT_EQ(rig.text("/Engine/MidiPanic"), QStringLiteral("Yes"));
    playNote();
    EXPECT_EQ(pulsesAfterWaitingFor(before + 2), before + 1) << "dropped during the panic";

    step(0.04);
    EXPECT_NEAR(engine->smoothedIdleInterval(), 3.0304, 1e-9);
    EXPECT_EQ(rig.text("/Engine/MidiPanic"), QStringLiteral("No"));
    // Past the lamp's hold time, so that a note taken meanwhile would also have pulsed.
    step(1.0);
    EXPECT_FALSE(panic());
    playNote();
    EXPECT_EQ(pulsesAfterWaitingFor(before + 2), before + 2) << "taken again";
}

TEST_F(EngineRootMidi, ARescanKeepsMidiOutAndTheEndOfTheProgramWaitsForIt)
{
    std::atomic<bool> stop {false};
    std::thread player([&] {
        const devicetest::PacketListBuffer packets({{0, {0xB0, 0x07, 0x40}}});
        while (!stop.load()) {
            rig.world.midi.receive(padIn, packets.list());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The device layer reports a changed MIDI list from its own thread; other events
    // start nothing.
    std::thread reporter([&] {
        for (int k = 0; k < 3; ++k) {
            engine->notifyObserver(kAudioDeviceListChanged, nullptr);
            engine->notifyObserver(kMidiDeviceListChanged, nullptr);
        }
    });
    reporter.join();
    engine->prepareExit();
    stop.store(true);
    player.join();
    rig.world.midi.waitUntilDelivered();
    EXPECT_EQ(engine->controllerDeviceHandler()->activeMidiDeviceCount(), 0)
        << "no re-scan brought devices back after the end was announced";
}

// --- A set played through the root, and its end -------------------------------------------------

TEST(EngineRootSet, ATrackLoadedAndPlayedOnEveryDeckSoundsAndTheEndTearsDownInOrder)
{
    enginetest::TestFolder folder;
    const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 6.0);
    const juce::File file = folder.file("set.wav");
    ASSERT_TRUE(enginetest::writeWav(file, track.left, track.right));

    auto rig = std::make_unique<EngineRootRig>();
    PellorEngine* engine = rig->assemble(true);
    const PellorAudioInfo info = format(44100, 512);
    engine->setAudioInfo(&info);
    HostBuffers host(512);

    auto deckPath = [](int deck, const char* name) {
        return QStringLiteral("/Engine/Deck%1/Deck/%2").arg(deck + 1).arg(QLatin1String(name)).toUtf8();
    };
    for (int deck = 0; deck < 4; ++deck)
        rig->translator<StringTranslator>(deckPath(deck, "TrackName").constData())
            ->setString(QString::fromStdString(file.getFullPathName().toStdString()));

    // Press Play until every deck plays, rendering as the device would meanwhile.
    double loudest = 0.0;
    QElapsedTimer waited;
    waited.start();
    bool allPlaying = false;
    while (!allPlaying && waited.elapsed() < 30000) {
        allPlaying = true;
        for (int deck = 0; deck < 4; ++deck) {
            auto* play = rig->translator<TwoStateTranslator>(deckPath(deck, "Play").constData());
            ASSERT_NE(play, nullptr);
            if (!play->state()) {
                play->toggle(true);
                allPlaying = false;
            }
        }
        host.callback(engine, 512);
        engine->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(allPlaying);
    for (int block = 0; block < 200; ++block) {
        host.callback(engine, 512);
        loudest = std::max(loudest, host.masterPeak(512));
        if (block % 8 == 0)
            engine->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(loudest, 0.01) << "the master carries the decks";

    LogCapture log;
    rig.reset();
    QStringList teardown;
    for (const QString& line : log.messages())
        if (line.contains(QLatin1String("virtual PellorEngine::~PellorEngine()")))
            teardown << line.mid(line.indexOf(QLatin1String("virtual PellorEngine::~PellorEngine()")));
    const QString prefix = QStringLiteral("virtual PellorEngine::~PellorEngine()");
    EXPECT_EQ(
        teardown,
        (QStringList {prefix, prefix + " Deleting singletons...", prefix + " Stopping all threads ?!...",
                      prefix + " Deallocating Manager...", prefix + " Deleting EngineHandler...", prefix + " Done."}));
}

} // namespace EngineRuntimeTest_cpp

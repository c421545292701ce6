// An ALSA output that went away (its sound server stopped) or did not answer when the
// devices were first read (the server started after the program) is looked for again
// while the program plays on the virtual output: once it answers it is back under its
// old id, alive and listed, takes the default output back, and says so in one line,
// with the same notifications as its loss. The dropouts a stream recovers from are
// reported off the audio thread, a few at a time. ALSA's "null" PCM with a scripted
// seam stands in for the server's PCM.
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/HalQueries.h"
#include "tests/devices/support/PropertyWatch.h"
#include "tests/devices/support/ScriptedAlsaIo.h"
#include "tests/common/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace AlsaDeviceReturnTest_cpp {

using namespace zem::coreaudio;
using devicetest::PropertyWatch;
using devicetest::ScriptedAlsaIo;
using testsupport::eventually;

using devicetest::deviceList;
using devicetest::readValue;

bool listed(AudioObjectID id)
{
    const std::vector<AudioObjectID> ids = deviceList();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

/** An I/O procedure that counts its cycles. */
struct Counter
{
    static OSStatus cycle(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                          AudioBufferList*, const AudioTimeStamp*, void* data)
    {
        static_cast<Counter*>(data)->cycles.fetch_add(1);
        return 0;
    }
    std::atomic<int> cycles {0};
};

/** The virtual output and an ALSA PCM whose I/O and opening the test scripts. */
class AlsaDeviceReturnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        virtualOutput = hal.addDevice(std::make_unique<VirtualDriver>());
        hal.setWatchInterval(std::chrono::milliseconds(10));
        if (AlsaPcmDriver("null", "probe").outputChannels() == 0)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    }

    /** Adds the scripted PCM, present or (as a server not running yet) absent. */
    AudioObjectID addPcm(bool present)
    {
        auto scripted = std::make_unique<ScriptedAlsaIo>();
        io = scripted.get();
        io->priorityAnswer.store(0);
        io->absent.store(!present);
        auto driver = std::make_unique<AlsaPcmDriver>("null", "Sound Server", std::move(scripted));
        pcm = driver.get();
        return hal.addDevice(std::move(driver), present);
    }

    bool play(AudioObjectID device, Counter& counter, AudioDeviceIOProcID& proc)
    {
        return AudioDeviceCreateIOProcID(device, &Counter::cycle, &counter, &proc) == 0
            && AudioDeviceStart(device, proc) == 0;
    }

    HalSystem hal;
    ScopedBackEnd use {&hal};
    AudioObjectID virtualOutput = 0;
    ScriptedAlsaIo* io = nullptr;
    AlsaPcmDriver* pcm = nullptr;
};

TEST_F(AlsaDeviceReturnTest, AnOutputThatAnswersAgainIsBackAndTakesTheDefaultOutputBack)
{
    struct Case
    {
        const char* what;
        bool presentAtStart;
    };
    for (const Case& c : {Case {"lost while playing", true}, Case {"absent when the devices were read", false}}) {
        SCOPED_TRACE(c.what);
        HalSystem& system = hal;
        const AudioObjectID server = addPcm(c.presentAtStart);
        Counter onVirtual;
        AudioDeviceIOProcID virtualProc = nullptr;
        if (c.presentAtStart) {
            system.setDefaultDevices(0, server);
            Counter onServer;
            AudioDeviceIOProcID proc = nullptr;
            ASSERT_TRUE(play(server, onServer, proc));
            ASSERT_TRUE(eventually([&] { return onServer.cycles.load() >= 3; }));
            PropertyWatch moved(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
            io->absent.store(true);
            io->failWith.store(-ENODEV);
            ASSERT_TRUE(moved.waitFor(1));
            AudioDeviceDestroyIOProcID(server, proc);
        } else {
            system.setDefaultDevices(0, virtualOutput);
            system.setPreferredOutput(server);
        }
        // The program plays on the virtual output meanwhile, and the hardware keeps looking.
        ASSERT_EQ(readValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), virtualOutput);
        ASSERT_TRUE(play(virtualOutput, onVirtual, virtualProc));
        const int opensBefore = io->opens.load();
        ASSERT_TRUE(eventually([&] { return io->opens.load() >= opensBefore + 4; })) << "nobody looks for it again";
        EXPECT_GE(io->reloads.load(), 2)
            << "a server that started since is found only with ALSA's configuration read anew";
        EXPECT_FALSE(listed(server));
        EXPECT_EQ(readValue(server, kAudioDevicePropertyDeviceIsAlive), 0u);
        EXPECT_EQ(readValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), virtualOutput);

        // The server answers again.
        LogCapture log;
        PropertyWatch alive(server, kAudioDevicePropertyDeviceIsAlive);
        PropertyWatch list(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
        PropertyWatch back(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
        io->failWith.store(0);
        io->absent.store(false);
        ASSERT_TRUE(back.waitFor(1)) << "the default output did not come back";
        EXPECT_EQ(readValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), server);
        EXPECT_EQ(alive.count(), 1);
        EXPECT_EQ(list.count(), 1);
        EXPECT_TRUE(listed(server));
        EXPECT_EQ(readValue(server, kAudioDevicePropertyDeviceIsAlive), 1u);
        EXPECT_GT(pcm->outputChannels(), 0u);
        EXPECT_EQ(log.count("answers again"), 1) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.contains("Audio device \"Sound Server\" answers again; the default output is \"Sound Server\""))
            << log.messages().join('\n').toStdString();

        // Its output stream opened before the default output moved to it, and it is played: the
        // start of the output takes it over.
        EXPECT_TRUE(pcm->preparedPlays());
        const int opened = io->streamOpens.load();
        Counter onServer;
        AudioDeviceIOProcID proc = nullptr;
        ASSERT_EQ(AudioDeviceCreateIOProcID(server, &Counter::cycle, &onServer, &proc), 0);
        const AudioHardwareIOProcStreamUsage outputOnly {proc, 1, {0}};
        const AudioObjectPropertyAddress usage {kAudioDevicePropertyIOProcStreamUsage, kAudioDevicePropertyScopeInput,
                                                kAudioObjectPropertyElementMaster};
        ASSERT_EQ(AudioObjectSetPropertyData(server, &usage, 0, nullptr, sizeof outputOnly, &outputOnly), 0);
        ASSERT_EQ(AudioDeviceStart(server, proc), 0);
        EXPECT_TRUE(eventually([&] { return onServer.cycles.load() >= 3; }));
        EXPECT_EQ(io->streamOpens.load(), opened) << "the start opened its stream anew";
        AudioDeviceDestroyIOProcID(server, proc);
        AudioDeviceDestroyIOProcID(virtualOutput, virtualProc);
        // Once back, nothing more is said about it.
        const int opensAfter = io->opens.load();
        EXPECT_TRUE(eventually([&] { return back.count() == 1 && io->opens.load() == opensAfter; }));
        EXPECT_EQ(log.count("answers again"), 1);
    }
}

// A buffer size chosen while the output plays opens a stream of that size beside the playing one;
// the server dies before the switch to it. The prepared stream goes with the device, and the
// device is looked for and taken back as after any other loss.
TEST_F(AlsaDeviceReturnTest, AnOutputLostWhileABufferSizeChangeIsPendingIsTakenBackWhenItAnswers)
{
    const AudioObjectID server = addPcm(true);
    hal.setDefaultDevices(0, server);
    Counter onServer;
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_TRUE(play(server, onServer, proc));
    ASSERT_TRUE(eventually([&] { return onServer.cycles.load() >= 3; }));
    const UInt32 current = readValue(server, kAudioDevicePropertyBufferFrameSize);
    const UInt32 upcoming = current * 2;
    const AudioObjectPropertyAddress address {kZemAudioDevicePropertyUpcomingBufferFrameSize,
                                              kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMaster};
    const int playing = io->streamOpens.load();
    ASSERT_EQ(AudioObjectSetPropertyData(server, &address, 0, nullptr, sizeof upcoming, &upcoming), 0);
    ASSERT_GT(io->streamOpens.load(), playing) << "no stream opened beside the playing one";

    LogCapture log;
    PropertyWatch moved(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    io->absent.store(true);
    io->failWith.store(-ENODEV);
    ASSERT_TRUE(moved.waitFor(1)) << "the output was not given up";
    EXPECT_EQ(readValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), virtualOutput);
    AudioDeviceDestroyIOProcID(server, proc);
    const int opensBefore = io->opens.load();
    EXPECT_TRUE(eventually([&] { return io->opens.load() >= opensBefore + 4; })) << "nobody looks for it again";
    EXPECT_TRUE(eventually([&] { return io->closesEnded.load() == io->streamOpens.load(); }))
        << "a stream of the device that went away stays open";

    io->failWith.store(0);
    io->absent.store(false);
    ASSERT_TRUE(moved.waitFor(2)) << "the default output did not come back\n"
                                  << log.messages().join('\n').toStdString();
    EXPECT_EQ(readValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), server);
    EXPECT_EQ(log.count("answers again"), 1) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(pcm->preparedPlays());
}

// While a PCM is away it is probed every few seconds, and ALSA complains about each probe (on a
// machine without a sound card, a handful of lines each time): the log says once that it does not
// open, in ALSA's own words, and once that it opens again, and nothing of ALSA's in between.
TEST_F(AlsaDeviceReturnTest, AnAbsentPcmIsProbedQuietlyAndEachChangeSaidOnce)
{
    LogCapture log;
    auto alsaLines = [&log] {
        int n = 0;
        for (const QString& line : log.messages())
            n += line.startsWith("ALSA ") && !line.startsWith("ALSA PCM ") ? 1 : 0;
        return n;
    };
    addPcm(false);
    for (int probe = 0; probe < 3; ++probe)
        EXPECT_FALSE(pcm->probeAgain());
    EXPECT_EQ(alsaLines(), 0) << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count("does not open"), 1) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains("ALSA PCM \"null\" (\"Sound Server\") does not open: Unknown PCM zorvane_absent_pcm"))
        << log.messages().join('\n').toStdString();

    io->absent.store(false);
    EXPECT_TRUE(pcm->probeAgain());
    EXPECT_TRUE(pcm->probeAgain());
    EXPECT_EQ(log.count("ALSA PCM \"null\" (\"Sound Server\") opens again"), 1)
        << log.messages().join('\n').toStdString();

    io->absent.store(true);
    EXPECT_FALSE(pcm->probeAgain());
    EXPECT_FALSE(pcm->probeAgain());
    EXPECT_EQ(log.count("does not open"), 2) << log.messages().join('\n').toStdString();
    EXPECT_EQ(alsaLines(), 0) << log.messages().join('\n').toStdString();

    // A sound server's plug-in ends its complaint with a line break: the line ends at its words.
    io->absent.store(false);
    EXPECT_TRUE(pcm->probeAgain());
    io->serverDown.store(true);
    io->absent.store(true);
    EXPECT_FALSE(pcm->probeAgain());
    EXPECT_TRUE(log.messages().contains(
        "ALSA PCM \"null\" (\"Sound Server\") does not open: PulseAudio: Unable to connect: Connection refused"))
        << log.messages().join('\n').toStdString();
}

TEST_F(AlsaDeviceReturnTest, DropoutsAreReportedOffTheAudioThreadAFewAtATime)
{
    // A PCM that never answers: each of its probes marks one look of the hardware's own thread.
    const AudioObjectID ticker = addPcm(false);
    ScriptedAlsaIo* tick = io;
    const AudioObjectID server = addPcm(true);
    hal.setDefaultDevices(0, server);
    auto looks = [tick] { return tick->opens.load() / 2; };
    hal.setDropoutReportGap(std::chrono::hours(1));

    LogCapture log;
    Counter counter;
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_TRUE(play(server, counter, proc));
    ASSERT_TRUE(eventually([&] { return counter.cycles.load() >= 3; }));
    EXPECT_EQ(readValue(server, kZemAudioDevicePropertyDropoutCount), 0u);

    io->underRuns.store(3);
    ASSERT_TRUE(eventually([&] { return log.count("dropped out") == 1; })) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains("Audio device \"Sound Server\" dropped out 3 time(s) since the last report, 3 in all"))
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(readValue(server, kZemAudioDevicePropertyDropoutCount), 3u);

    // Within the gap, more dropouts are counted but not said.
    io->underRuns.store(2);
    ASSERT_TRUE(eventually([&] { return readValue(server, kZemAudioDevicePropertyDropoutCount) == 5u; }));
    const int seen = looks();
    ASSERT_TRUE(eventually([&] { return looks() >= seen + 3; }));
    EXPECT_EQ(log.count("dropped out"), 1);

    // Past it, the next look says what came since.
    hal.setDropoutReportGap(std::chrono::milliseconds(0));
    ASSERT_TRUE(eventually([&] { return log.count("dropped out") == 2; }));
    EXPECT_TRUE(log.contains("dropped out 2 time(s) since the last report, 5 in all"))
        << log.messages().join('\n').toStdString();
    AudioDeviceDestroyIOProcID(server, proc);
    (void)ticker;
}

} // namespace AlsaDeviceReturnTest_cpp

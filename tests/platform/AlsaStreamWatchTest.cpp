// An ALSA stream's own thread, over ALSA's "null" PCM with a scripted seam: a stream whose
// sound server died is closed on the thread that ran it, and a close that never returns
// neither holds the fallback up nor keeps the program from going on; a sound server's
// stream, which ALSA never stops on an under-run, counts a stall and an empty queue as
// dropouts; and reading the cards keeps ALSA's complaints out of the log.
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/HalQueries.h"
#include "tests/devices/support/PropertyWatch.h"
#include "tests/devices/support/ScriptedAlsaIo.h"
#include "tests/devices/support/ScriptedSoundServer.h"
#include "tests/common/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace AlsaStreamWatchTest_cpp {

using namespace zem::coreaudio;
using devicetest::PropertyWatch;
using devicetest::readValue;
using devicetest::ScriptedAlsaIo;
using devicetest::serverOnItsOwnClock;
using testsupport::eventually;

bool nullPcmPlays()
{
    return AlsaPcmDriver("null", "probe").outputChannels() > 0;
}

/** A driver on a scripted sound server whose clock moves only when the test steps it. */
struct SteppedServer
{
    SteppedServer()
        : SteppedServer(std::make_unique<devicetest::ScriptedSoundServer>())
    {
    }
    /** Steps the server's clock until the condition holds; false once no stream waits on it. */
    bool playUntil(const std::function<bool()>& condition)
    {
        while (!condition())
            if (!server.step())
                return false;
        return true;
    }

    devicetest::ScriptedSoundServer& server;
    AlsaPcmDriver driver;
    devicetest::ServerRunsFree freed {server};

private:
    explicit SteppedServer(std::unique_ptr<devicetest::ScriptedSoundServer> scripted)
        : server(*scripted)
        , driver("null", "Sound Server", std::move(scripted))
    {
    }
};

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

/** Lets held closes go however the test ends, so that no thread stays stuck in one. */
struct ReleaseCloses
{
    ~ReleaseCloses()
    {
        if (io)
            io->releaseCloses();
    }
    ScriptedAlsaIo* io = nullptr;
};

TEST(AlsaStreamWatchTest, AStreamWhoseServerDiedClosesOnItsOwnThreadAndNeverHoldsTheFallbackUp)
{
    if (!nullPcmPlays())
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    HalSystem hal;
    ScopedBackEnd use {&hal};
    const AudioObjectID virtualOutput = hal.addDevice(std::make_unique<VirtualDriver>());
    hal.setWatchInterval(std::chrono::milliseconds(10));
    auto scripted = std::make_unique<ScriptedAlsaIo>();
    ScriptedAlsaIo* io = scripted.get();
    io->priorityAnswer.store(0);
    const AudioObjectID server =
        hal.addDevice(std::make_unique<AlsaPcmDriver>("null", "Sound Server", std::move(scripted)));
    hal.setDefaultDevices(0, server);
    ReleaseCloses release;
    release.io = io;

    Counter onServer;
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(server, &Counter::cycle, &onServer, &proc), 0);
    ASSERT_EQ(AudioDeviceStart(server, proc), 0);
    ASSERT_TRUE(eventually([&] { return onServer.cycles.load() >= 3; }));

    // The server is killed, and its plug-in's close never returns.
    io->holdAllCloses();
    LogCapture log;
    PropertyWatch moved(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    io->absent.store(true);
    io->failWith.store(-EIO);
    ASSERT_TRUE(moved.waitFor(1)) << "the default output did not move while the stream's close hangs";
    EXPECT_EQ(readValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), virtualOutput);
    EXPECT_EQ(readValue(server, kAudioDevicePropertyDeviceIsAlive), 0u);
    EXPECT_EQ(readValue(server, kAudioDevicePropertyDeviceIsRunning), 0u);
    EXPECT_EQ(io->closesBegun.load(), 1);
    EXPECT_EQ(io->closesEnded.load(), 0);
    EXPECT_EQ(io->closesElsewhere.load(), 0) << "a stream is closed by the thread that ran it";
    EXPECT_EQ(log.count("did not close within 500 ms"), 1) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains("ALSA PCM \"null\" (\"Sound Server\") did not close within 500 ms; its stream is left "
                             "behind"))
        << log.messages().join('\n').toStdString();

    // The program plays on the virtual output meanwhile, and stops and starts as it likes.
    Counter onVirtual;
    AudioDeviceIOProcID virtualProc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(virtualOutput, &Counter::cycle, &onVirtual, &virtualProc), 0);
    ASSERT_EQ(AudioDeviceStart(virtualOutput, virtualProc), 0);
    EXPECT_TRUE(eventually([&] { return onVirtual.cycles.load() >= 3; }));
    EXPECT_EQ(AudioDeviceDestroyIOProcID(server, proc), 0);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(virtualOutput, virtualProc), 0);

    // Once the plug-in lets go, the left thread finishes by itself, closing its other stream (the
    // capture the null PCM also has) after it.
    io->releaseCloses();
    EXPECT_TRUE(eventually([&] { return io->closesEnded.load() == io->streamOpens.load(); }))
        << io->closesEnded.load() << " of " << io->streamOpens.load();
}

TEST(AlsaStreamWatchTest, AnOutputWhoseServerDiedWhileIdleIsLostAtItsNextStart)
{
    if (!nullPcmPlays())
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    HalSystem hal;
    ScopedBackEnd use {&hal};
    const AudioObjectID virtualOutput = hal.addDevice(std::make_unique<VirtualDriver>());
    auto scripted = std::make_unique<ScriptedAlsaIo>();
    ScriptedAlsaIo* io = scripted.get();
    io->priorityAnswer.store(0);
    const AudioObjectID server =
        hal.addDevice(std::make_unique<AlsaPcmDriver>("null", "Sound Server", std::move(scripted)));
    hal.setDefaultDevices(0, server);
    Counter counter;
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(server, &Counter::cycle, &counter, &proc), 0);

    // Killed before anything played on it: the start finds it gone.
    io->absent.store(true);
    PropertyWatch moved(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    EXPECT_NE(AudioDeviceStart(server, proc), 0);
    ASSERT_TRUE(moved.waitFor(1)) << "the default output stayed on a device that does not open";
    EXPECT_EQ(readValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), virtualOutput);
    EXPECT_EQ(readValue(server, kAudioDevicePropertyDeviceIsAlive), 0u);
    AudioDeviceDestroyIOProcID(server, proc);

    // A start that fails for another reason (another program holds the device) leaves it in service.
    auto refusing = std::make_unique<ScriptedAlsaIo>();
    refusing->priorityAnswer.store(0);
    refusing->busy.store(true);
    auto driver = std::make_unique<AlsaPcmDriver>("null", "Card", std::move(refusing));
    EXPECT_FALSE(driver->start(HalStreamFormat {44100.0, 256, 0, 2}, [](const float*, float*, UInt32) {}));
    EXPECT_FALSE(driver->isLost());
}

TEST(AlsaStreamWatchTest, AStoppedStreamIsClosedByItsOwnThread)
{
    auto scripted = std::make_unique<ScriptedAlsaIo>();
    ScriptedAlsaIo* io = scripted.get();
    io->priorityAnswer.store(0);
    AlsaPcmDriver driver("null", "Null", std::move(scripted));
    if (driver.outputChannels() == 0)
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    LogCapture log;
    const HalStreamFormat format {44100.0, 256, 0, 2};
    for (int start = 0; start < 2; ++start) {
        const long before = driver.cycleCount();
        ASSERT_TRUE(driver.start(
            format, [](const float*, float* out, UInt32 frames) { std::fill(out, out + 2 * frames, 0.0f); }));
        ASSERT_TRUE(eventually([&] { return driver.cycleCount() >= before + 3; }));
        driver.stop();
        EXPECT_FALSE(driver.isRunning());
    }
    EXPECT_EQ(io->closesEnded.load(), 2);
    EXPECT_EQ(io->closesElsewhere.load(), 0);
}

TEST(AlsaStreamWatchTest, AStreamLeftBehindTouchesNothingOfTheNextStart)
{
    struct Case
    {
        const char* what;
        int answer; ///< of the write the left thread was stuck in
    };
    for (const Case& c : {Case {"its device gone", -ENODEV}, Case {"an under-run", -EPIPE}}) {
        SCOPED_TRACE(c.what);
        auto scripted = std::make_unique<ScriptedAlsaIo>();
        ScriptedAlsaIo* io = scripted.get();
        io->priorityAnswer.store(0);
        AlsaPcmDriver driver("null", "Null", std::move(scripted));
        if (driver.outputChannels() == 0)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
        const HalStreamFormat format {44100.0, 256, 0, 2};
        const auto silence = [](const float*, float* out, UInt32 frames) { std::fill(out, out + 2 * frames, 0.0f); };

        // A write that does not return: the stop leaves the thread behind.
        ASSERT_TRUE(driver.start(format, silence));
        io->holdNextWrite();
        ASSERT_TRUE(eventually([&] { return io->writeHeld(); }));
        LogCapture log;
        driver.stop();
        EXPECT_EQ(log.count("did not close within 500 ms"), 1) << log.messages().join('\n').toStdString();

        // The next start runs; the left thread's write then answers, and that thread ends.
        ASSERT_TRUE(driver.start(format, silence));
        const long cycles = driver.cycleCount();
        ASSERT_TRUE(eventually([&] { return driver.cycleCount() >= cycles + 3; }));
        const int closed = io->closesEnded.load();
        io->releaseWrite(c.answer);
        ASSERT_TRUE(eventually([&] { return io->closesEnded.load() == closed + 1; }));
        EXPECT_TRUE(driver.isRunning());
        EXPECT_FALSE(driver.isLost());
        EXPECT_EQ(driver.dropoutCount(), 0);
        const long later = driver.cycleCount();
        EXPECT_TRUE(eventually([&] { return driver.cycleCount() >= later + 3; })) << "the running stream stopped";
        driver.stop();
    }
}

TEST(AlsaStreamWatchTest, APreparedStreamIsTakenOverRunningByAStartOfItsFormatAndClosesUnclaimed)
{
    auto scripted = std::make_unique<ScriptedAlsaIo>();
    ScriptedAlsaIo* io = scripted.get();
    io->priorityAnswer.store(0);
    io->soundServer.store(true);
    AlsaPcmDriver driver("null", "Sound Server", std::move(scripted));
    if (driver.outputChannels() == 0)
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    const HalStreamFormat format {44100.0, 256, 0, 2};
    const auto silence = [](const float*, float* out, UInt32 frames) { std::fill(out, out + 2 * frames, 0.0f); };

    // Prepared, it opens and is played (silence), and runs no cycle of anybody's.
    ASSERT_TRUE(driver.prepare(format));
    ASSERT_TRUE(eventually([&] { return driver.preparedPlays(); }));
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(driver.cycleCount(), 0);
    EXPECT_EQ(io->streamOpens.load(), 1);

    // A start of its format takes it over as it runs; nothing opens anew.
    ASSERT_TRUE(driver.start(format, silence));
    EXPECT_TRUE(driver.isRunning());
    EXPECT_FALSE(driver.preparedPlays());
    ASSERT_TRUE(eventually([&] { return driver.cycleCount() >= 3; }));
    EXPECT_EQ(io->streamOpens.load(), 1);
    driver.stop();
    EXPECT_EQ(io->closesEnded.load(), 1);

    // A start of another format has it closed and opens its own.
    ASSERT_TRUE(driver.prepare(format));
    ASSERT_TRUE(driver.start(HalStreamFormat {44100.0, 512, 0, 2}, silence));
    EXPECT_EQ(io->streamOpens.load(), 3);
    EXPECT_EQ(io->closesEnded.load(), 2);
    driver.stop();

    // Unclaimed, it closes by itself, and a start later opens anew.
    driver.setStandbyPatience(std::chrono::milliseconds(50));
    ASSERT_TRUE(driver.prepare(format));
    ASSERT_TRUE(eventually([&] { return io->closesEnded.load() == 4; })) << "a prepared stream nobody took stays open";
    EXPECT_FALSE(driver.preparedPlays());
    ASSERT_TRUE(driver.start(format, silence));
    EXPECT_EQ(io->streamOpens.load(), 5);
    const long cycles = driver.cycleCount();
    EXPECT_TRUE(eventually([&] { return driver.cycleCount() >= cycles + 3; }));
    driver.stop();
    EXPECT_EQ(io->closesEnded.load(), 5);
    EXPECT_EQ(io->drains.load(), 0) << "a stream with nothing to take over from it is cut off";

    // Prepared beside a running stream of another format (a new buffer size): the running one plays
    // on meanwhile; the stop lets it play out what it holds, and the start takes the prepared one over.
    const HalStreamFormat larger {44100.0, 512, 0, 2};
    ASSERT_TRUE(driver.start(format, silence));
    ASSERT_TRUE(driver.prepare(larger));
    ASSERT_TRUE(eventually([&] { return driver.preparedPlays(); }));
    const long running = driver.cycleCount();
    EXPECT_TRUE(eventually([&] { return driver.cycleCount() >= running + 3; })) << "the running stream stopped";
    EXPECT_EQ(io->streamOpens.load(), 7);
    driver.stop();
    ASSERT_TRUE(driver.start(larger, silence));
    EXPECT_EQ(io->streamOpens.load(), 7);
    ASSERT_TRUE(eventually([&] { return io->drains.load() == 1 && io->closesEnded.load() == 6; }));
    const long taken = driver.cycleCount();
    EXPECT_TRUE(eventually([&] { return driver.cycleCount() >= taken + 3; }));

    // A driver that goes while a stream is prepared beside the running one closes both.
    ASSERT_TRUE(driver.prepare(format));
    EXPECT_EQ(io->streamOpens.load(), 8);
}

TEST(AlsaStreamWatchTest, AStreamTakenOverBeforeItsServerAskedForItCountsTheStallTheDecksStoodStillThrough)
{
    if (!nullPcmPlays())
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    struct Case
    {
        const char* what;
        long long firstRequestMs; ///< how long the server takes to ask for the prepared stream
        bool claimedFirst;        ///< the start takes the stream over before the server asked for it
        int stalls;               ///< dropouts counted, the server's stalls
    };
    const Case cases[] = {
        {"taken over, then asked for three seconds on", 3000, true, 1},
        {"taken over, then asked for at once", 100, true, 0},
        {"asked for three seconds on, then taken over (a return that waited for it)", 3000, false, 0},
    };
    const HalStreamFormat format {44100.0, 256, 0, 2};
    const auto silence = [](const float*, float* out, UInt32 frames) { std::fill(out, out + 2 * frames, 0.0f); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scripted = serverOnItsOwnClock(256LL * 1000000000LL / 44100, 6000);
        ScriptedAlsaIo* io = scripted.get();
        AlsaPcmDriver driver("null", "Sound Server", std::move(scripted));
        io->holdServerStarts();
        ASSERT_TRUE(driver.prepare(format));
        ASSERT_TRUE(eventually([&] { return io->heldServerStarts() == 1; }));
        if (c.claimedFirst) {
            ASSERT_TRUE(driver.start(format, silence));
        }
        // The held request comes this late on the stream's clock.
        io->stallNs.store(c.firstRequestMs * 1000000LL);
        io->releaseServerStarts();
        if (!c.claimedFirst) {
            ASSERT_TRUE(eventually([&] { return driver.preparedPlays(); }));
            ASSERT_TRUE(driver.start(format, silence));
        }
        EXPECT_EQ(io->streamOpens.load(), 1) << "the prepared stream was not taken over";
        ASSERT_TRUE(eventually([&] { return driver.cycleCount() >= 5; }));
        driver.stop();
        EXPECT_EQ(driver.dropouts().of(DropoutCause::ServerStalled), c.stalls);
        EXPECT_EQ(driver.dropoutCount(), c.stalls);
    }
}

TEST(AlsaStreamWatchTest, AStreamPreparedBesideARunningOneTakesItsMusicOverWhereItEndsAllocatingNothing)
{
    if (!nullPcmPlays())
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    struct Case
    {
        const char* what;
        long firstWriteLate; ///< frames the server takes to take the prepared stream's first write
    };
    const Case cases[] = {
        {"a larger buffer", 0},
        // Its delay then reads nothing: what it holds is told from what the server asked for.
        {"a larger buffer whose first write the server took two seconds late", 2 * 44100},
    };
    const HalStreamFormat running {44100.0, 512, 0, 2};
    const HalStreamFormat larger {44100.0, 2048, 0, 2};
    const auto music = [](const float*, float* out, UInt32 frames) { std::fill(out, out + 2 * frames, 0.5f); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteppedServer stepped;
        devicetest::ScriptedSoundServer& server = stepped.server;
        AlsaPcmDriver& driver = stepped.driver;
        auto playUntil = [&](const std::function<bool()>& condition) { return stepped.playUntil(condition); };
        ASSERT_TRUE(driver.start(running, music));
        ASSERT_TRUE(playUntil([&] { return driver.cycleCount() >= 20; }));
        server.takeFirstWritesLate(c.firstWriteLate);
        ASSERT_TRUE(driver.prepare(larger));
        ASSERT_TRUE(playUntil([&] { return driver.preparedPlays(); }));
        server.forget();
        driver.stop();
        ASSERT_TRUE(driver.start(larger, music));
        ASSERT_TRUE(playUntil([&] { return server.streamsOpen() == 1 && server.heard().music >= 44100; }));
        const devicetest::ScriptedSoundServer::Heard heard = server.heard();
        EXPECT_LE(heard.longestHole, 2) << "frames of silence between the two streams' music";
        EXPECT_LE(heard.longestOverlap, 88) << "frames of music heard twice over";
        EXPECT_EQ(server.streamsOpened(), 2);
        server.runFree();
        driver.stop();
        // Both streams' threads, from their first write to their end.
        EXPECT_EQ(server.streamAllocations.load(), 0);
        EXPECT_EQ(driver.dropoutCount(), 0);
    }
}

TEST(AlsaStreamWatchTest, ASilenceHeardBetweenTheMusicTakenOverAndTheNewStreamsIsCountedAllocatingNothing)
{
    if (!nullPcmPlays())
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    struct Case
    {
        const char* what;
        bool afterItPlayedOut;     ///< the new stream is taken over once the old one played out
        long firstWriteLate;       ///< frames the server takes to take the new stream's first write
        bool beforeTheServerPlays; ///< taken over before the server played the new stream
        int late;                  ///< dropouts counted: the program's, the server's
        int stalled;
    };
    const Case cases[] = {
        {"taken over in time", false, 0, false, 0, 0},
        // The music it takes over ended a while before.
        {"taken over a tenth of a second after the old stream played out", true, 0, false, 1, 0},
        // Its music sounds only once the server started it, well after the old stream's ended.
        {"taken over before the server took the new stream, which it did a quarter of a second late", false, 44100 / 4,
         true, 0, 1},
    };
    const HalStreamFormat running {44100.0, 512, 0, 2};
    const HalStreamFormat larger {44100.0, 2048, 0, 2};
    const auto music = [](const float*, float* out, UInt32 frames) { std::fill(out, out + 2 * frames, 0.5f); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteppedServer stepped;
        devicetest::ScriptedSoundServer& server = stepped.server;
        AlsaPcmDriver& driver = stepped.driver;
        auto playUntil = [&](const std::function<bool()>& condition) { return stepped.playUntil(condition); };
        ASSERT_TRUE(driver.start(running, music));
        ASSERT_TRUE(playUntil([&] { return driver.cycleCount() >= 20; }));
        server.takeFirstWritesLate(c.firstWriteLate);
        ASSERT_TRUE(driver.prepare(larger));
        // The running stream plays on beside it for a while, telling when its music ends.
        const long cycles = driver.cycleCount();
        ASSERT_TRUE(playUntil([&] { return driver.cycleCount() >= cycles + 3; }));
        if (!c.beforeTheServerPlays) {
            ASSERT_TRUE(playUntil([&] { return driver.preparedPlays(); }));
        }
        server.forget();
        driver.stop();
        if (c.afterItPlayedOut) {
            // A tenth of a second after the old stream's last music.
            ASSERT_TRUE(playUntil([&] { return server.streamsOpen() == 1; }));
            const auto played = server.now();
            ASSERT_TRUE(playUntil([&] { return server.now() - played >= std::chrono::milliseconds(100); }));
        }
        ASSERT_TRUE(driver.start(larger, music));
        ASSERT_TRUE(playUntil([&] { return server.streamsOpen() == 1 && server.heard().music >= 44100; }));
        const long long hole = server.heard().longestHole;
        server.runFree();
        driver.stop();
        if (c.late + c.stalled == 0) {
            EXPECT_LE(hole, 2) << "frames of silence between the two streams' music";
        } else {
            EXPECT_GT(hole, 44100 / 20) << "frames of silence between the two streams' music";
        }
        EXPECT_EQ(driver.dropouts().of(DropoutCause::Late), c.late);
        EXPECT_EQ(driver.dropouts().of(DropoutCause::ServerStalled), c.stalled);
        EXPECT_EQ(driver.dropoutCount(), c.late + c.stalled);
        // Both streams' threads, from their first write to their end.
        EXPECT_EQ(server.streamAllocations.load(), 0);
    }
}

/** One step of a sound server's stream: a stall of its clock, what its queue holds, under-runs;
    the program's own lateness before a write; the server gone after the stall (an error). */
struct Step
{
    long long stallMs;
    long queued;
    int underRuns;
    long long lateMs = 0;
    int goneWith = 0;
    /** The write the stall held answers with an under-run. */
    bool stallAnsweredWithUnderRun = false;
};

struct StarvingCase
{
    const char* what;
    std::vector<Step> steps;
    /** Dropouts by cause: the program late, the server stalled, the server gone. */
    std::array<int, 3> dropouts;
    /** How long the server takes to start the stream after its first fill. */
    long long startMs = 0;
};

TEST(AlsaStreamWatchTest, ASoundServersStreamCountsWhatCouldNotBeFedInTimeAndWhy)
{
    if (!nullPcmPlays())
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    // 256 frames at 44.1 kHz; a server's buffer holds whole periods for at least 150 ms.
    const long long periodNs = 256LL * 1000000000LL / 44100;
    const std::vector<StarvingCase> cases = {
        {"steady", {{0, 6000, 0}, {0, 5800, 0}}, {0, 0, 0}},
        {"a stall of three seconds", {{0, 6000, 0}, {3000, 6000, 0}}, {0, 1, 0}},
        {"a stall shorter than the buffer", {{0, 6000, 0}, {100, 6000, 0}}, {0, 0, 0}},
        {"two stalls, the second shorter than the largest buffer offered",
         {{0, 6000, 0}, {3000, 6000, 0}, {0, 6000, 0}, {400, 6000, 0}},
         {1, 1, 0}},
        // A server's wait that a larger buffer would have ridden out: raising it helps.
        {"a stall of the server shorter than the largest buffer", {{0, 6000, 0}, {400, 6000, 0}}, {1, 0, 0}},
        {"the queue runs empty and stays so", {{0, 6000, 0}, {0, 0, 0}, {0, 0, 0}}, {1, 0, 0}},
        {"the queue runs empty twice", {{0, 6000, 0}, {0, 0, 0}, {0, 6000, 0}, {0, 0, 0}}, {2, 0, 0}},
        {"a stall that leaves the queue empty", {{0, 6000, 0}, {3000, 0, 0}, {0, 0, 0}}, {0, 1, 0}},
        {"an under-run the plug-in reports", {{0, 6000, 0}, {0, 6000, 1}, {0, 6000, 0}}, {1, 0, 0}},
        {"a stall the plug-in then reports as an under-run", {{0, 6000, 0}, {3000, 6000, 1}, {0, 6000, 0}}, {0, 1, 0}},
        // The plug-in may answer the write it held through the stall with the under-run itself.
        {"a stall the plug-in answers with an under-run",
         {{0, 6000, 0}, {3000, 6000, 0, 0, 0, true}, {0, 6000, 0}},
         {0, 1, 0}},
        {"a queue that never held anything (no delay known)", {{0, 0, 0}, {0, 0, 0}}, {0, 0, 0}},
        // A server starting a stream asks for more only when it is ready: nothing was lost.
        {"a server that takes three seconds over its start", {{0, 6000, 0}, {0, 5800, 0}}, {0, 0, 0}, 3000},
        {"a stall after a slow start", {{0, 6000, 0}, {3000, 6000, 0}}, {0, 1, 0}, 3000},
        // The program itself came late to its write: a larger buffer is what helps.
        {"the program three seconds late", {{0, 6000, 0}, {0, 6000, 0, 3000}}, {1, 0, 0}},
        {"the program late twice, the server once",
         {{0, 6000, 0}, {0, 6000, 0, 400}, {0, 6000, 0}, {3000, 6000, 0}, {0, 6000, 0}, {0, 6000, 0, 3000}},
         {2, 1, 0}},
        {"the program late by less than the buffer", {{0, 6000, 0}, {0, 6000, 0, 100}}, {0, 0, 0}},
        // A server that stalls on its way out (killed): the stream's last dropout was its going.
        {"a stall, then the server gone", {{0, 6000, 0}, {3000, 6000, 0, 0, -EIO}}, {0, 0, 1}},
        // Killed at once: the music it played stops all the same.
        {"the server gone while it plays the stream", {{0, 6000, 0}, {1, 6000, 0, 0, -EIO}}, {0, 0, 1}},
    };
    for (const StarvingCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto scripted = serverOnItsOwnClock(periodNs, c.steps.front().queued);
        ScriptedAlsaIo* io = scripted.get();
        io->startStallNs.store(c.startMs * 1000000LL);
        io->countCycleAllocations.store(true);
        AlsaPcmDriver driver("null", "Sound Server", std::move(scripted));
        ASSERT_TRUE(driver.start(HalStreamFormat {44100.0, 256, 0, 2}, [](const float*, float* out, UInt32 frames) {
            std::fill(out, out + 2 * frames, 0.0f);
        }));
        for (const Step& step : c.steps) {
            // A queue that empties with a stall changes with it, in the same look of the thread.
            if (step.stallMs > 0) {
                io->queuedAfterStall.store(step.queued);
                io->underRunsAfterStall.store(step.underRuns);
                io->failAfterStall.store(step.goneWith);
                io->stallNs.store(step.stallMs * 1000000LL);
                if (step.stallAnsweredWithUnderRun)
                    io->underRuns.store(1);
            } else {
                io->queued.store(step.queued);
                io->underRuns.store(step.underRuns);
                io->lateNs.store(step.lateMs * 1000000LL);
            }
            // The step is taken once the thread looked at it twice past its stall and under-runs.
            ASSERT_TRUE(eventually(
                [&] { return io->stallNs.load() == 0 && io->lateNs.load() == 0 && io->underRuns.load() <= 0; }));
            if (step.goneWith != 0) {
                ASSERT_TRUE(eventually([&] { return driver.isLost(); }));
                continue;
            }
            const long seen = driver.cycleCount();
            ASSERT_TRUE(eventually([&] { return driver.cycleCount() >= seen + 3; }));
        }
        driver.stop();
        const DropoutCounts counted = driver.dropouts();
        EXPECT_EQ(counted.of(DropoutCause::Late), c.dropouts[0]) << "the program late";
        EXPECT_EQ(counted.of(DropoutCause::ServerStalled), c.dropouts[1]) << "the server stalled";
        EXPECT_EQ(counted.of(DropoutCause::ServerGone), c.dropouts[2]) << "the server gone";
        EXPECT_EQ(driver.dropoutCount(), c.dropouts[0] + c.dropouts[1] + c.dropouts[2]);
        EXPECT_EQ(io->cycleAllocations.load(), 0) << "a watched cycle allocates or frees";
    }
}

TEST(AlsaStreamWatchTest, ACardsStreamIsLeftToAlsaWhateverItsTiming)
{
    if (!nullPcmPlays())
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    // ALSA stops a card's stream itself when it runs dry, and says so as an under-run.
    auto scripted = std::make_unique<ScriptedAlsaIo>();
    ScriptedAlsaIo* io = scripted.get();
    io->priorityAnswer.store(0);
    io->ownClock.store(true);
    io->periodNs.store(5000000);
    io->queued.store(6000);
    AlsaPcmDriver driver("null", "Card", std::move(scripted));
    ASSERT_TRUE(driver.start(HalStreamFormat {44100.0, 256, 0, 2},
                             [](const float*, float* out, UInt32 frames) { std::fill(out, out + 2 * frames, 0.0f); }));
    io->stallNs.store(3000000000LL);
    io->queued.store(0);
    const long seen = driver.cycleCount();
    ASSERT_TRUE(eventually([&] { return driver.cycleCount() >= seen + 3; }));
    driver.stop();
    EXPECT_EQ(driver.dropoutCount(), 0);
}

TEST(AlsaStreamWatchTest, ReadingTheCardsKeepsAlsasComplaintsOutOfTheLog)
{
    LogCapture log;
    const std::vector<std::unique_ptr<AlsaPcmDriver>> drivers = AlsaPcmDriver::probeAll();
    ASSERT_FALSE(drivers.empty());
    EXPECT_EQ(drivers.front()->pcmName(), AlsaPcmDriver::kDefaultPcm);
    int alsaLines = 0;
    for (const QString& line : log.messages())
        alsaLines += line.startsWith("ALSA ") && !line.startsWith("ALSA PCM ") ? 1 : 0;
    EXPECT_EQ(alsaLines, 0) << log.messages().join('\n').toStdString();
}

} // namespace AlsaStreamWatchTest_cpp

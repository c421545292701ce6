// The program's device host on a desktop's path: ALSA's "default" PCM through the pulse
// plug-in into a PulseAudio server of the test's own (a null sink, recorded). The server is
// killed while the program plays, started after the program, and stopped for three
// seconds: the program falls back to the virtual output, takes the server back when it
// answers (SETTINGS lists it, the sink records the program's sound), and counts the stall
// as a dropout in SETTINGS and the log. Skipped, saying what to install, where PulseAudio
// or ALSA's pulse plug-in is missing.
#include "devices/combined/zemCombinedDevice.h"
#include "devices/host/zemClient.h"
#include "devices/host/zemHost.h"
#include "devices/model/zemAudioDevice.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"

#include "tests/common/Eventually.h"
#include "tests/common/LogCapture.h"
#include "tests/devices/support/HostBackEnds.h"
#include "tests/devices/support/HostTestClient.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/platform/support/SoundServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace SoundServerFallbackTest_cpp {

const char* const kServerOutput = zem::coreaudio::AlsaPcmDriver::kDefaultPcmName;

/** One call of the client: when it began, the frames played before it, and on what. */
struct Call
{
    std::chrono::steady_clock::time_point at;
    long long framesBefore;
    zemAudioDevice* device;
};

/** The program's client in small: a steady tone on the first two outputs. Its calls are kept
    (the first kMaxCalls of them): the time a deck plays is the frames played. */
class ToneClient : public zemClient
{
public:
    static constexpr long kMaxCalls = 1 << 16;

    explicit ToneClient(zemHost* host)
        : zemClient(host)
        , m_calls(size_t(kMaxCalls))
    {
    }
    void audio(zemAudioDevice* device, int, float**, int outputs, float** out, int frames) override
    {
        const long call = calls.load();
        if (call < kMaxCalls)
            m_calls[size_t(call)] = Call {std::chrono::steady_clock::now(), m_frames, device};
        m_frames += frames;
        for (int i = 0; i < frames; ++i) {
            const float v = 0.25f * float(std::sin(phase));
            phase = std::fmod(phase + 2.0 * M_PI * 441.0 / 44100.0, 2.0 * M_PI);
            for (int c = 0; c < outputs && c < 2; ++c)
                out[c][i] = v;
        }
        playedOn.store(device);
        calls.fetch_add(1);
    }
    /** The calls made so far (those before the count was read are complete). */
    std::vector<Call> callsMade() const
    {
        const long made = std::min(calls.load(), kMaxCalls);
        return std::vector<Call>(m_calls.begin(), m_calls.begin() + made);
    }
    void midi(zemMidiInDevice*, int, zemMidiMessage*) override {}
    void deviceListChanged(std::vector<zem::refptr<zemIdentifiedDevice>>) override {}

    double phase = 0.0;
    std::atomic<zemAudioDevice*> playedOn {nullptr};
    std::atomic<long> calls {0};

private:
    std::vector<Call> m_calls;
    long long m_frames = 0; // the audio thread's
};

class SoundServerFallbackTest : public ::testing::Test, protected devicetest::HostBackEnds
{
protected:
    ~SoundServerFallbackTest() override
    {
        LogCapture quiet;
        host.reset();
        client.reset();
    }

    /** Routes ALSA to the test's server, starting it now or not; false (skipped) where it cannot run. */
    bool prepareServer(bool start)
    {
        const QString why = start ? server.start() : server.prepare();
        if (!why.isEmpty()) {
            skipped = why.toStdString();
            return false;
        }
        // ALSA reads its configuration once a process: now with the server's routing.
        zem::coreaudio::AlsaPcmDriver::Io().reloadConfiguration();
        return true;
    }

    /** The program's devices on this machine, and its host and client. */
    void startProgram()
    {
        LogCapture quiet;
        zem::coreaudio::addSystemDevices(hal);
        hal.setWatchInterval(std::chrono::milliseconds(100));
        hal.setDropoutReportGap(std::chrono::milliseconds(0));
        host = std::make_unique<zemHost>(devicetest::hostSettings(folder.path()), nullptr, &timers);
        client = std::make_unique<ToneClient>(host.get());
        host->init();
    }

    StringListTranslator* list(const char* name) const
    {
        return dynamic_cast<StringListTranslator*>(
            host->stateMap()->getProperty((std::string("/Host/") + name).c_str())->translator());
    }

    int shownDropouts() const
    {
        auto* shown =
            dynamic_cast<IntegerTranslator*>(host->stateMap()->getProperty("/Host/AudioDropouts")->translator());
        return shown ? shown->value() : -1;
    }

    /** The device the client was called for since the last look; empty when none was. */
    std::string playingOn()
    {
        client->playedOn.store(nullptr);
        const long seen = client->calls.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (client->calls.load() < seen + 2) {
            if (std::chrono::steady_clock::now() > until)
                return std::string();
            host->idle();
            QThread::msleep(5);
        }
        zemAudioDevice* device = client->playedOn.load();
        return device ? device->name() : std::string();
    }

    bool tickUntil(const std::function<bool()>& condition) { return devicetest::tickUntil(*host, condition); }

    /** Whether the server plays the program's tone: its one client, and a stretch of tone recorded. */
    bool serverPlaysTheProgram()
    {
        const qint64 from = server.recordedBytes();
        return tickUntil([&] {
            if (server.clients() < 1)
                return false;
            const soundserver::Stretch stretch = server.longestSoundBetween(from, server.recordedBytes());
            return stretch.ms >= 300.0 && std::abs(stretch.hz - 441.0) < 441.0 * 0.05;
        });
    }

    bool listed() const { return list("AudioDevices")->getQStringList().contains(kServerOutput); }

    /** Whether the server's device has a stream opened ahead of its return, and the server plays it. */
    bool returningStreamPlays()
    {
        for (zem::coreaudio::AudioObjectID id = 1; id < 256; ++id)
            if (zem::coreaudio::HalDriver* driver = hal.driver(id); driver && driver->name() == kServerOutput)
                return driver->preparedPlays();
        return false;
    }

    std::string skipped;
    soundserver::SoundServer server;
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-server-fallback-XXXXXX"};
    devicetest::ManualTimerSource timers;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<ToneClient> client;
};

TEST_F(SoundServerFallbackTest, AServerKilledWhilePlayingFallsBackAndIsTakenBackWhenItReturns)
{
    if (!prepareServer(true))
        GTEST_SKIP() << skipped;
    startProgram();
    ASSERT_TRUE(server.startRecording());
    ASSERT_TRUE(listed());
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    EXPECT_EQ(playingOn(), kServerOutput);
    ASSERT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();

    LogCapture log;
    server.kill();
    ASSERT_TRUE(tickUntil([&] { return playingOn() == "Virtual Output"; })) << log.messages().join('\n').toStdString();
    EXPECT_FALSE(listed());
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    // Said once; the dropout its going was is reported apart.
    EXPECT_EQ(log.count("went away; the default output is now"), 1) << log.messages().join('\n').toStdString();

    ASSERT_EQ(server.launch(), QString());
    ASSERT_TRUE(server.startRecording());
    ASSERT_TRUE(tickUntil([&] { return listed() && playingOn() == kServerOutput; }))
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    EXPECT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();
    EXPECT_EQ(log.count("answers again"), 1) << log.messages().join('\n').toStdString();
}

TEST_F(SoundServerFallbackTest, AServerKilledWhileANewBufferSizeWaitsForItsStreamIsTakenBackWhenItReturns)
{
    if (!prepareServer(true))
        GTEST_SKIP() << skipped;
    startProgram();
    ASSERT_TRUE(server.startRecording());
    ASSERT_EQ(playingOn(), kServerOutput);
    StringListTranslator* sizes = list("AudioDeviceBufferSizes");
    const int index = sizes->getQStringList().indexOf(QStringLiteral("1024"));
    ASSERT_GE(index, 0);
    ASSERT_NE(sizes->string(), "1024");

    // The new size's stream opens beside the playing one, and the server dies before the switch.
    LogCapture log;
    sizes->setCurrentIdx(index);
    ASSERT_TRUE(host->bufferSizeChangePending());
    server.kill();
    ASSERT_TRUE(tickUntil([&] { return playingOn() == "Virtual Output"; })) << log.messages().join('\n').toStdString();
    EXPECT_FALSE(host->bufferSizeChangePending());

    ASSERT_EQ(server.launch(), QString());
    ASSERT_TRUE(server.startRecording());
    ASSERT_TRUE(tickUntil([&] { return listed() && playingOn() == kServerOutput; }))
        << log.messages().join('\n').toStdString();
    EXPECT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();
    EXPECT_EQ(log.count("answers again"), 1) << log.messages().join('\n').toStdString();
}

TEST_F(SoundServerFallbackTest, AServerThatReturnsPlaysTheProgramsStreamBeforeTheSwitchAndTheDecksKeepTime)
{
    if (!prepareServer(true))
        GTEST_SKIP() << skipped;
    startProgram();
    ASSERT_TRUE(server.startRecording());
    ASSERT_EQ(playingOn(), kServerOutput);
    server.kill();
    ASSERT_TRUE(tickUntil([&] { return playingOn() == "Virtual Output"; }));

    // Back: its stream opens while the program plays on the virtual output, and the host, not
    // ticked meanwhile, has not switched yet.
    ASSERT_EQ(server.launch(), QString());
    ASSERT_TRUE(server.startRecording());
    // Watched in the program, not through pactl: each of its queries may take seconds on a loaded
    // machine, and the stream would wait for them.
    ASSERT_TRUE(testsupport::eventually([&] { return returningStreamPlays(); }))
        << "no stream opened and played on the server that returned while the virtual output played";
    EXPECT_GE(server.clients(), 1) << "the server does not list the program's stream";
    const long beforeSwitch = client->calls.load();
    ASSERT_TRUE(testsupport::eventually([&] { return client->calls.load() >= beforeSwitch + 3; }))
        << "the virtual output stopped before the switch";
    EXPECT_EQ(client->playedOn.load()->name(), "Virtual Output");

    // The switch, and two seconds on the server.
    ASSERT_TRUE(tickUntil([&] { return playingOn() == kServerOutput; }));
    ASSERT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();
    const std::vector<Call> calls = client->callsMade();
    const auto lastOnVirtual =
        std::find_if(calls.rbegin(), calls.rend(), [](const Call& c) { return c.device->name() == "Virtual Output"; });
    ASSERT_NE(lastOnVirtual, calls.rend());
    const Call& from = *lastOnVirtual;
    const Call& on = *(lastOnVirtual - 1);
    // Deck time against the wall clock from the last cycle on the virtual output (which plays one
    // buffer of 512 frames) through the cycles on the server.
    std::vector<double> lostMs;
    for (auto it = calls.rbegin(); it != lastOnVirtual; ++it) {
        const double wall = std::chrono::duration<double>(it->at - from.at).count();
        lostMs.push_back(1000.0 * (wall - double(it->framesBefore - from.framesBefore) / 44100.0));
    }
    ASSERT_FALSE(lostMs.empty());
    std::sort(lostMs.begin(), lostMs.end());
    const double lost = lostMs[lostMs.size() / 2];
    std::printf("deck time lost across the return: %.1f ms (first cycle on the server %.1f ms after the last "
                "on the virtual output)\n",
                lost, std::chrono::duration<double, std::milli>(on.at - from.at).count());
    // A server's stream holds 150 ms: a switch that waited for the server would lose seconds.
    EXPECT_LT(std::abs(lost), 100.0);
}

TEST_F(SoundServerFallbackTest, AServerStartedAfterTheProgramIsListedAndPlayedOn)
{
    if (!prepareServer(false))
        GTEST_SKIP() << skipped;
    startProgram();
    EXPECT_FALSE(listed());
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    EXPECT_EQ(playingOn(), "Virtual Output");

    LogCapture log;
    ASSERT_EQ(server.launch(), QString());
    ASSERT_TRUE(server.startRecording());
    ASSERT_TRUE(tickUntil([&] { return listed() && playingOn() == kServerOutput; }))
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    EXPECT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();
}

TEST_F(SoundServerFallbackTest, AServerStoppedForThreeSecondsCountsADropoutAndPlaysOn)
{
    if (!prepareServer(true))
        GTEST_SKIP() << skipped;
    startProgram();
    ASSERT_TRUE(server.startRecording());
    EXPECT_EQ(playingOn(), kServerOutput);
    ASSERT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();

    LogCapture log;
    const int before = shownDropouts();
    server.pause();
    // The stall the server makes: three seconds of its silence, whatever this machine's speed.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         std::chrono::steady_clock::now() < end;) {
        host->idle();
        QThread::msleep(10);
    }
    server.resume();
    // What SETTINGS says of it once it is counted (a busy machine may make the program late later on).
    QString advice;
    ASSERT_TRUE(tickUntil([&] {
        advice = host->stateMap()->getProperty("/Host/AudioDropoutAdvice")->translator()->string();
        return shownDropouts() > before;
    })) << "the stall was not counted";
    ASSERT_TRUE(tickUntil([&] { return log.contains("dropped out"); })) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QString("Audio device \"%1\" dropped out").arg(kServerOutput)))
        << log.messages().join('\n').toStdString();
    // The server stalled, not the program: a larger buffer would not have helped, and SETTINGS says so.
    EXPECT_TRUE(log.contains("the sound server stalled")) << log.messages().join('\n').toStdString();
    EXPECT_FALSE(log.contains("a larger buffer size may help")) << log.messages().join('\n').toStdString();
    EXPECT_EQ(advice, zemHost::kTheSoundServerStalled);
    // No loss: it plays on there.
    EXPECT_EQ(playingOn(), kServerOutput);
    EXPECT_TRUE(listed());
    EXPECT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();
}

TEST_F(SoundServerFallbackTest, ABufferSizeChosenWhilePlayingLeavesNoGapLongerThanFiftyMilliseconds)
{
    if (!prepareServer(true))
        GTEST_SKIP() << skipped;
    startProgram();
    ASSERT_TRUE(server.startRecording());
    ASSERT_EQ(playingOn(), kServerOutput);
    ASSERT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();

    StringListTranslator* sizes = list("AudioDeviceBufferSizes");
    // The longest silence the sink heard around a change to the size, from the change until a
    // second of sound after the switch.
    auto longestGapChangingTo = [&](const char* size) -> double {
        const int index = sizes->getQStringList().indexOf(QLatin1String(size));
        EXPECT_GE(index, 0) << "the server's device offers no " << size;
        if (index < 0)
            return 1e9;
        const qint64 from = server.recordedBytes();
        sizes->setCurrentIdx(index);
        EXPECT_TRUE(tickUntil([&] {
            return !host->bufferSizeChangePending()
                && host->currentAudioDevice()->bufferSize() == QByteArray(size).toUInt();
        }));
        EXPECT_EQ(playingOn(), kServerOutput);
        const qint64 switched = server.recordedBytes();
        EXPECT_TRUE(tickUntil([&] { return server.recordedBytes() - switched >= 44100 * 4; }));
        const soundserver::Holes holes = server.holesBetween(from, server.recordedBytes(), 0);
        return holes.lengthsMs.empty() ? 0.0 : *std::max_element(holes.lengthsMs.begin(), holes.lengthsMs.end());
    };
    // Larger and smaller, each from the one before: the new stream is opened beside the playing one
    // and takes over once its server plays it, so the tone goes on. A machine too busy to run the
    // server itself makes holes of its own: a change over the bound is made once more (back and
    // again), and the second must hold.
    const char* previous = "512";
    for (const char* size : {"1024", "256", "2048", "512"}) {
        SCOPED_TRACE(size);
        double longest = longestGapChangingTo(size);
        std::printf("buffer size %s: longest gap %.1f ms\n", size, longest);
        if (longest > 50.0) {
            longestGapChangingTo(previous);
            longest = longestGapChangingTo(size);
            std::printf("buffer size %s again: longest gap %.1f ms\n", size, longest);
        }
        EXPECT_LE(longest, 50.0);
        previous = size;
    }
}

TEST_F(SoundServerFallbackTest, RestartsOfTheServersStreamCountOnlyTheDropoutsThatWereHeard)
{
    if (!prepareServer(true))
        GTEST_SKIP() << skipped;
    startProgram();
    ASSERT_TRUE(server.startRecording());
    const qint64 start = server.recordedBytes();
    ASSERT_EQ(playingOn(), kServerOutput);
    ASSERT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();
    // What the sink heard is the truth: a dropout counted where none was heard is a false alarm.
    int heard = server.holesBetween(start, server.recordedBytes(), 0).atLeast(3.0);

    LogCapture log;
    auto choose = [this](const char* name, const QString& entry) {
        StringListTranslator* choices = list(name);
        const int index = choices->getQStringList().indexOf(entry);
        ASSERT_GE(index, 0) << name << " offers no " << entry.toStdString();
        choices->setCurrentIdx(index);
    };
    struct Restart
    {
        const char* what;
        const char* list;
        const char* entry;
        const char* before; ///< the buffer size it changes from, chosen again before another try
    };
    const Restart restarts[] = {
        {"a larger buffer", "AudioDeviceBufferSizes", "1024", "512"},
        {"the default buffer again", "AudioDeviceBufferSizes", "512", "1024"},
        {"away to the virtual output and back", "AudioDevices", "Virtual Output", nullptr},
        {"a smaller buffer", "AudioDeviceBufferSizes", "256", "512"},
        {"the default buffer once more", "AudioDeviceBufferSizes", "512", "256"},
        {"away and back once more", "AudioDevices", "Virtual Output", nullptr},
    };
    // Makes the restart; the holes the sink heard around it and the dropouts counted meanwhile.
    auto make = [&](const Restart& restart, std::pair<int, int>& result) {
        const qint64 from = server.recordedBytes();
        host->idle();
        const int before = shownDropouts();
        choose(restart.list, QString::fromLatin1(restart.entry));
        if (QLatin1String(restart.entry) == QLatin1String("Virtual Output")) {
            ASSERT_TRUE(tickUntil([&] { return playingOn() == "Virtual Output"; }));
            choose("AudioDevices", QStringLiteral("Default Device"));
        }
        ASSERT_TRUE(tickUntil([&] { return !host->bufferSizeChangePending() && playingOn() == kServerOutput; }));
        ASSERT_TRUE(serverPlaysTheProgram()) << server.log().toStdString();
        host->idle();
        result = {server.holesAfterRestartBetween(from, server.recordedBytes(), 0).atLeast(3.0),
                  shownDropouts() - before};
    };
    int falseAlarms = 0;
    bool triedAgain = false;
    for (const Restart& restart : restarts) {
        SCOPED_TRACE(restart.what);
        std::pair<int, int> result;
        make(restart, result);
        if (HasFatalFailure())
            return;
        // A machine too busy to keep up now and then makes the program count a late block that the
        // server's buffer still covered; a restart that counts what was not heard does so each time.
        for (int again = 0; again < 2 && result.second > result.first; ++again) {
            std::printf("%s: %d hole(s) heard, %d dropout(s) counted; once more\n", restart.what, result.first,
                        result.second);
            triedAgain = true;
            if (restart.before) {
                choose(restart.list, QString::fromLatin1(restart.before));
                ASSERT_TRUE(
                    tickUntil([&] { return !host->bufferSizeChangePending() && playingOn() == kServerOutput; }));
            }
            make(restart, result);
            if (HasFatalFailure())
                return;
        }
        std::printf("%s: %d hole(s) heard, %d dropout(s) counted\n", restart.what, result.first, result.second);
        heard += result.first;
        falseAlarms += std::max(0, result.second - result.first);
    }
    EXPECT_EQ(falseAlarms, 0) << "dropouts counted where the sink heard " << heard << " hole(s)";
    if (heard == 0 && !triedAgain) {
        EXPECT_FALSE(log.contains("dropped out")) << log.messages().join('\n').toStdString();
    }
}

} // namespace SoundServerFallbackTest_cpp

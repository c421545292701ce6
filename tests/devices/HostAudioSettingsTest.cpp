// The audio settings the device host shows over a real ALSA PCM ("null", with scripted
// failures): the sample rates offered are those the device takes (not a fixed list with
// rates no interface uses), and the dropouts its stream recovered from are counted in
// AudioDropouts at the host's idle tick, for the settings to show, with what would have
// helped in AudioDropoutAdvice (a larger buffer only where the program itself was late).
// The virtual output, starved of the processor, counts and says the blocks it skipped. A
// buffer size chosen while playing takes over from the playing stream without a gap.
#include "devices/combined/zemCombinedDevice.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/Eventually.h"
#include "tests/common/LogCapture.h"
#include "tests/devices/support/HostBackEnds.h"
#include "tests/devices/support/HostTestClient.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/devices/support/ScriptedAlsaIo.h"
#include "tests/devices/support/ScriptedSoundServer.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace HostAudioSettingsTest_cpp {

class HostAudioSettingsTest : public ::testing::Test, protected devicetest::HostBackEnds
{
protected:
    HostAudioSettingsTest()
    {
        hal.addDevice(std::make_unique<zem::coreaudio::VirtualDriver>());
        auto scripted = std::make_unique<devicetest::ScriptedAlsaIo>();
        io = scripted.get();
        io->priorityAnswer.store(0);
        auto driver = std::make_unique<zem::coreaudio::AlsaPcmDriver>("null", "USB Interface", std::move(scripted));
        pcm = driver.get();
        if (driver->outputChannels() > 0)
            hal.setDefaultDevices(0, usbOutput = hal.addDevice(std::move(driver)));
    }

    ~HostAudioSettingsTest() override
    {
        LogCapture quiet;
        host.reset();
        client.reset();
    }

    void SetUp() override
    {
        if (!usbOutput)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
        LogCapture quiet;
        host = std::make_unique<zemHost>(devicetest::hostSettings(folder.path()), nullptr, &timers);
        client = std::make_unique<devicetest::HostTestClient>(host.get());
        client->recordSlices = false;
        host->init();
    }

    Translator* translator(const char* name) const
    {
        Property* property = host->stateMap()->getProperty((std::string("/Host/") + name).c_str());
        return property ? property->translator() : nullptr;
    }

    QTemporaryDir folder {QDir::tempPath() + "/zorvane-audio-settings-XXXXXX"};
    devicetest::ManualTimerSource timers;
    zem::coreaudio::AudioObjectID usbOutput = 0;
    devicetest::ScriptedAlsaIo* io = nullptr;
    zem::coreaudio::AlsaPcmDriver* pcm = nullptr;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<devicetest::HostTestClient> client;
};

TEST_F(HostAudioSettingsTest, TheRatesOfferedAreTheCommonRatesTheDeviceTakes)
{
    auto* rates = dynamic_cast<StringListTranslator*>(translator("AudioDeviceSampleRates"));
    ASSERT_NE(rates, nullptr);
    // ALSA's "null" PCM takes any rate: offered are the rates interfaces use, and only those.
    EXPECT_EQ(rates->getQStringList(),
              (QStringList {"8000", "11025", "16000", "22050", "32000", "44100", "48000", "88200", "96000", "176400",
                            "192000"}));
    EXPECT_EQ(rates->string(), "44100");
}

TEST_F(HostAudioSettingsTest, DropoutsOfThePlayingDeviceAreCountedForTheSettings)
{
    auto* dropouts = dynamic_cast<IntegerTranslator*>(translator("AudioDropouts"));
    ASSERT_NE(dropouts, nullptr) << "no dropout count for the settings to show";
    client->waitForCalls(3);
    host->idle();
    EXPECT_EQ(dropouts->value(), 0);

    LogCapture quiet;
    io->underRuns.store(3);
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pcm->xrunCount() < 3 && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(pcm->xrunCount(), 3);
    EXPECT_EQ(dropouts->value(), 0) << "shown at the idle tick, on the main thread";
    host->idle();
    EXPECT_EQ(dropouts->value(), 3);
    // ALSA stops a card's stream that was not fed in time: the program was late.
    auto* advice = dynamic_cast<StringTranslator*>(translator("AudioDropoutAdvice"));
    ASSERT_NE(advice, nullptr);
    EXPECT_EQ(advice->string(), zemHost::kRaiseTheBufferSize);

    // Counted for the run, not saved with the device configuration.
    host.reset();
    QFile saved(folder.path() + "/DeviceConfiguration.xml");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "the host saves its configuration when it goes";
    EXPECT_FALSE(saved.readAll().contains("AudioDropouts"));
}

/** A virtual output's clock that finds each wake-up on time: what a busy machine makes the real
    one count is no part of a test about another device's dropouts. */
class PunctualClock : public zem::coreaudio::VirtualDriver::Clock
{
public:
    TimePoint now() override
    {
        m_now += std::chrono::nanoseconds(m_behind.exchange(0));
        return m_now;
    }
    void sleepUntil(TimePoint when) override
    {
        std::this_thread::sleep_for(when - m_now);
        m_now = when;
    }
    /** The device's next look at the clock finds it this far on: a cycle starved of the processor. */
    void fallBehind(std::chrono::nanoseconds by) { m_behind.store(by.count()); }

private:
    TimePoint m_now {std::chrono::hours(1)}; // the device's thread's
    std::atomic<long long> m_behind {0};
};

/** A host playing on one device of a system of its own, beside the virtual output. */
struct PlayingHost : devicetest::HostBackEnds
{
    /** Plays on a sound server's stream (ALSA's "null" PCM passing for one, on a scripted clock), or
        on the virtual output alone when io is null; punctual: the virtual output never falls behind. */
    explicit PlayingHost(std::unique_ptr<devicetest::ScriptedAlsaIo> scripted,
                         std::function<void(int, zemAudioDevice*, int)> onAudio = nullptr, bool punctual = false)
    {
        auto punctualClock = punctual ? std::make_unique<PunctualClock>() : nullptr;
        clock = punctualClock.get();
        const zem::coreaudio::AudioObjectID virtualOutput =
            hal.addDevice(std::make_unique<zem::coreaudio::VirtualDriver>("Virtual Output", 0, 2, "zem.virtual.output",
                                                                          std::move(punctualClock)));
        hal.setDefaultDevices(0, virtualOutput);
        if (scripted) {
            io = scripted.get();
            auto driver = std::make_unique<zem::coreaudio::AlsaPcmDriver>("null", "Sound Server", std::move(scripted));
            if (driver->outputChannels() == 0)
                return;
            hal.setDefaultDevices(0, hal.addDevice(std::move(driver)));
        }
        hal.setWatchInterval(std::chrono::milliseconds(10));
        hal.setDropoutReportGap(std::chrono::milliseconds(0));
        LogCapture quiet;
        host = std::make_unique<zemHost>(devicetest::hostSettings(folder.path()), nullptr, &timers);
        client = std::make_unique<devicetest::HostTestClient>(host.get());
        client->recordSlices = false;
        client->onAudio = std::move(onAudio);
        host->init();
    }
    ~PlayingHost()
    {
        LogCapture quiet;
        host.reset();
        client.reset();
    }
    int dropouts() const
    {
        return dynamic_cast<IntegerTranslator*>(host->stateMap()->getProperty("/Host/AudioDropouts")->translator())
            ->value();
    }
    /** The hardware device the host plays on. */
    std::string playsOn() const
    {
        zemCombinedDevice* device = host->currentAudioDevice();
        if (!device || device->outputDevices().empty())
            return std::string();
        return device->outputDevices().front()->name();
    }
    QString advice() const
    {
        return dynamic_cast<StringTranslator*>(host->stateMap()->getProperty("/Host/AudioDropoutAdvice")->translator())
            ->string();
    }

    devicetest::ScriptedAlsaIo* io = nullptr;
    /** The virtual output's clock where it is punctual. */
    PunctualClock* clock = nullptr;
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-audio-advice-XXXXXX"};
    devicetest::ManualTimerSource timers;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<devicetest::HostTestClient> client;
};

TEST(HostDropoutAdvice, SaysWhatWouldHaveHelpedForEachCause)
{
    struct Case
    {
        const char* what;
        long long lateMs;     ///< the program comes this late to its write
        long long stallMs;    ///< the server takes this long over a write
        int goneWith;         ///< then fails every call with this (gone)
        const char* advice;   ///< what SETTINGS says after "1 dropout: "
        const char* logWords; ///< what the hardware's report of it says
    };
    const Case cases[] = {
        {"the program late", 3000, 0, 0, zemHost::kRaiseTheBufferSize, "a larger buffer size may help"},
        {"the server stalled", 0, 3000, 0, zemHost::kTheSoundServerStalled,
         "the sound server stalled, which no buffer size mends"},
        {"the server stalled and went away", 0, 3000, -EIO, zemHost::kTheSoundServerWentAway,
         "the sound server went away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scripted = devicetest::serverOnItsOwnClock(512LL * 1000000000LL / 44100, 6000);
        LogCapture log;
        PlayingHost world(std::move(scripted), nullptr, true);
        if (!world.host)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
        world.client->waitForCalls(5);
        EXPECT_EQ(world.dropouts(), 0);
        EXPECT_EQ(world.advice(), zemHost::kRaiseTheBufferSize) << "nothing to say yet";

        world.io->failAfterStall.store(c.goneWith);
        world.io->lateNs.store(c.lateMs * 1000000LL);
        world.io->stallNs.store(c.stallMs * 1000000LL);
        ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return world.dropouts() >= 1; }))
            << log.messages().join('\n').toStdString();
        if (c.goneWith != 0) {
            // Gone: the output falls back, and the count is the device's last.
            ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return world.playsOn() == "Virtual Output"; }));
        }
        EXPECT_EQ(world.dropouts(), 1);
        EXPECT_EQ(world.advice(), c.advice);
        ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return log.contains("dropped out"); }));
        EXPECT_TRUE(log.contains(c.logWords)) << log.messages().join('\n').toStdString();
    }
}

TEST(HostDropoutAdvice, SaysWhatTheLastDropoutsWereCausedBy)
{
    // What happens to the stream, one after the other, and what SETTINGS says after each.
    struct Step
    {
        long long lateMs;   ///< the program comes this late to its write
        long long stallMs;  ///< the server takes this long over a write
        bool gone;          ///< the server is killed: every call fails from now on
        const char* advice; ///< what SETTINGS says after it
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the program late, then the server stalled",
         {{3000, 0, false, zemHost::kRaiseTheBufferSize}, {0, 3000, false, zemHost::kTheSoundServerStalled}}},
        {"the server stalled, then the program late",
         {{0, 3000, false, zemHost::kTheSoundServerStalled}, {3000, 0, false, zemHost::kRaiseTheBufferSize}}},
        {"the server killed while it played", {{0, 0, true, zemHost::kTheSoundServerWentAway}}},
        {"the program late, then the server killed",
         {{3000, 0, false, zemHost::kRaiseTheBufferSize}, {0, 0, true, zemHost::kTheSoundServerWentAway}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scripted = devicetest::serverOnItsOwnClock(512LL * 1000000000LL / 44100, 6000);
        LogCapture log;
        PlayingHost world(std::move(scripted), nullptr, true);
        if (!world.host)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
        world.client->waitForCalls(5);
        int counted = 0;
        for (const Step& step : c.steps) {
            if (step.gone) {
                world.io->absent.store(true);
                world.io->failWith.store(-EIO);
                ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return world.playsOn() == "Virtual Output"; }));
            }
            world.io->lateNs.store(step.lateMs * 1000000LL);
            world.io->stallNs.store(step.stallMs * 1000000LL);
            ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return world.dropouts() > counted; }))
                << log.messages().join('\n').toStdString();
            // Past the step, so that nothing of it is still to come, and far enough past it that the
            // next is no part of it: a dropout within two buffers of the server's going was that going.
            const int calls = world.client->calls.load();
            ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return world.client->calls.load() >= calls + 40; }));
            EXPECT_EQ(world.dropouts(), ++counted);
            EXPECT_EQ(world.advice(), step.advice) << log.messages().join(QLatin1Char(10)).toStdString();
        }
    }
}

TEST(HostDropoutAdvice, AStarvedVirtualOutputCountsTheBlocksItSkippedAsADropoutAndSaysSoOnce)
{
    LogCapture log;
    // Once, the cycle takes twenty buffers, as a program starved of the processor would: the output
    // keeps real time by skipping what it missed beyond its catch-up. (Its clock is the test's: a busy
    // machine starves it of its own accord, and this test counts one stall.)
    std::atomic<bool> starved {false};
    std::atomic<PunctualClock*> clock {nullptr};
    PlayingHost world(
        nullptr,
        [&starved, &clock](int call, zemAudioDevice*, int frames) {
            PunctualClock* starving = clock.load();
            // Past the output's first second, whose stalls are the switch to it.
            if (call < 100 || !starving || starved.load())
                return;
            starving->fallBehind(std::chrono::nanoseconds(20LL * frames * 1000000000LL / 44100));
            starved.store(true);
        },
        true);
    clock.store(world.clock);
    ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return starved.load() && world.dropouts() >= 1; }));
    EXPECT_EQ(world.dropouts(), 1) << "one stall, one dropout";
    EXPECT_EQ(world.advice(), zemHost::kRaiseTheBufferSize);
    ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return log.contains("fell behind"); }))
        << log.messages().join('\n').toStdString();
    // Said once, by the hardware's own thread, not the audio thread.
    const int calls = world.client->calls.load();
    ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return world.client->calls.load() >= calls + 20; }));
    EXPECT_EQ(log.count("fell behind"), 1) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains("Audio device \"Virtual Output\" dropped out 1 time(s) since the last report, 1 in all"))
        << log.messages().join('\n').toStdString();
}

TEST(HostBufferSizeChange, ASizeChosenWhilePlayingPlaysOnUntilTheNewStreamPlaysAndThenTakesItOver)
{
    // A sound server that takes its time over a new stream: until it asks for it, the stream the
    // program plays on must go on, and the switch must find the new one playing.
    auto scripted = std::make_unique<devicetest::ScriptedAlsaIo>();
    scripted->priorityAnswer.store(0);
    scripted->soundServer.store(true);
    LogCapture log;
    // A busy machine may keep the program from its cycles for longer than a stream holds (a dropout
    // rightly counted): the calls that came that late are counted beside the dropouts.
    std::atomic<int> lateCalls {0};
    std::atomic<long long> lastCallNs {0};
    PlayingHost world(std::move(scripted), [&](int, zemAudioDevice*, int) {
        const long long now = std::chrono::steady_clock::now().time_since_epoch().count();
        const long long last = lastCallNs.exchange(now);
        if (last != 0 && now - last > 100000000LL)
            lateCalls.fetch_add(1);
    });
    if (!world.host)
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    devicetest::ScriptedAlsaIo& io = *world.io;
    world.client->waitForCalls(5);
    ASSERT_EQ(world.playsOn(), "Sound Server");
    auto* sizes = dynamic_cast<StringListTranslator*>(
        world.host->stateMap()->getProperty("/Host/AudioDeviceBufferSizes")->translator());
    ASSERT_NE(sizes, nullptr);
    const int index = sizes->getQStringList().indexOf(QStringLiteral("1024"));
    ASSERT_GE(index, 0);
    ASSERT_EQ(world.host->currentAudioDevice()->bufferSize(), 512u);
    const int opens = io.streamOpens.load();

    io.holdServerStarts();
    sizes->setCurrentIdx(index);
    ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return io.heldServerStarts() == 1; }))
        << "no stream of the new size was opened";
    // The server has not asked for the new stream: the decks play on, on the stream they had.
    const int calls = world.client->calls.load();
    ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] { return world.client->calls.load() >= calls + 20; }))
        << "the music stopped while the new stream waited for its server";
    EXPECT_EQ(world.host->currentAudioDevice()->bufferSize(), 512u);
    EXPECT_TRUE(world.host->bufferSizeChangePending());
    EXPECT_EQ(world.client->lastFrames.load(), 512);

    // Asked for, it takes over as it runs: nothing opens anew, and the old stream plays out what it
    // holds before it closes.
    io.releaseServerStarts();
    ASSERT_TRUE(devicetest::tickUntil(*world.host, [&] {
        return !world.host->bufferSizeChangePending() && world.client->lastFrames.load() == 1024;
    }));
    EXPECT_EQ(world.host->currentAudioDevice()->bufferSize(), 1024u);
    EXPECT_EQ(io.streamOpens.load(), opens + 1);
    ASSERT_TRUE(testsupport::eventually([&] { return io.closesEnded.load() == 1; }));
    EXPECT_EQ(io.drains.load(), 1);
    const int later = world.client->calls.load();
    EXPECT_TRUE(devicetest::tickUntil(*world.host, [&] { return world.client->calls.load() >= later + 5; }));
    EXPECT_LE(world.dropouts(), lateCalls.load()) << "the switch counted a dropout of its own";
}

TEST(HostBufferSizeChange, TheMusicOfTheNewSizesStreamSoundsWhereTheOldStreamsLastMusicEnds)
{
    // Both streams play on one server: the old one plays out what it holds while the new one takes
    // the music over. Whatever their buffers hold and whatever their delays say, the listener
    // hears neither a silence nor two stretches of the music at once.
    constexpr long kMs = devicetest::ScriptedSoundServer::kRate / 1000;
    struct Case
    {
        const char* what;
        const char* from;
        const char* to;
        long firstWriteLate; ///< frames the server takes to take the new stream's first write
        long longestOverlap; ///< frames of music the listener may hear twice over
    };
    const Case cases[] = {
        {"a larger buffer", "512", "2048", 0, 2},
        {"a smaller buffer", "2048", "512", 0, 2},
        {"a much larger buffer", "256", "8192", 0, 2},
        {"a larger buffer, the new stream's first write taken two seconds late", "512", "2048", 2000 * kMs, 3 * kMs},
        {"a much larger buffer, the new stream's first write taken late", "512", "8192", 2000 * kMs, 3 * kMs},
        {"a smaller buffer, the new stream's first write taken late", "2048", "512", 2000 * kMs, 3 * kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scripted = std::make_unique<devicetest::ScriptedSoundServer>();
        devicetest::ScriptedSoundServer& server = *scripted;
        LogCapture log;
        PlayingHost world(std::move(scripted));
        if (!world.host)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
        devicetest::ServerRunsFree freed {server};
        // The host ticks while the server's clock stands, every stream's thread waiting on it.
        auto playUntil = [&](const std::function<bool()>& condition) {
            for (;;) {
                if (!server.step())
                    return false;
                world.host->idle();
                if (condition())
                    return true;
            }
        };
        auto* sizes = dynamic_cast<StringListTranslator*>(
            world.host->stateMap()->getProperty("/Host/AudioDeviceBufferSizes")->translator());
        ASSERT_NE(sizes, nullptr);
        ASSERT_EQ(world.host->currentAudioDevice()->bufferSize(), 512u);
        // Chooses a size and plays until the old stream played out and the new one played a second.
        auto choose = [&](const char* size) {
            const int index = sizes->getQStringList().indexOf(QLatin1String(size));
            ASSERT_GE(index, 0);
            const int opened = server.streamsOpened();
            sizes->setCurrentIdx(index);
            ASSERT_TRUE(playUntil([&] {
                return !world.host->bufferSizeChangePending()
                    && world.host->currentAudioDevice()->bufferSize() == QByteArray(size).toUInt();
            }));
            EXPECT_EQ(server.streamsOpened(), opened + 1) << "the new size's stream was not taken over";
            ASSERT_TRUE(playUntil([&] { return server.streamsOpen() == 1; }));
            const long long heard = server.heard().music;
            ASSERT_TRUE(playUntil([&] { return server.heard().music >= heard + 1000 * kMs; }));
        };
        ASSERT_TRUE(playUntil([&] { return world.client->calls.load() >= 5; }));
        if (std::string(c.from) != "512")
            choose(c.from);
        server.takeFirstWritesLate(c.firstWriteLate);
        server.forget();
        choose(c.to);
        const devicetest::ScriptedSoundServer::Heard heard = server.heard();
        EXPECT_LE(heard.longestHole, 2) << "frames of silence between the old stream's music and the new one's";
        EXPECT_LE(heard.longestOverlap, c.longestOverlap) << "frames of music heard twice over";
        EXPECT_EQ(world.dropouts(), 0);
        EXPECT_EQ(world.io->captureOpens.load(), 0);
    }
}

} // namespace HostAudioSettingsTest_cpp

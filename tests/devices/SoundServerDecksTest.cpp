// The engine's full set (four decks with key lock, equalisers and effects, synced, the
// master recording, the click, the beat clock) played through the device host and ALSA's
// "default" PCM into a PulseAudio server of the test's own, whose null sink is recorded,
// while the buffer size is changed as SETTINGS changes it (also while the server takes each
// new stream's first write late). Deck 4 plays a sustained chord,
// so the master sounds in every block by itself: any silence in the recording is a hole.
// Skipped, saying what to install, where PulseAudio or ALSA's pulse plug-in is missing.
#include "devices/host/zemHost.h"
#include "devices/model/zemAudioDevice.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/DecksClient.h"
#include "tests/devices/support/HostTestClient.h"
#include "tests/devices/support/HostBackEnds.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/engine/support/ProductionEngine.h"
#include "tests/platform/support/SoundServer.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SoundServerDecksTest_cpp {

const char* const kServerOutput = zem::coreaudio::AlsaPcmDriver::kDefaultPcmName;

/** The recording's left channel: the master's, where the chord sounds throughout. */
constexpr int kMusic = 0;

/** ALSA's own calls, but the first write to each playback stream opened once armed is taken two
    seconds late: a server that opens a stream at once and asks for it that much later, having
    played it, empty, meanwhile (its count of the stream runs ahead of what was written). */
class LateFirstWrite : public zem::coreaudio::AlsaPcmDriver::Io
{
public:
    int open(void** pcm, const std::string& name, bool capture, bool nonBlocking) override
    {
        const int result = Io::open(pcm, name, capture, nonBlocking);
        if (result == 0 && !capture && !nonBlocking && armed.load()) {
            std::lock_guard<std::mutex> lock(mutex);
            auto free = std::find(late.begin(), late.end(), nullptr);
            if (free != late.end())
                *free = *pcm;
        }
        return result;
    }
    long writei(void* pcm, const void* buffer, unsigned long frames) override
    {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = std::find(late.begin(), late.end(), pcm);
            if (it != late.end()) {
                *it = nullptr;
                first = true;
            }
        }
        if (first)
            std::this_thread::sleep_for(std::chrono::seconds(2));
        return Io::writei(pcm, buffer, frames);
    }
    int close(void* pcm) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::replace(late.begin(), late.end(), pcm, static_cast<void*>(nullptr));
        }
        return Io::close(pcm);
    }
    std::atomic<bool> armed {false};

private:
    std::mutex mutex;
    std::array<void*, 8> late {}; // kept without allocating: the I/O threads' writes consult them
};

class SoundServerDecksTest : public ::testing::Test, protected devicetest::HostBackEnds
{
protected:
    ~SoundServerDecksTest() override
    {
        LogCapture quiet;
        if (host)
            host->stopCurrentAudioDevice();
        host.reset();
        client.reset();
        engine.reset();
    }

    /** Starts the test's server and routes ALSA to it; false (skipped) where it cannot run. */
    bool startServer()
    {
        const QString why = server.start();
        if (!why.isEmpty()) {
            skipped = why.toStdString();
            return false;
        }
        // ALSA reads its configuration once a process: now with the server's routing.
        zem::coreaudio::AlsaPcmDriver::Io().reloadConfiguration();
        return true;
    }

    /** The full set playing, with the chord on deck 4, through the host on this machine's devices;
        with io, through the virtual output and ALSA's "default" PCM alone, making its calls. */
    void startProgram(std::unique_ptr<zem::coreaudio::AlsaPcmDriver::Io> io = nullptr)
    {
        LogCapture quiet;
        engine = std::make_unique<enginetest::ProductionEngine>(44100.0, devicetest::DecksClient::kLargestSlice);
        engine->startSet();
        engine->loadPad(Deck4, 122.0);
        if (io) {
            hal.addDevice(std::make_unique<zem::coreaudio::VirtualDriver>());
            hal.setDefaultDevices(0,
                                  hal.addDevice(std::make_unique<zem::coreaudio::AlsaPcmDriver>(
                                      zem::coreaudio::AlsaPcmDriver::kDefaultPcm, kServerOutput, std::move(io))));
        } else {
            zem::coreaudio::addSystemDevices(hal);
        }
        hal.setWatchInterval(std::chrono::milliseconds(100));
        hal.setDropoutReportGap(std::chrono::milliseconds(0));
        host = std::make_unique<zemHost>(devicetest::hostSettings(folder.path()), nullptr, &timers);
        client = std::make_unique<devicetest::DecksClient>(host.get(), *engine, false);
        host->init();
    }

    /** Ticks the host and the engine as the program's idle timer does until the condition holds. */
    bool tickUntil(const std::function<bool()>& condition)
    {
        return devicetest::tickUntil(*host, [&] {
            engine->idle();
            return condition();
        });
    }

    /** The device the client was called for since the last look; empty when none was. */
    std::string playingOn()
    {
        client->playedOn.store(nullptr);
        const long seen = client->calls.load();
        if (!tickUntil([&] { return client->calls.load() >= seen + 2; }))
            return std::string();
        zemAudioDevice* device = client->playedOn.load();
        return device ? device->name() : std::string();
    }

    StringListTranslator* bufferSizes() const
    {
        return dynamic_cast<StringListTranslator*>(
            host->stateMap()->getProperty("/Host/AudioDeviceBufferSizes")->translator());
    }

    /** Whether the last `ms` of the recording sound without a hole. */
    bool soundsUnbroken(double ms) const
    {
        const qint64 span = qint64(ms * 44100.0 / 1000.0) * 4;
        const qint64 now = server.recordedBytes();
        return now >= span && server.longestSoundBetween(now - span, now).ms >= 0.95 * ms;
    }

    /** Chooses the size as SETTINGS does and returns the longest silence the sink heard around
        it: from half a second of unbroken sound before the choice to half a second of it after a
        second of the new size (1e9 where it was not made). */
    double longestGapChangingTo(const char* size)
    {
        const int index = bufferSizes()->getQStringList().indexOf(QLatin1String(size));
        EXPECT_GE(index, 0) << "the server's device offers no " << size;
        if (index < 0)
            return 1e9;
        // Begun and ended in sound, so that a gap is inside, however long it lasts.
        EXPECT_TRUE(tickUntil([&] { return soundsUnbroken(500.0); })) << "the set did not sound before " << size;
        const qint64 from = server.recordedBytes() - qint64(0.5 * 44100.0) * 4;
        bufferSizes()->setCurrentIdx(index);
        const bool switched = tickUntil([&] {
            return !host->bufferSizeChangePending()
                && host->currentAudioDevice()->bufferSize() == QByteArray(size).toUInt();
        });
        EXPECT_TRUE(switched) << "no switch to " << size;
        EXPECT_EQ(playingOn(), kServerOutput);
        const qint64 at = server.recordedBytes();
        EXPECT_TRUE(tickUntil([&] { return server.recordedBytes() - at >= 44100 * 4 && soundsUnbroken(500.0); }))
            << "the set did not sound again at " << size;
        const soundserver::Holes holes = server.holesBetween(from, server.recordedBytes(), kMusic);
        return holes.lengthsMs.empty() ? 0.0 : *std::max_element(holes.lengthsMs.begin(), holes.lengthsMs.end());
    }

    /** Chooses each size in turn, each from the one before, and expects the sink to have heard no
        silence over 50 ms around any of the changes. A change over the bound is made once more (back
        and again) before it is judged, since a machine too busy to run the server or the decks in
        time makes holes of its own; a change that falls silent while the server starts the new
        stream does so at every try. */
    void changeSizesHearingNoGapOverFiftyMilliseconds(std::initializer_list<const char*> sizes)
    {
        QByteArray previous = bufferSizes()->string().toLatin1();
        for (const char* size : sizes) {
            SCOPED_TRACE(size);
            double longest = longestGapChangingTo(size);
            std::printf("buffer size %s: longest gap %.1f ms\n", size, longest);
            for (int again = 0; again < 2 && longest > 50.0; ++again) {
                longestGapChangingTo(previous.constData());
                longest = longestGapChangingTo(size);
                std::printf("buffer size %s again: longest gap %.1f ms\n", size, longest);
            }
            EXPECT_LE(longest, 50.0);
            previous = size;
        }
    }

    std::string skipped;
    soundserver::SoundServer server;
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-server-decks-XXXXXX"};
    devicetest::ManualTimerSource timers;
    std::unique_ptr<enginetest::ProductionEngine> engine;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<devicetest::DecksClient> client;
};

TEST_F(SoundServerDecksTest, BufferSizesChosenWhileFourDecksPlayLeaveNoGapOverFiftyMillisecondsInTheRecording)
{
    if (!startServer())
        GTEST_SKIP() << skipped;
    startProgram();
    ASSERT_TRUE(server.startRecording());
    ASSERT_EQ(playingOn(), kServerOutput);
    // The set sounds without a quiet moment of its own: a second of it unbroken before the first change.
    ASSERT_TRUE(tickUntil([&] { return soundsUnbroken(1000.0); }))
        << "the sink never heard a second of the set without a hole; " << server.log().toStdString();
    // Larger and smaller, each from the one before: the new size's stream opens beside the playing
    // one and takes over once the server plays it, so the decks play on.
    changeSizesHearingNoGapOverFiftyMilliseconds({"1024", "256", "2048", "512"});
}

TEST_F(SoundServerDecksTest, BufferSizesChosenWhileTheServerTakesEachNewStreamsFirstWriteLateLeaveNoGapEither)
{
    if (!startServer())
        GTEST_SKIP() << skipped;
    auto io = std::make_unique<LateFirstWrite>();
    LateFirstWrite& late = *io;
    startProgram(std::move(io));
    ASSERT_TRUE(server.startRecording());
    ASSERT_EQ(playingOn(), kServerOutput);
    ASSERT_TRUE(tickUntil([&] { return soundsUnbroken(1000.0); }))
        << "the sink never heard a second of the set without a hole; " << server.log().toStdString();
    // The new stream's delay then reads nothing: what it holds is not what its delay says.
    late.armed.store(true);
    changeSizesHearingNoGapOverFiftyMilliseconds({"2048", "512"});
}

} // namespace SoundServerDecksTest_cpp

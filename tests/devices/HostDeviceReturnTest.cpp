// The host over the real hardware layer: the virtual output and an ALSA "null" PCM with a
// scripted seam standing in for a sound server's PCM. An output plays without opening the
// device's input; an input is opened once it is chosen. A server's output that was not
// there at start, or went away and came back, is listed in SETTINGS and played on again.
#include "devices/combined/zemCombinedDevice.h"
#include "devices/host/zemHost.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/model/zemAudioDevice.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/HostBackEnds.h"
#include "tests/devices/support/HostTestClient.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/devices/support/ScriptedAlsaIo.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace HostDeviceReturnTest_cpp {

using zem::coreaudio::AudioObjectID;

// Shared setup for the tests below: SetUp builds the hardware layer, addServer puts the scripted
// PCM into it, and startHost brings the host up on top. That order matters, because the host picks
// its output during init from the devices and defaults that exist by then.
class HostDeviceReturnTest : public ::testing::Test, protected devicetest::HostBackEnds
{
protected:
    // The host goes first because its audio callbacks reach into the client. Left to the members'
    // reverse declaration order, the client would be destroyed while the host could still be
    // calling it. After a skipped SetUp both pointers are null and the resets do nothing.
    ~HostDeviceReturnTest() override
    {
        LogCapture quiet;
        host.reset();
        client.reset();
    }

    void SetUp() override
    {
        if (zem::coreaudio::AlsaPcmDriver("null", "probe").outputChannels() == 0)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
        virtualOutput = hal.addDevice(std::make_unique<zem::coreaudio::VirtualDriver>());
        hal.setWatchInterval(std::chrono::milliseconds(10));
    }

    /** The server's PCM, answering from the start or not yet. */
    AudioObjectID addServer(bool present)
    {
        // The driver takes ownership of the seam, so the plain pointer is kept before the move. It
        // is valid for as long as the hardware layer keeps that driver.
        auto scripted = std::make_unique<devicetest::ScriptedAlsaIo>();
        io = scripted.get();
        io->priorityAnswer.store(0);
        io->absent.store(!present);
        server = hal.addDevice(
            std::make_unique<zem::coreaudio::AlsaPcmDriver>("null", "Sound Server", std::move(scripted)), present);
        if (present) {
            hal.setDefaultDevices(0, server);
        } else {
            // With the server not answering yet, the virtual output is the default and the server
            // is merely preferred. That preference is what lets the default move to the server
            // once it answers.
            hal.setDefaultDevices(0, virtualOutput);
            hal.setPreferredOutput(server);
        }
        return server;
    }

    void startHost()
    {
        LogCapture quiet;
        host = std::make_unique<zemHost>(devicetest::hostSettings(folder.path()), nullptr, &timers);
        // The client and its callback are in place before init, since playback can begin there and
        // the first calls must already find them.
        client = std::make_unique<devicetest::HostTestClient>(host.get());
        client->recordSlices = false;
        client->onAudio = [this](int, zemAudioDevice* device, int) { playedOn.store(device); };
        host->init();
    }

    // Looks up a property such as "/Host/AudioDevices". The cast gives null if the property has
    // another kind of translator, and callers use the result unchecked, so pass just the names of
    // string lists.
    StringListTranslator* list(const char* name) const
    {
        return dynamic_cast<StringListTranslator*>(
            host->stateMap()->getProperty((std::string("/Host/") + name).c_str())->translator());
    }

    /** The name of the device the client was last called for, once it was called anew; empty when
        it was not called within a generous while. */
    std::string playingOn()
    {
        // Clearing the device first means an answer left over from an earlier output can't be
        // returned.
        playedOn.store(nullptr);
        const int seen = client->calls.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits for two further calls, not one: with 40 calls seen, the loop ends at 42. The first
        // may have been under way when the device was cleared, or be counted before its callback
        // has stored anything; by the second, a fresh device has been stored. Nothing here drives
        // the audio, so the calls must come from another thread.
        while (client->calls.load() < seen + 2) {
            if (std::chrono::steady_clock::now() > until)
                return std::string();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        zemAudioDevice* device = playedOn.load();
        return device ? device->name() : std::string();
    }

    bool tickUntil(const std::function<bool()>& condition) { return devicetest::tickUntil(*host, condition); }

    // The folder and the timers are declared ahead of the host, which uses both, so they also
    // outlive it.
    QTemporaryDir folder {QDir::tempPath() + "/zorvane-return-XXXXXX"};
    devicetest::ManualTimerSource timers;
    AudioObjectID virtualOutput = 0;
    AudioObjectID server = 0;
    devicetest::ScriptedAlsaIo* io = nullptr;
    // Written from the audio callback and read by the polling test thread, hence atomic.
    std::atomic<zemAudioDevice*> playedOn {nullptr};
    std::unique_ptr<zemHost> host;
    std::unique_ptr<devicetest::HostTestClient> client;
};

TEST_F(HostDeviceReturnTest, AnOutputPlaysWithoutTheDevicesInputUntilTheInputIsChosen)
{
    addServer(true);
    startHost();
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    EXPECT_EQ(playingOn(), "Sound Server");
    EXPECT_GE(io->streamOpens.load(), 1);
    EXPECT_EQ(io->captureOpens.load(), 0) << "a desktop would show its microphone in use";

    // The same with the output chosen by name.
    LogCapture quiet;
    // Entries are found by name because their positions shift as devices come and go.
    list("AudioDevices")->setCurrentIdx(list("AudioDevices")->getQStringList().indexOf("Virtual Output"));
    EXPECT_EQ(playingOn(), "Virtual Output");
    list("AudioDevices")->setCurrentIdx(list("AudioDevices")->getQStringList().indexOf("Sound Server"));
    EXPECT_EQ(playingOn(), "Sound Server");
    EXPECT_EQ(io->captureOpens.load(), 0);

    // An input chosen as well (the device's own): both directions run.
    zemDevice* input = nullptr;
    // Keeps the matching input, or stays null when the null PCM offers no capture, in which case
    // the rest of the test is skipped.
    for (const zem::refptr<zemDevice>& device : host->deviceManager()->devices(zemDevice::kAudioIn))
        input = device->name() == "Sound Server" ? device.get() : input;
    if (!input)
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for capture here";
    zemCombinedDevice* running = host->currentAudioDevice();
    // The running device is stopped while the input is added and then started again, so that the
    // start opens both directions together.
    running->stop();
    ASSERT_TRUE(host->deviceManager()->addDevice(input, false));
    ASSERT_TRUE(running->start());
    EXPECT_EQ(playingOn(), "Sound Server");
    EXPECT_EQ(io->captureOpens.load(), 1);
}

// The first field becomes the suffix of the test's name, so it may hold letters, digits and
// underscores but no spaces; the second is handed to addServer.
struct ReturnCase
{
    const char* what;
    bool presentAtStart;
};

class HostServerReturnTest : public HostDeviceReturnTest, public ::testing::WithParamInterface<ReturnCase>
{};

INSTANTIATE_TEST_SUITE_P(Cases, HostServerReturnTest,
                         ::testing::Values(ReturnCase {"LostWhilePlaying", true},
                                           ReturnCase {"StartedAfterTheProgram", false}),
                         [](const ::testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.what); });

// Both cases meet at the same state, with the server gone and the virtual output playing, and
// share the steps from there. The case that starts with the server present first has to lose it.
TEST_P(HostServerReturnTest, AnOutputThatAnswersIsListedAndPlayedOn)
{
    // The lists are compared whole, order included. The server comes before the virtual output
    // although it was added after it.
    const QStringList withServer {"Default Device", "Sound Server", "Virtual Output"};
    const QStringList withoutServer {"Default Device", "Virtual Output"};
    addServer(GetParam().presentAtStart);
    startHost();
    LogCapture log;
    if (GetParam().presentAtStart) {
        EXPECT_EQ(list("AudioDevices")->getQStringList(), withServer);
        EXPECT_EQ(playingOn(), "Sound Server");
        // Its server is killed.
        io->absent.store(true);
        // The server is marked absent before the running stream starts to fail, so an attempt to
        // reopen it after the error already finds it gone.
        io->failWith.store(-EIO);
        ASSERT_TRUE(tickUntil([&] { return list("AudioDevices")->getQStringList() == withoutServer; }));
    }
    EXPECT_EQ(list("AudioDevices")->getQStringList(), withoutServer);
    // The selection stays on the default entry throughout, so the change of output comes from the
    // default moving and not from a new choice in the list.
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    EXPECT_EQ(playingOn(), "Virtual Output");

    // The server answers.
    io->failWith.store(0);
    // The error is cleared before the server is back, so the first stream opened on it doesn't
    // fail at once.
    io->absent.store(false);
    ASSERT_TRUE(tickUntil([&] { return list("AudioDevices")->getQStringList() == withServer; }))
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    // The list can change before playback has moved, so the device is asked for repeatedly between
    // ticks.
    ASSERT_TRUE(tickUntil([&] { return playingOn() == "Sound Server"; })) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains("Audio device \"Sound Server\" answers again; the default output is \"Sound Server\""))
        << log.messages().join('\n').toStdString();
    // Neither the loss nor the return may open the input along the way.
    EXPECT_EQ(io->captureOpens.load(), 0);
}

} // namespace HostDeviceReturnTest_cpp

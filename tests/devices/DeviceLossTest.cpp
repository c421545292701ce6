// An audio device that goes away while the program runs. The manager hears it
// from the hardware, tells its observers only when the main thread asks, lets
// go of the device if it played on it (so nothing passes for running), drops it
// from its lists and says so in one line. End to end, the host over an ALSA
// "null" PCM that gets unplugged falls back to the virtual output, and the
// client's callbacks go on there.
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
#include "tests/devices/support/AudioTestSupport.h"
#include "tests/devices/support/DeviceWorld.h"
#include "tests/devices/support/HostTestClient.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/devices/support/PropertyWatch.h"
#include "tests/devices/support/ScriptedAlsaIo.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace DeviceLossTest_cpp {

using zem::coreaudio::AudioObjectID;

class EventRecorder : public zemDeviceListObserver
{
public:
    void notifyObserver(zemDeviceListObserverEventType event, zemObservable<zemDeviceListObserverEventType>*) override
    {
        events.push_back(int(event));
    }
    std::vector<int> events;
};

std::vector<std::string> names(const std::list<zem::refptr<zemDevice>>& devices)
{
    std::vector<std::string> out;
    for (const zem::refptr<zemDevice>& device : devices)
        out.push_back(device->name());
    return out;
}

struct LossCase
{
    const char* what;
    std::vector<std::string> outputs; // the first is the default and plays
    std::string lost;
    std::vector<int> events;
    bool stillPlays;
    std::vector<std::string> listedAfter;
    std::string lineAfter;
};

TEST(DeviceLossTest, TheManagerLetsGoOfADeviceThatWentAwayAndTellsTheMainThread)
{
    const std::vector<LossCase> cases = {
        {"the playing default",
         {"Speakers", "Studio"},
         "Speakers",
         {1, 3},
         false,
         {"Studio"},
         "Audio device \"Speakers\" went away; the default output is now \"Studio\""},
        {"an idle device",
         {"Speakers", "Studio"},
         "Studio",
         {1},
         true,
         {"Speakers"},
         "Audio device \"Studio\" went away; the default output is now \"Speakers\""},
        {"the only device",
         {"Speakers"},
         "Speakers",
         {1, 3},
         false,
         {},
         "Audio device \"Speakers\" went away; there is no output left to play on"},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.what);
        devicetest::DeviceWorld world;
        std::vector<AudioObjectID> ids;
        for (const std::string& name : c.outputs)
            ids.push_back(world.addAudio(name, 2));
        world.hal.setDefaultDevices(0, ids.front());
        AudioObjectID lost = 0;
        for (std::size_t i = 0; i < ids.size(); ++i)
            lost = c.outputs[i] == c.lost ? ids[i] : lost;

        devicetest::RecordingAudioCallback callback;
        LogCapture quiet;
        zem::refptr<zemDeviceManager> manager(new zemDeviceManager(&callback, &world.timers));
        EventRecorder recorder;
        manager->addObserver(&recorder);
        ASSERT_TRUE(manager->currentAudioDevice()->start());
        ASSERT_TRUE(world.hal.isRunning(ids.front()));

        quiet.clear();
        world.hal.loseDevice(lost);
        // Heard on the hardware's thread (here the caller's), told only on the main thread's turn.
        EXPECT_TRUE(recorder.events.empty());
        manager->deliverHardwareEvents();
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(names(manager->devices(zemDevice::kAudioOut)), c.listedAfter);
        zemDevice* fallback = manager->defaultDevice(zemDevice::kAudioOut);
        EXPECT_EQ(fallback ? fallback->name() : std::string(), c.listedAfter.empty() ? "" : c.listedAfter.front());
        EXPECT_EQ(world.hal.isRunning(ids.front()), c.stillPlays);
        EXPECT_EQ(quiet.count("went away"), 1) << quiet.messages().join('\n').toStdString();
        EXPECT_TRUE(quiet.contains(QString::fromStdString(c.lineAfter))) << quiet.messages().join('\n').toStdString();

        // Nothing more to pass on, nothing more to say.
        manager->deliverHardwareEvents();
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(quiet.count("went away"), 1);
        if (!c.stillPlays) {
            // It no longer passes for running, and what it held does not start.
            EXPECT_FALSE(manager->currentAudioDevice()->start());
        }
    }
}

// ---------------------------------------------------------------------------------------------

/** The host over the real hardware layer: the virtual output, and an ALSA "null" PCM as the default output. */
class HostFallbackTest : public ::testing::TestWithParam<const char*>, protected devicetest::HostBackEnds
{
protected:
    HostFallbackTest()
    {
        virtualOutput = hal.addDevice(std::make_unique<zem::coreaudio::VirtualDriver>());
        auto scripted = std::make_unique<devicetest::ScriptedAlsaIo>();
        io = scripted.get();
        io->priorityAnswer.store(0);
        auto driver = std::make_unique<zem::coreaudio::AlsaPcmDriver>("null", "USB Interface", std::move(scripted));
        if (driver->outputChannels() > 0) {
            usbOutput = hal.addDevice(std::move(driver));
            hal.setDefaultDevices(0, usbOutput);
        }
    }

    ~HostFallbackTest() override
    {
        LogCapture quiet;
        host.reset();
        client.reset();
    }

    void SetUp() override
    {
        if (!usbOutput)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    }

    void start(std::function<void(int, zemAudioDevice*, int)> onAudio)
    {
        LogCapture quiet;
        host = std::make_unique<zemHost>(devicetest::hostSettings(folder.path()), nullptr, &timers);
        client = std::make_unique<devicetest::HostTestClient>(host.get());
        client->recordSlices = false;
        client->onAudio = std::move(onAudio);
        host->init();
    }

    StringListTranslator* list(const char* name) const
    {
        return dynamic_cast<StringListTranslator*>(
            host->stateMap()->getProperty((std::string("/Host/") + name).c_str())->translator());
    }

    QTemporaryDir folder {QDir::tempPath() + "/zorvane-loss-XXXXXX"};
    devicetest::ManualTimerSource timers;
    AudioObjectID virtualOutput = 0;
    AudioObjectID usbOutput = 0;
    devicetest::ScriptedAlsaIo* io = nullptr;
    /** The device of the client's last audio call; written on the audio thread until the host goes. */
    std::atomic<zemAudioDevice*> playedOn {nullptr};
    std::unique_ptr<zemHost> host;
    std::unique_ptr<devicetest::HostTestClient> client;
};

// Chosen as the default output or by its name, the unplugged output gives way to the virtual one.
INSTANTIATE_TEST_SUITE_P(Choices, HostFallbackTest, ::testing::Values("Default Device", "USB Interface"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'D' ? "AsDefault" : "ByName");
                         });

TEST_P(HostFallbackTest, UnpluggingThePlayingOutputFallsBackToTheVirtualOutput)
{
    start([this](int, zemAudioDevice* device, int) { playedOn.store(device); });
    EXPECT_EQ(list("AudioDevices")->getQStringList(),
              (QStringList {"Default Device", "USB Interface", "Virtual Output"}));
    {
        LogCapture quiet;
        list("AudioDevices")->setCurrentIdx(list("AudioDevices")->getQStringList().indexOf(GetParam()));
        client->waitForCalls(client->calls.load() + 3);
    }
    EXPECT_EQ(list("AudioDevices")->string(), GetParam());
    EXPECT_EQ(playedOn.load()->name(), "USB Interface");

    // Heard after the manager, which listened first: its record is made by then.
    devicetest::PropertyWatch defaultMoved(zem::coreaudio::kAudioObjectSystemObject,
                                           zem::coreaudio::kAudioHardwarePropertyDefaultOutputDevice);
    LogCapture log;
    io->failWith.store(-ENODEV);
    ASSERT_TRUE(defaultMoved.waitFor(1));
    host->idle();

    EXPECT_EQ(list("AudioDevices")->getQStringList(), (QStringList {"Default Device", "Virtual Output"}));
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    const int seen = client->calls.load();
    client->waitForCalls(seen + 3);
    EXPECT_EQ(playedOn.load()->name(), "Virtual Output");

    EXPECT_EQ(log.count("went away"), 1) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.contains("Audio device \"USB Interface\" went away; the default output is now \"Virtual Output\""));
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains("FAILED") || message.contains("ERROR")) << message.toStdString();

    host->idle();
    EXPECT_EQ(log.count("went away"), 1);
}

} // namespace DeviceLossTest_cpp

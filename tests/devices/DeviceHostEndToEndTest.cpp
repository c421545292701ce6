// The host end to end over the virtual output, which clocks real cycles on its own
// thread: the client receives callbacks at the chosen rate and buffer size, a rate
// change reopens the device, long buffers arrive in slices, the audio path after
// the first cycles allocates nothing, and MIDI from the fake MIDI world reaches
// the client.
#include "devices/combined/zemCombinedDevice.h"
#include "devices/host/zemHost.h"
#include "devices/model/zemAudioDevice.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/devices/support/HostBackEnds.h"
#include "tests/devices/support/HostTestClient.h"
#include "tests/devices/support/ManualTimerSource.h"
#include "tests/devices/support/MidiTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace DeviceHostEndToEndTest_cpp {

using devicetest::HostTestClient;

class DeviceHostEndToEndTest : public ::testing::Test, protected devicetest::HostBackEnds
{
protected:
    DeviceHostEndToEndTest()
    {
        const auto output = hal.addDevice(std::make_unique<zem::coreaudio::VirtualDriver>());
        hal.setDefaultDevices(0, output);
        keys = midi.addSource(midi.addEntity(midi.addUnit("Keys"), "Keys"), "Keys");
    }

    ~DeviceHostEndToEndTest() override
    {
        LogCapture quiet;
        host.reset();
        client.reset();
    }

    /** onAudio, when given, is set before any device runs. */
    void start(std::function<void(int, zemAudioDevice*, int)> onAudio = nullptr)
    {
        LogCapture quiet;
        host = std::make_unique<zemHost>(
            std::map<std::string, std::string> {{"UserDataDir", folder.path().toStdString()},
                                                {"KnownDeviceList", "vfs:/Devices/KnownDevices.xml"}},
            nullptr, &timers);
        client = std::make_unique<HostTestClient>(host.get());
        client->recordSlices = false;
        client->onAudio = std::move(onAudio);
        host->init();
    }

    StringListTranslator* list(const char* name) const
    {
        return dynamic_cast<StringListTranslator*>(
            host->stateMap()->getProperty((std::string("/Host/") + name).c_str())->translator());
    }

    void select(const char* name, const QString& entry)
    {
        const int index = list(name)->getQStringList().indexOf(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        list(name)->setCurrentIdx(index);
    }

    QTemporaryDir folder {QDir::tempPath() + "/zorvane-host-e2e-XXXXXX"};
    devicetest::ManualTimerSource timers;
    zem::midi::EndpointRef keys = 0;
    std::unique_ptr<zemHost> host;
    std::unique_ptr<HostTestClient> client;
};

TEST_F(DeviceHostEndToEndTest, TheClientHearsTheVirtualOutputAtTheChosenRateAndSize)
{
    start();
    // The shipped known-device list names the virtual output.
    EXPECT_EQ(list("AudioDevices")->getQStringList(), (QStringList {"Default Device", "Virtual Output"}));
    EXPECT_EQ(list("AudioDevices")->string(), "Default Device");
    client->waitForCalls(3);
    EXPECT_EQ(client->lastFrames.load(), int(host->currentAudioDevice()->bufferSize()));

    select("AudioDeviceBufferSizes", "256");
    int seen = client->calls.load();
    client->waitForCalls(seen + 3);
    EXPECT_EQ(client->lastFrames.load(), 256);

    // A rate change stops the device, sets the rate and starts it again.
    ASSERT_EQ(host->currentAudioDevice()->sampleRate(), 44100u);
    select("AudioDeviceSampleRates", "96000");
    EXPECT_EQ(host->currentAudioDevice()->sampleRate(), 96000u);
    EXPECT_EQ(list("AudioDeviceSampleRates")->string(), "96000");
    seen = client->calls.load();
    client->waitForCalls(seen + 3);
    EXPECT_EQ(client->lastFrames.load(), 256);

    // Buffers longer than 1024 frames arrive in slices.
    select("AudioDeviceBufferSizes", "2048");
    seen = client->calls.load();
    client->waitForCalls(seen + 4);
    EXPECT_EQ(client->lastFrames.load(), 1024);
}

TEST_F(DeviceHostEndToEndTest, TheAudioPathAfterTheFirstCyclesAllocatesNothing)
{
    std::atomic<bool> measured {false};
    std::atomic<bool> clean {false};
    std::atomic<int> armedAt {-100};
    // Counts everything the audio thread does from the end of one call to the end of the call six
    // later: the driver's loop, the device's procedure, the host's slicing and the client.
    start([&](int n, zemAudioDevice*, int) {
        const int from = armedAt.load();
        if (n == from)
            AllocationCounter::arm();
        if (n == from + 6) {
            clean.store(AllocationCounter::disarm().none());
            measured.store(true);
        }
    });
    select("AudioDeviceBufferSizes", "2048"); // two slices per cycle
    const int from = client->calls.load() + 4;
    armedAt.store(from);
    client->waitForCalls(from + 7);
    host->stopCurrentAudioDevice();
    ASSERT_TRUE(measured.load());
    EXPECT_TRUE(clean.load());
}

TEST_F(DeviceHostEndToEndTest, MidiFromTheBackEndReachesTheClient)
{
    start();
    ASSERT_EQ(list("MidiInDevices")->getQStringList(), QStringList {"Midi::In::Keys"});
    const devicetest::PacketListBuffer packets({{0, {0x90, 60, 100}}, {0, {0xB0, 7, 64, 0x80, 60, 0}}});
    midi.receive(keys, packets.list());
    client->waitForMidi(3);
    EXPECT_EQ(client->receivedMidi(),
              (std::vector<std::vector<unsigned char>> {{0x90, 60, 100}, {0xB0, 7, 64}, {0x80, 60, 0}}));
}

} // namespace DeviceHostEndToEndTest_cpp

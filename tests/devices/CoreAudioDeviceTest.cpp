// The audio device against the fake hardware: supported lists, channel layout,
// the I/O cycle's (de)interleaving and bounds, rate and size changes, and the
// allocation-free cycle.
#include "devices/coreaudio/CoreAudioDevice.h"
#include "devices/coreaudio/CoreAudioInDevice.h"
#include "devices/coreaudio/CoreAudioOutDevice.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/FakeHalBackEnd.h"
#include "tests/common/AllocationCounter.h"
#include "tests/devices/support/AudioTestSupport.h"

#include <boost/any.hpp>
#include <gtest/gtest.h>

#include <cstring>

namespace CoreAudioDeviceTest_cpp {

using namespace zem::coreaudio;
using devicetest::RecordingAudioCallback;

// Copies the values byte for byte, so T must be trivially copyable. An empty list gives an empty
// buffer and skips memcpy, whose source could then be null.
template <typename T>
std::vector<char> bytesOf(const std::vector<T>& values)
{
    std::vector<char> bytes(values.size() * sizeof(T));
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Builds a stream configuration with one buffer per entry, each with that many channels.
// AudioBufferList declares a single buffer at its end, so the size for several has to be computed
// before the bytes are used as a list.
std::vector<char> bufferListBytes(const std::vector<UInt32>& channels)
{
    std::vector<char> bytes(audioBufferListSize(UInt32(channels.size())), 0);
    auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
    list->mNumberBuffers = UInt32(channels.size());
    // The byte size stands for 512 frames of 4-byte samples, so 2 channels give 4096. The data
    // pointer stays null because a configuration describes only the layout.
    for (size_t b = 0; b < channels.size(); ++b)
        list->mBuffers[b] = AudioBuffer {channels[b], channels[b] * 512 * 4, nullptr};
    return bytes;
}

// The devices are locals of the tests, so they are gone before the callback and the fake hardware
// they point to are destroyed.
class CoreAudioDeviceTest : public ::testing::Test
{
protected:
    FakeHalBackEnd hal;
    ScopedBackEnd use {&hal};
    RecordingAudioCallback callback;
};

struct RateCase
{
    std::vector<AudioValueRange> ranges;
    std::list<unsigned int> expected;
};

TEST_F(CoreAudioDeviceTest, supportedRatesComeFromTheRanges)
{
    // From 44100 to 48000 no default rate lies strictly inside, so only the ends remain. In the
    // last case 44100 is both the cut upper end and a default rate inside, and must still be
    // listed once.
    const RateCase cases[] = {
        {{{8000, 192000}}, {8000, 11025, 22050, 44100, 48000, 96000, 128000, 192000}},
        {{{44100, 48000}}, {44100, 48000}},
        {{{44100, 44100}, {48000, 48000}}, {44100, 48000}},
        // Ends are truncated; default rates strictly inside are added unchanged.
        {{{8000.9, 44100.5}}, {8000, 11025, 22050, 44100}},
    };
    const AudioObjectID id = hal.addFakeDevice(FakeDevice {});
    for (const RateCase& c : cases) {
        hal.setProperty(id, kAudioDevicePropertyAvailableNominalSampleRates, bytesOf(c.ranges));
        // A new device for each case, built after the property is set, so no rates carry over from
        // the case before.
        zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, nullptr));
        EXPECT_EQ(device->supportedSampleRates(), c.expected) << c.ranges.front().mMinimum;
    }
}

TEST_F(CoreAudioDeviceTest, bufferSizesArePowersOfTwoInsideTheRange)
{
    // The sizes run from 32 to 8192 and the range's ends count as inside. So 14 to 4096 does not
    // offer 16, 8 to 16 offers nothing, and 1 to 100000 stops at 8192.
    const std::pair<AudioValueRange, std::list<unsigned int>> cases[] = {
        {{14, 4096}, {32, 64, 128, 256, 512, 1024, 2048, 4096}},
        {{64, 512}, {64, 128, 256, 512}},
        {{8, 16}, {}},
        {{1, 100000}, {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192}},
    };
    for (const auto& c : cases) {
        FakeDevice hardware;
        hardware.frameSizes = c.first;
        const AudioObjectID id = hal.addFakeDevice(hardware);
        zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, nullptr));
        EXPECT_EQ(device->supportedBufferSizes(), c.second) << c.first.mMinimum << "-" << c.first.mMaximum;
    }
}

TEST_F(CoreAudioDeviceTest, malformedFrameSizeRangeLeavesNoSizesAndRefusesEverySize)
{
    const AudioObjectID id = hal.addFakeDevice(FakeDevice {});
    // A range is two doubles, 16 bytes, so these 8 bytes cannot fill one.
    hal.setProperty(id, kAudioDevicePropertyBufferFrameSizeRange, std::vector<char>(8, 1));
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, nullptr));
    EXPECT_TRUE(device->supportedBufferSizes().empty());
    EXPECT_FALSE(device->setBufferSize(512));
    // The size is turned down before anything is written to the hardware.
    EXPECT_EQ(hal.writeCount(id, kAudioDevicePropertyBufferFrameSize), 0);
}

TEST_F(CoreAudioDeviceTest, readsNameRatesSizesAndFlatChannelCounts)
{
    FakeDevice hardware;
    hardware.name = "Stage Interface";
    const AudioObjectID id = hal.addFakeDevice(hardware);
    hal.setProperty(id, kAudioDevicePropertyStreamConfiguration, bufferListBytes({2, 4}));
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, nullptr));
    EXPECT_EQ(device->name(), "Stage Interface");
    EXPECT_EQ(device->internalName(), "Stage Interface");
    EXPECT_EQ(device->sampleRate(), 44100u);
    EXPECT_EQ(device->bufferSize(), 512u);
    // The fake answers the same configuration in both scopes here: two buffers of 2 and 4 channels.
    EXPECT_EQ(device->numberOfInputChannels(), 6);
    EXPECT_EQ(device->numberOfOutputChannels(), 6);

    // A name of just the terminator is a successful read of an empty text. Initializing again must
    // take it over and not keep "Stage Interface".
    hal.setProperty(id, kAudioDevicePropertyDeviceName, std::vector<char> {'\0'});
    device->initialize();
    EXPECT_EQ(device->name(), "");
}

TEST_F(CoreAudioDeviceTest, facesShareOneDeviceAndAnswerTheirDirection)
{
    FakeDevice hardware;
    hardware.inputChannels = 4;
    hardware.outputChannels = 2;
    const AudioObjectID other = hal.addFakeDevice(hardware);
    const AudioObjectID id = hal.addFakeDevice(hardware);
    // The input default comes first, then the output default. The device under test is the default
    // for output only, so its two faces must answer differently.
    hal.setDefaultDevices(other, id);
    auto* shared = new CoreAudioDevice(id, nullptr);
    zem::refptr<CoreAudioInDevice> in(new CoreAudioInDevice(shared));
    zem::refptr<CoreAudioOutDevice> out(new CoreAudioOutDevice(shared));
    EXPECT_EQ(in->deviceType(), zemDevice::kAudioIn);
    EXPECT_EQ(out->deviceType(), zemDevice::kAudioOut);
    EXPECT_EQ(in->numberOfChannels(), 4);
    EXPECT_EQ(out->numberOfChannels(), 2);
    EXPECT_FALSE(in->isDefaultDevice());
    EXPECT_TRUE(out->isDefaultDevice());
    // any_cast throws unless the value is stored as exactly std::string, so this checks the type
    // as well as the text.
    EXPECT_EQ(boost::any_cast<std::string>(in->deviceInfo("SUBSYSTEM")), "CoreAudio");
    EXPECT_EQ(in->device(), out->device());
}

TEST_F(CoreAudioDeviceTest, startNeedsACallbackAndADevice)
{
    const AudioObjectID id = hal.addFakeDevice(FakeDevice {});
    zem::refptr<CoreAudioDevice> noCallback(new CoreAudioDevice(id, nullptr));
    EXPECT_FALSE(noCallback->start());
    EXPECT_FALSE(hal.isRunning(id));
    // The callback is present here, so the missing device, id 0, is the only reason for the
    // refusal.
    zem::refptr<CoreAudioDevice> noDevice(new CoreAudioDevice(0, &callback));
    EXPECT_FALSE(noDevice->start());
}

// The recording callback fills output channel 0 with 100 plus the frame number and channel 1 with
// 200 plus it. Interleaving puts channel c of frame f at 2 * f + c, so the last frame, 511, holds
// 611 at index 1022 and 711 at 1023.
TEST_F(CoreAudioDeviceTest, cycleDeinterleavesInputsAndInterleavesOutputs)
{
    FakeDevice hardware;
    hardware.inputChannels = 2;
    hardware.outputChannels = 2;
    const AudioObjectID id = hal.addFakeDevice(hardware);
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    ASSERT_TRUE(device->start());
    // 512 frames of 2 interleaved channels: the buffer carries 4096 bytes.
    const std::vector<float> out = hal.runCycle(id, 512, {1.0f, -1.0f});
    ASSERT_EQ(callback.calls.load(), 1);
    EXPECT_EQ(callback.lastFrames.load(), 512);
    EXPECT_EQ(callback.lastIn, 2);
    EXPECT_EQ(callback.lastOut, 2);
    EXPECT_EQ(callback.lastDevice, device.get());
    ASSERT_EQ(callback.inputs.size(), 2u);
    EXPECT_EQ(callback.inputs[0], std::vector<float>(512, 1.0f));
    EXPECT_EQ(callback.inputs[1], std::vector<float>(512, -1.0f));
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_EQ(out[1], 200.0f);
    EXPECT_EQ(out[2 * 511], 611.0f);
    EXPECT_EQ(out[2 * 511 + 1], 711.0f);
}

TEST_F(CoreAudioDeviceTest, outputOnlyDeviceGetsNoInputsAndInputOnlyDeviceNoCalls)
{
    // The default fake device has outputs and no inputs.
    const AudioObjectID outputOnly = hal.addFakeDevice(FakeDevice {});
    FakeDevice inSpec;
    inSpec.inputChannels = 2;
    inSpec.outputChannels = 0;
    const AudioObjectID inputOnly = hal.addFakeDevice(inSpec);

    zem::refptr<CoreAudioDevice> out(new CoreAudioDevice(outputOnly, &callback));
    ASSERT_TRUE(out->start());
    hal.runCycle(outputOnly, 256);
    EXPECT_EQ(callback.lastIn, 0);
    EXPECT_TRUE(callback.inputsWereNull);

    // A callback of its own, so that the calls of the output device do not count here.
    RecordingAudioCallback other;
    zem::refptr<CoreAudioDevice> in(new CoreAudioDevice(inputOnly, &other));
    ASSERT_TRUE(in->start());
    hal.runCycle(inputOnly, 256, {0.5f});
    // The device starts and its cycle runs, but without outputs the client is not called.
    EXPECT_EQ(other.calls.load(), 0);
}

TEST_F(CoreAudioDeviceTest, channelRangeSelectsTheOutputsHandedOver)
{
    FakeDevice hardware;
    hardware.outputChannels = 4;
    const AudioObjectID id = hal.addFakeDevice(hardware);
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    // The end is exclusive: 2 to 4 means channels 2 and 3. The client sees them as its channels 0
    // and 1, so its 100 lands at index 2 and its 200 at index 3.
    device->setOutputChannelRange(2, 4);
    ASSERT_TRUE(device->start());
    const std::vector<float> out = hal.runCycle(id, 64);
    EXPECT_EQ(callback.lastOut, 2);
    // Channels outside the range stay as the hardware left them (zero).
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 100.0f);
    EXPECT_EQ(out[3], 200.0f);
}

// The buffers are made for the device's 512 frames. A cycle of 2048 would overrun them, so the
// client is left out and all 2048 * 2 = 4096 samples are zero.
TEST_F(CoreAudioDeviceTest, cycleLongerThanTheBuffersIsSilentAndSkipsTheClient)
{
    const AudioObjectID id = hal.addFakeDevice(FakeDevice {});
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    ASSERT_TRUE(device->start());
    hal.runCycle(id, 512);
    // A cycle of normal length reaches the client first, so the missing call below is due to the
    // length alone.
    ASSERT_EQ(callback.calls.load(), 1);
    const std::vector<float> out = hal.runCycle(id, 2048);
    EXPECT_EQ(callback.calls.load(), 1);
    EXPECT_EQ(out, std::vector<float>(4096, 0.0f));
}

TEST_F(CoreAudioDeviceTest, withoutClientTheOutputsAreZeroed)
{
    const AudioObjectID id = hal.addFakeDevice(FakeDevice {});
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    ASSERT_TRUE(device->start());
    device->setCallback(nullptr);
    // Filled with 9 so that zeros afterwards prove the procedure wrote them. With zeros from the
    // start the test could not tell.
    std::vector<float> out(1024, 9.0f);
    ASSERT_TRUE(hal.runCycleInto(id, 512, nullptr, out.data()));
    EXPECT_EQ(out, std::vector<float>(1024, 0.0f));
}

TEST_F(CoreAudioDeviceTest, rateChangesAreCheckedWrittenAndReadBack)
{
    FakeDevice hardware;
    hardware.sampleRates = {{44100, 44100}, {48000, 48000}};
    const AudioObjectID id = hal.addFakeDevice(hardware);
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    ASSERT_TRUE(device->start());

    EXPECT_TRUE(device->setSampleRate(48000));
    EXPECT_EQ(device->sampleRate(), 48000u);
    // A single change is asked for but the total is 2, so it includes a write the device makes by
    // itself. The refused rate below must leave this total as it is.
    EXPECT_EQ(hal.writeCount(id, kAudioDevicePropertyNominalSampleRate), 2);
    EXPECT_TRUE(hal.isRunning(id)) << "a running device restarts";

    // Not in the list: nothing written, but the device still restarts.
    EXPECT_FALSE(device->setSampleRate(96000));
    EXPECT_EQ(hal.writeCount(id, kAudioDevicePropertyNominalSampleRate), 2);
    EXPECT_TRUE(hal.isRunning(id));
    // One cycle gives exactly one call, so the restarts have left no older procedure that still
    // calls the client.
    hal.runCycle(id, 512);
    EXPECT_EQ(callback.calls.load(), 1);

    // Refused by the hardware: false, and the rate is what the device reports.
    hal.refuseWrites(kAudioDevicePropertyNominalSampleRate);
    EXPECT_FALSE(device->setSampleRate(44100));
    EXPECT_EQ(device->sampleRate(), 48000u);
}

TEST_F(CoreAudioDeviceTest, bufferSizeChangeRestartsWithBuffersOfTheNewSize)
{
    const AudioObjectID id = hal.addFakeDevice(FakeDevice {});
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    ASSERT_TRUE(device->start());
    hal.runCycle(id, 512);
    ASSERT_TRUE(device->setBufferSize(1024));
    EXPECT_EQ(device->bufferSize(), 1024u);
    // With buffers still made for 512 frames this cycle would be too long and would skip the
    // client, so the second call shows that they have grown.
    hal.runCycle(id, 1024);
    EXPECT_EQ(callback.calls.load(), 2);
    EXPECT_EQ(callback.lastFrames.load(), 1024);
    // 1000 lies between two offered sizes, 512 and 1024, and is refused, not rounded.
    EXPECT_FALSE(device->setBufferSize(1000));
}

TEST_F(CoreAudioDeviceTest, secondStartTakesOverAndTheFirstProcedureRetires)
{
    const AudioObjectID id = hal.addFakeDevice(FakeDevice {});
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(device->start());
    hal.runCycle(id, 256); // the first procedure stops itself here; only the current one calls
    // Two procedures are registered during the first cycle. If both called the client, the count
    // would already be 2.
    EXPECT_EQ(callback.calls.load(), 1);
    hal.runCycle(id, 256);
    EXPECT_EQ(callback.calls.load(), 2);
    device->stop();
    // One stop is enough after two starts.
    EXPECT_FALSE(hal.isRunning(id));
}

TEST_F(CoreAudioDeviceTest, streamConfigurationChangeRereadsAndRestarts)
{
    FakeDevice hardware;
    hardware.outputChannels = 4;
    const AudioObjectID id = hal.addFakeDevice(hardware);
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    // Narrows the output to two channels, so that a return to all four can be seen. The reread
    // after the notification drops this selection, and the client is then handed 4 outputs.
    device->setOutputChannelRange(0, 2);
    ASSERT_TRUE(device->start());
    hal.notify(id, kAudioDevicePropertyStreamConfiguration);
    EXPECT_EQ(device->numberOfOutputChannels(), 4);
    EXPECT_TRUE(hal.isRunning(id));
    hal.runCycle(id, 128);
    EXPECT_EQ(callback.lastOut, 4);
}

TEST_F(CoreAudioDeviceTest, stopFromInsideTheCycleEndsTheCalls)
{
    const AudioObjectID id = hal.addFakeDevice(FakeDevice {});
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    // The stop comes from within the cycle it is meant to end, so it cannot wait for that cycle to
    // finish.
    callback.onCall = [&](int) { device->stop(); };
    ASSERT_TRUE(device->start());
    hal.runCycle(id, 256);
    hal.runCycle(id, 256);
    EXPECT_EQ(callback.calls.load(), 1);
    ASSERT_TRUE(device->start()) << "restarts after a stop from inside";
    // Cleared so that the callback does not stop the new run as well.
    callback.onCall = nullptr;
    hal.runCycle(id, 256);
    EXPECT_EQ(callback.calls.load(), 2);
}

TEST_F(CoreAudioDeviceTest, cycleAfterTheFirstAllocatesNothing)
{
    FakeDevice hardware;
    hardware.inputChannels = 2;
    hardware.outputChannels = 2;
    const AudioObjectID id = hal.addFakeDevice(hardware);
    // Recording would copy the inputs into vectors, and those allocations would be counted against
    // the device.
    callback.recordInputs = false;
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    ASSERT_TRUE(device->start());
    std::vector<float> in(1024, 0.25f), out(1024);
    // The first cycle stays outside the measurement, which covers only the ten after it.
    ASSERT_TRUE(hal.runCycleInto(id, 512, in.data(), out.data()));
    EXPECT_NO_ALLOCATION(for (int i = 0; i < 10; ++i) hal.runCycleInto(id, 512, in.data(), out.data()));
    // 1 + 10 calls: the measured cycles did reach the client. Skipped cycles would pass the
    // allocation check without showing anything.
    EXPECT_EQ(callback.calls.load(), 11);
}

} // namespace CoreAudioDeviceTest_cpp

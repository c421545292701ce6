// Aggregate devices of the hardware layer itself: the rates and sizes an aggregate
// accepts, how its rate reaches its sub-devices, and how frames cross between a
// sub-device and the clock when the two run at different paces.
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/FakeHalBackEnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zem::coreaudio {
// Tests aggregate devices through the property and I/O procedure calls, against a fake back end
// whose device cycles each test runs by hand. The fixture puts that back end in use and adds the
// sub-devices, which an aggregate then refers to as "fake:" plus their name. Two tests set and
// read properties; the last starts a procedure on an aggregate and feeds samples through its
// sub-devices. This comparison stands in the namespace of the hardware types because std::vector's
// own comparison finds it only by argument-dependent lookup.
bool operator==(const AudioValueRange& a, const AudioValueRange& b)
{
    return a.mMinimum == b.mMinimum && a.mMaximum == b.mMaximum;
}
} // namespace zem::coreaudio

namespace AggregateHardwareTest_cpp {

using namespace zem::coreaudio;

// Returns an empty vector when either call fails, so a comparison with expected values fails
// instead of reading garbage. A property that holds no elements gives the same result.
template <typename T>
std::vector<T> read(AudioObjectID object, AudioObjectPropertySelector selector)
{
    const AudioObjectPropertyAddress address {selector, kAudioObjectPropertyScopeGlobal,
                                              kAudioObjectPropertyElementMaster};
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size) != 0)
        return {};
    std::vector<T> values(size / sizeof(T));
    // The size is both input and output: it must state the room in the vector before the second
    // call. Two ranges of 16 bytes each make it 32.
    size = UInt32(values.size() * sizeof(T));
    if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, values.data()) != 0)
        return {};
    return values;
}

// The size sent is that of T, so callers name the type: a plain 48000 would be deduced as int and
// go out as four bytes instead of a Float64's eight.
template <typename T>
OSStatus write(AudioObjectID object, AudioObjectPropertySelector selector, T value)
{
    const AudioObjectPropertyAddress address {selector, kAudioObjectPropertyScopeGlobal,
                                              kAudioObjectPropertyElementMaster};
    return AudioObjectSetPropertyData(object, &address, 0, nullptr, sizeof value, &value);
}

// What two sub-devices accept, and what their aggregate must then report. The cases fill the
// fields by position, so their order matters.
struct RangesCase
{
    std::vector<AudioValueRange> rates1, rates2;
    AudioValueRange sizes1, sizes2;
    std::vector<AudioValueRange> rates;
    AudioValueRange sizes;
};

class AggregateHardwareTest : public ::testing::Test
{
protected:
    AudioObjectID addDevice(const std::string& name, UInt32 inputs, UInt32 outputs,
                            std::vector<AudioValueRange> rates = {{44100, 44100}, {48000, 48000}},
                            AudioValueRange sizes = {32, 4096})
    {
        FakeDevice hardware;
        hardware.name = name;
        hardware.inputChannels = inputs;
        hardware.outputChannels = outputs;
        hardware.sampleRates = std::move(rates);
        hardware.frameSizes = sizes;
        return hal.addFakeDevice(hardware);
    }

    /** Runs one I/O procedure on a device: the output gets the input plus one, channel by channel. */
    struct Passthrough
    {
        // Static, to fit the plain function pointer the hardware layer takes; the object arrives
        // through clientData.
        static OSStatus proc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                             AudioBufferList* out, const AudioTimeStamp*, void* clientData)
        {
            auto* self = static_cast<Passthrough*>(clientData);
            ++self->cycles;
            const float* source = in->mNumberBuffers ? static_cast<const float*>(in->mBuffers[0].mData) : nullptr;
            float* target = static_cast<float*>(out->mBuffers[0].mData);
            const UInt32 inChannels = in->mNumberBuffers ? in->mBuffers[0].mNumberChannels : 0;
            const UInt32 outChannels = out->mBuffers[0].mNumberChannels;
            // Samples are interleaved in one buffer: 6144 bytes of three channels are 512 frames.
            const UInt32 frames = out->mBuffers[0].mDataByteSize / outChannels / sizeof(float);
            // Adding one tells silence that went through the procedure (1) from output it never
            // wrote (0). Output channels without a matching input channel also get 1.
            for (UInt32 f = 0; f < frames; ++f)
                for (UInt32 c = 0; c < outChannels; ++c)
                    target[f * outChannels + c] = (source && c < inChannels ? source[f * inChannels + c] : 0) + 1;
            return 0;
        }
        int cycles = 0;
    };

    // Declared before the scope that points to it, so it is built first and destroyed last.
    FakeHalBackEnd hal;
    ScopedBackEnd use {&hal};
};

TEST_F(AggregateHardwareTest, acceptsWhatEverySubDeviceAccepts)
{
    // Expected values are the intersection. In the second case 8000-96000 meets 88200-192000 in
    // 88200-96000, and the sizes run from the larger minimum, 256, to the smaller maximum, 512.
    // The third has nothing in common: no rates, and a size range of zeros.
    const RangesCase cases[] = {
        {{{44100, 44100}, {48000, 48000}}, {{44100, 44100}}, {32, 4096}, {64, 1024}, {{44100, 44100}}, {64, 1024}},
        {{{8000, 96000}},
         {{44100, 44100}, {88200, 192000}},
         {32, 512},
         {256, 4096},
         {{44100, 44100}, {88200, 96000}},
         {256, 512}},
        {{{44100, 44100}}, {{48000, 48000}}, {32, 64}, {128, 256}, {}, {0, 0}},
    };
    // Keeps names and UIDs distinct, since the devices of earlier cases stay in the same back end.
    int n = 0;
    for (const RangesCase& c : cases) {
        const std::string one = "One" + std::to_string(n), two = "Two" + std::to_string(n);
        addDevice(one, 0, 2, c.rates1, c.sizes1);
        addDevice(two, 2, 0, c.rates2, c.sizes2);
        // The counter moves on here, so the failure messages below number the cases from 1.
        const AudioObjectID aggregate =
            hal.addFakeAggregate("Both", "agg:" + std::to_string(n++), {"fake:" + one, "fake:" + two}, "fake:" + one);
        EXPECT_EQ(read<AudioValueRange>(aggregate, kAudioDevicePropertyAvailableNominalSampleRates), c.rates) << n;
        const std::vector<AudioValueRange> sizes =
            read<AudioValueRange>(aggregate, kAudioDevicePropertyBufferFrameSizeRange);
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_TRUE(sizes[0] == c.sizes) << n;
    }
}

TEST_F(AggregateHardwareTest, itsRateAndSizeReachEverySubDeviceOrNone)
{
    const AudioObjectID out = addDevice("Out", 0, 2, {{44100, 44100}, {48000, 48000}});
    const AudioObjectID in = addDevice("In", 2, 0, {{8000, 96000}});
    const AudioObjectID aggregate = hal.addFakeAggregate("Both", "agg:both", {"fake:Out", "fake:In"}, "fake:Out");
    EXPECT_EQ(read<Float64>(aggregate, kAudioDevicePropertyNominalSampleRate), std::vector<Float64> {44100});

    EXPECT_EQ(write<Float64>(aggregate, kAudioDevicePropertyNominalSampleRate, 48000), 0);
    EXPECT_EQ(read<Float64>(out, kAudioDevicePropertyNominalSampleRate), std::vector<Float64> {48000});
    EXPECT_EQ(read<Float64>(in, kAudioDevicePropertyNominalSampleRate), std::vector<Float64> {48000});
    // Not a rate of the clock: refused, nothing changes.
    EXPECT_NE(write<Float64>(aggregate, kAudioDevicePropertyNominalSampleRate, 22050), 0);
    EXPECT_EQ(read<Float64>(in, kAudioDevicePropertyNominalSampleRate), std::vector<Float64> {48000});
    // One sub-device refuses: none takes it.
    hal.refuseWrites(in, kAudioDevicePropertyBufferFrameSize);
    EXPECT_NE(write<UInt32>(aggregate, kAudioDevicePropertyBufferFrameSize, 256), 0);
    // This sub-device comes first and its range includes 256, so the old 512 shows that the write
    // was not left half applied.
    EXPECT_EQ(read<UInt32>(out, kAudioDevicePropertyBufferFrameSize), std::vector<UInt32> {512});
    EXPECT_EQ(read<UInt32>(aggregate, kAudioDevicePropertyBufferFrameSize), std::vector<UInt32> {512});
    // A clock that is no sub-device is refused.
    const char stranger[] = "fake:Nobody";
    // The generic write sends one value of a fixed type; this property takes a string, passed here
    // with its terminating zero.
    const AudioObjectPropertyAddress clock {kAudioAggregateDevicePropertyMasterSubDevice,
                                            kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMaster};
    EXPECT_NE(AudioObjectSetPropertyData(aggregate, &clock, 0, nullptr, sizeof stranger, stranger), 0);
}

TEST_F(AggregateHardwareTest, framesCrossBetweenClocksWithBoundedDelay)
{
    // The aggregate has three output channels, two of this device and then one of the other, and a
    // single input channel.
    const AudioObjectID out = addDevice("Out", 0, 2);
    const AudioObjectID in = addDevice("In", 1, 1);
    const AudioObjectID aggregate = hal.addFakeAggregate("Both", "agg:both", {"fake:Out", "fake:In"}, "fake:Out");
    Passthrough pass;
    AudioDeviceIOProcID proc = nullptr;
    ASSERT_EQ(AudioDeviceCreateIOProcID(aggregate, Passthrough::proc, &pass, &proc), 0);
    ASSERT_EQ(AudioDeviceStart(aggregate, proc), 0);
    EXPECT_TRUE(hal.isRunning(aggregate));

    // Before the input's first cycle the clock hears silence; the input's share of the output
    // reaches it one cycle later.
    std::vector<float> clockOut = hal.runCycle(out, 512);
    // One cycle of the clock device runs the aggregate's procedure once.
    EXPECT_EQ(pass.cycles, 1);
    EXPECT_EQ(clockOut[0], 0.0f + 1);
    EXPECT_EQ(clockOut[1], 0.0f + 1);
    std::vector<float> inOut = hal.runCycle(in, 512, {5.0f});
    EXPECT_EQ(inOut[0], 1.0f); // output channel 3 of the aggregate: no input, plus one
    clockOut = hal.runCycle(out, 512);
    EXPECT_EQ(clockOut[0], 5.0f + 1); // aggregate input channel 0 is the input device's

    // The input runs far ahead (the clock stalled): once both run again, the clock drops the
    // backlog and hears the input at most two cycles late.
    for (int i = 0; i < 20; ++i)
        hal.runCycle(in, 512, {float(i)});
    for (int k = 0; k < 6; ++k) {
        hal.runCycle(in, 512, {float(100 + k)});
        clockOut = hal.runCycle(out, 512);
    }
    // Backlog values 0 to 19 would come out as 1 to 20, so this bound is met only by the newly fed
    // blocks, which end at 105.
    EXPECT_GE(clockOut[0], 103.0f);

    // The input stops feeding: silence, not stale frames.
    for (int i = 0; i < 4; ++i)
        clockOut = hal.runCycle(out, 512);
    EXPECT_EQ(clockOut[0], 0.0f + 1);

    EXPECT_EQ(AudioDeviceStop(aggregate, proc), 0);
    EXPECT_FALSE(hal.isRunning(aggregate));
    EXPECT_FALSE(hal.isRunning(out));
    // The procedure holds a pointer to the local object, so it is stopped and removed before that
    // goes out of scope.
    EXPECT_EQ(AudioDeviceDestroyIOProcID(aggregate, proc), 0);
}

} // namespace AggregateHardwareTest_cpp

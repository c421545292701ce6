// The combined device over the fake hardware: which member each choice of faces gives,
// audio through a private aggregate, start/stop/restart and rate and size changes
// while running, refusals reported as failures, and the allocation-free cycle.
#include "devices/combined/zemCombinedDevice.h"
#include "devices/coreaudio/CoreAudioAggregateDevice.h"
#include "devices/coreaudio/CoreAudioCombinedDevice.h"
#include "devices/coreaudio/CoreAudioEnumerator.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/FakeHalBackEnd.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/devices/support/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace CombinedDeviceTest_cpp {

using namespace zem::coreaudio;
using devicetest::RecordingAudioCallback;

// Combines faces of three fake devices and plays hardware cycles by hand, so that call counts,
// rates and samples can be checked exactly. The fixture registers the devices, looks faces up
// through the enumerator and hands them to the combined device, whose single member is a plain
// device or an aggregate; a cycle then carries input through that member to the recording callback
// and its output back to the test. The fake hardware is shared by all of these and has to be
// installed before any of them is used. The last test leaves the hardware out and checks the base
// class against a stub member.
class CombinedDeviceTest : public ::testing::Test
{
protected:
    CombinedDeviceTest()
    {
        deskOut = addDevice("Desk Out", 0, 2);
        mic = addDevice("Mic", 2, 0);
        duplex = addDevice("Duplex", 2, 2);
        // Only an output is made the default, so the default output can be told from the other
        // devices in the tests below.
        hal.setDefaultDevices(0, deskOut);
        enumerator = new CoreAudioEnumerator;
        // Lets tests compare the samples that reached the callback; the allocation test turns it
        // off again.
        callback.recordInputs = true;
    }

    ~CombinedDeviceTest() override
    {
        // Drops the combined device first, while the callback it was given, the enumerator and the
        // back end all still exist.
        combined = nullptr;
        enumerator = nullptr;
    }

    AudioObjectID addDevice(const std::string& name, UInt32 inputs, UInt32 outputs)
    {
        FakeDevice hardware;
        hardware.name = name;
        hardware.inputChannels = inputs;
        hardware.outputChannels = outputs;
        return hal.addFakeDevice(hardware);
    }

    // Looks up by name and direction together, because a duplex device appears twice under one
    // name. The pointer returned carries no reference of its own. A missing face records a test
    // failure and gives null, which addDevice() refuses.
    zemDevice* face(const std::string& name, zemDevice::Type type)
    {
        for (const zem::refptr<zemDevice>& device : enumerator->devices())
            if (device->name() == name && device->deviceType() == type)
                return device.get();
        ADD_FAILURE() << "no face " << name;
        return nullptr;
    }

    // Joins the output and input lists and answers only when they hold exactly one device between
    // them. Null therefore means no member, more than one, or one that is no audio device, so a
    // match against it also proves that nothing else was left in the list.
    zemAudioDevice* member()
    {
        auto devices = combined->devicesByType(zemDevice::kAudioOut);
        auto inputs = combined->devicesByType(zemDevice::kAudioIn);
        devices.splice(devices.end(), inputs);
        return devices.size() == 1 ? dynamic_cast<zemAudioDevice*>(devices.front().get()) : nullptr;
    }

    /** Combines the desk output (master) with the microphone. */
    void combineDeskAndMic()
    {
        // The desk output is the master, so its rate is the one reported and its cycle is the one
        // that drives the callback. The helper returns void because ASSERT_TRUE needs that.
        ASSERT_TRUE(combined->addDevice(face("Desk Out", zemDevice::kAudioOut), true));
        ASSERT_TRUE(combined->addDevice(face("Mic", zemDevice::kAudioIn), false));
    }

    /** One cycle through the aggregate: the microphone's input, then the clock's cycle. */
    std::vector<float> cycle(UInt32 frames, float level)
    {
        // The microphone goes first so that its samples are waiting when the desk's cycle asks for
        // them. The two hardware cycles together make one callback call.
        hal.runCycle(mic, frames, {level});
        return hal.runCycle(deskOut, frames);
    }

    FakeHalBackEnd hal;
    // Declared after the hardware it points to and before everything that uses it, since members
    // are destroyed in reverse order.
    ScopedBackEnd use {&hal};
    AudioObjectID deskOut = 0, mic = 0, duplex = 0;
    zem::refptr<CoreAudioEnumerator> enumerator;
    RecordingAudioCallback callback;
    // Built before the constructor's body runs, so at a time when the hardware has no devices yet;
    // it takes the address of the callback, which must stay declared above it.
    zem::refptr<CoreAudioCombinedDevice> combined {new CoreAudioCombinedDevice(&callback)};
};

TEST_F(CombinedDeviceTest, withoutMemberItReportsDefaultsAndSupportsNothing)
{
    EXPECT_EQ(combined->sampleRate(), 44100u);
    EXPECT_EQ(combined->bufferSize(), 512u);
    EXPECT_TRUE(combined->supportedSampleRates().empty());
    EXPECT_TRUE(combined->supportedBufferSizes().empty());
    // Even the values it reports itself are refused while there is no member to take them.
    EXPECT_FALSE(combined->setSampleRate(44100));
    EXPECT_FALSE(combined->setBufferSize(512));
    EXPECT_FALSE(combined->setMasterDevice(face("Desk Out", zemDevice::kAudioOut)));
}

TEST_F(CombinedDeviceTest, eachChoiceOfFacesGivesItsMember)
{
    zemDevice* desk = face("Desk Out", zemDevice::kAudioOut);
    LogCapture log;
    ASSERT_TRUE(combined->addDevice(desk, true));
    EXPECT_EQ(member(), dynamic_cast<zemAudioDevice*>(desk));
    EXPECT_EQ(combined->outputDevices().size(), 1u);
    EXPECT_TRUE(combined->inputDevices().empty());
    EXPECT_EQ(combined->getDefaultDevice(zemDevice::kAudioOut), desk);
    EXPECT_EQ(combined->getDefaultDevice(zemDevice::kAudioIn), nullptr);
    // With only an output chosen, the message shows 2^32 - 1 in the input's place.
    EXPECT_TRUE(log.contains("Trying to combine Input 4294967295 with Output " + QString::number(deskOut)));
    EXPECT_TRUE(log.contains("JUST START!!!"));
    EXPECT_TRUE(log.contains("XXX The Default Output is \"Desk Out\""));

    // Refused, changing nothing: the same face, nothing, and a device that is no face.
    EXPECT_FALSE(combined->addDevice(desk, true));
    EXPECT_FALSE(combined->addDevice(nullptr, true));
    EXPECT_EQ(member(), dynamic_cast<zemAudioDevice*>(desk));

    // An input of another device: the aggregate, reporting the master face's rate.
    log.clear();
    ASSERT_TRUE(combined->addDevice(face("Mic", zemDevice::kAudioIn), false));
    EXPECT_TRUE(log.contains("AGGREGATE!!!"));
    auto* aggregate = dynamic_cast<CoreAudioAggregateDevice*>(member());
    ASSERT_NE(aggregate, nullptr);
    EXPECT_EQ(aggregate->name(), "ZEM Pellor Aggregate Device");
    EXPECT_EQ(aggregate->numberOfInputChannels(), 2);
    EXPECT_EQ(aggregate->numberOfOutputChannels(), 2);
    EXPECT_EQ(combined->outputDevices().size(), 1u);
    // Desk Out is still the hardware's default, but the member is now the aggregate, so neither
    // direction names a default.
    EXPECT_EQ(combined->getDefaultDevice(zemDevice::kAudioOut), nullptr);
    EXPECT_EQ(combined->getDefaultDevice(zemDevice::kAudioIn), nullptr);
    EXPECT_EQ(combined->sampleRate(), 44100u);
    // The aggregate is the result of a combination, not a face to choose, so it is turned away
    // like the other refusals above.
    EXPECT_FALSE(combined->addDevice(aggregate, true));

    // Both faces of one duplex device: that device alone.
    ASSERT_TRUE(combined->addDevice(face("Duplex", zemDevice::kAudioIn), false));
    // The new input replaces the microphone while the output is still the desk: two different
    // devices, so still an aggregate. Only the next step, which moves the output too, brings both
    // choices onto one device.
    EXPECT_NE(dynamic_cast<CoreAudioAggregateDevice*>(member()), nullptr);
    zemDevice* duplexOut = face("Duplex", zemDevice::kAudioOut);
    ASSERT_TRUE(combined->addDevice(duplexOut, true));
    EXPECT_EQ(member(), dynamic_cast<zemAudioDevice*>(duplexOut));
}

TEST_F(CombinedDeviceTest, removingTheMasterLeavesNoMaster)
{
    combineDeskAndMic();
    // The rate without a master is 44100 as well, so the pair is moved to 48000 first; otherwise
    // the fall back below could not be seen.
    ASSERT_TRUE(combined->setSampleRate(48000));
    EXPECT_EQ(combined->sampleRate(), 48000u);
    // The master is no member here: it goes, and nothing was removed.
    EXPECT_FALSE(combined->removeDevice(face("Desk Out", zemDevice::kAudioOut)));
    EXPECT_EQ(combined->sampleRate(), 44100u);
    zemAudioDevice* aggregate = member();
    ASSERT_NE(aggregate, nullptr);
    // Removing the member itself is what succeeds and empties the list.
    EXPECT_TRUE(combined->removeDevice(aggregate));
    EXPECT_EQ(member(), nullptr);
}

TEST_F(CombinedDeviceTest, audioRunsThroughTheAggregateAndRestarts)
{
    combineDeskAndMic();
    ASSERT_TRUE(combined->start());
    // Starting again while running succeeds and changes nothing: the single stop() further down
    // still ends both devices.
    EXPECT_TRUE(combined->start());
    EXPECT_TRUE(hal.isRunning(deskOut));
    EXPECT_TRUE(hal.isRunning(mic));

    // 512 frames of 2 interleaved channels make the 1024 samples expected.
    const std::vector<float> out = cycle(512, 0.5f);
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_EQ(callback.calls.load(), 1);
    EXPECT_EQ(callback.lastIn, 2);
    EXPECT_EQ(callback.lastOut, 2);
    EXPECT_EQ(callback.lastFrames.load(), 512);
    ASSERT_EQ(callback.inputs.size(), 2u);
    EXPECT_EQ(callback.inputs[0][0], 0.5f);
    EXPECT_EQ(callback.inputs[1][511], 0.5f);
    // A sample sits at 2 * frame + channel. The expected values rise by one each frame, from 100
    // on the first channel and 200 on the second, so the last one, at index 1023, is 200 + 511 =
    // 711.
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_EQ(out[1], 200.0f);
    EXPECT_EQ(out[2 * 511 + 1], 711.0f);

    // A device lent to the running aggregate does not also run on its own.
    RecordingAudioCallback other;
    zem::refptr<CoreAudioDevice> alone(new CoreAudioDevice(deskOut, &other));
    EXPECT_FALSE(alone->start());

    combined->stop();
    EXPECT_FALSE(hal.isRunning(deskOut));
    EXPECT_FALSE(hal.isRunning(mic));
    EXPECT_TRUE(cycle(512, 0.5f).empty());
    EXPECT_EQ(callback.calls.load(), 1);

    ASSERT_TRUE(combined->start());
    // A level other than the first run's, so input left over from before the stop would show.
    cycle(512, 0.25f);
    EXPECT_EQ(callback.calls.load(), 2);
    EXPECT_EQ(callback.inputs[0][0], 0.25f);
    combined->stop();
    // Once the aggregate stopped, the device runs on its own again.
    EXPECT_TRUE(alone->start());
    alone->stop();
}

TEST_F(CombinedDeviceTest, rateAndSizeChangeWhileRunning)
{
    combineDeskAndMic();
    // The rates both members share; 96000, tried at the end, is not among them.
    EXPECT_EQ(combined->supportedSampleRates(), (std::list<unsigned int> {44100, 48000}));
    ASSERT_TRUE(combined->start());
    cycle(512, 0.5f);

    // The change is made without a stop() or start() here: the combined device has to be running
    // again by itself when the call returns. The call count then goes up by exactly one per cycle,
    // so no cycle is lost or doubled across the change.
    ASSERT_TRUE(combined->setSampleRate(48000));
    EXPECT_EQ(combined->sampleRate(), 48000u);
    EXPECT_TRUE(hal.isRunning(deskOut));
    cycle(512, 0.5f);
    EXPECT_EQ(callback.calls.load(), 2);

    ASSERT_TRUE(combined->setBufferSize(256));
    EXPECT_EQ(combined->bufferSize(), 256u);
    EXPECT_TRUE(hal.isRunning(mic));
    cycle(256, 0.5f);
    EXPECT_EQ(callback.calls.load(), 3);
    EXPECT_EQ(callback.lastFrames.load(), 256);

    // The rate it already has: nothing is written or stopped.
    const int writes = hal.writeCount(deskOut, kAudioDevicePropertyNominalSampleRate);
    EXPECT_TRUE(combined->setSampleRate(48000));
    EXPECT_EQ(hal.writeCount(deskOut, kAudioDevicePropertyNominalSampleRate), writes);
    // A rate the pair does not share is refused before anything stops.
    EXPECT_FALSE(combined->setSampleRate(96000));
    EXPECT_TRUE(hal.isRunning(deskOut));
    combined->stop();
}

TEST_F(CombinedDeviceTest, aMembersRefusalIsAFailure)
{
    combineDeskAndMic();
    ASSERT_TRUE(combined->start());

    // The refusal comes from the microphone, not the master: one unwilling member is enough to
    // fail the change for the pair, and the reported rate stays as it was.
    hal.refuseWrites(mic, kAudioDevicePropertyNominalSampleRate);
    EXPECT_FALSE(combined->setSampleRate(48000));
    EXPECT_EQ(combined->sampleRate(), 44100u);
    EXPECT_TRUE(hal.isRunning(deskOut)); // restarted at the old rate

    hal.refuseWrites(mic, kAudioDevicePropertyBufferFrameSize);
    EXPECT_FALSE(combined->setBufferSize(256));
    EXPECT_EQ(combined->bufferSize(), 512u);

    combined->stop();
    // The desk itself would start, but it must not be left running alone when its partner refuses.
    hal.refuseStart(mic);
    EXPECT_FALSE(combined->start());
    EXPECT_FALSE(hal.isRunning(deskOut));
    EXPECT_FALSE(hal.isRunning(mic));
    // With the refusal lifted the same aggregate starts, so the failed attempt left nothing in the
    // way.
    hal.refuseStart(mic, false);
    EXPECT_TRUE(combined->start());
    combined->stop();
}

TEST_F(CombinedDeviceTest, aPairThatCannotBeCombinedKeepsThePreviousDevicePlaying)
{
    combineDeskAndMic();
    ASSERT_TRUE(combined->start());
    // Empties the desk's UID after the running aggregate was built. That one plays on, while a new
    // aggregate of the desk and the duplex input cannot be made.
    hal.setProperty(deskOut, kAudioDevicePropertyDeviceUID, {});
    EXPECT_FALSE(combined->addDevice(face("Duplex", zemDevice::kAudioIn), false));
    EXPECT_NE(dynamic_cast<CoreAudioAggregateDevice*>(member()), nullptr);
    EXPECT_TRUE(hal.isRunning(mic));
    EXPECT_TRUE(hal.isRunning(deskOut));
    cycle(512, 0.5f);
    EXPECT_EQ(callback.calls.load(), 1);
    EXPECT_EQ(callback.lastIn, 2);
    // The microphone is still the chosen input.
    EXPECT_FALSE(combined->addDevice(face("Mic", zemDevice::kAudioIn), false));
    combined->stop();
}

TEST_F(CombinedDeviceTest, theCycleAfterTheFirstAllocatesNothing)
{
    // Recording would copy the input and could allocate during the measured cycles.
    callback.recordInputs = false;
    combineDeskAndMic();
    ASSERT_TRUE(combined->start());
    // The first cycle stays outside the measurement, which covers only the ones after it.
    cycle(512, 0.5f);
    // The buffers are made ahead and passed in, because runCycle() returns a new vector and would
    // spoil the count.
    std::vector<float> in(512 * 2, 0.5f), out(512 * 2, 0.0f);
    EXPECT_TRUE(allocatesNothing([&] {
        for (int i = 0; i < 4; ++i) {
            hal.runCycleInto(mic, 512, in.data(), nullptr);
            hal.runCycleInto(deskOut, 512, nullptr, out.data());
        }
    }));
    // One cycle before the measurement and four within it.
    EXPECT_EQ(callback.calls.load(), 5);
    // The buffer began as zeros, so this shows the measured cycles really delivered output.
    EXPECT_EQ(out[1], 200.0f);
    combined->stop();
}

/** A member that counts its starts and can refuse them or a setting. */
class StubDevice : public zemAudioOutDevice
{
public:
    std::string name() override { return "Stub"; }
    std::string internalName() override { return "Stub"; }
    int numberOfChannels() override { return 2; }
    unsigned int sampleRate() override { return rate; }
    unsigned int bufferSize() override { return frames; }
    std::list<unsigned int> supportedSampleRates() override { return {44100, 48000}; }
    std::list<unsigned int> supportedBufferSizes() override { return {256, 512}; }
    // The comma expression stores the value and yields true, whatever the value is; a refusal
    // leaves the old one in place.
    bool setSampleRate(unsigned int r) override { return refuseSettings ? false : (rate = r, true); }
    bool setBufferSize(unsigned int f) override { return refuseSettings ? false : (frames = f, true); }
    // The assignment doubles as the result, so a start that succeeds returns true and a refused
    // one leaves the flag untouched.
    bool start() override { return refuseStart ? false : (running = true); }
    void stop() override { running = false; }
    bool isDefaultDevice() override { return false; }
    void setIsDefaultDevice(bool) override {}

    unsigned int rate = 44100, frames = 512;
    bool running = false, refuseStart = false, refuseSettings = false;
};

/** The base behaviour, with the first member's lists. */
class ListCombinedDevice : public zemCombinedDevice
{
public:
    ListCombinedDevice()
        : zemCombinedDevice(nullptr)
    {
    }
    std::list<unsigned int> supportedSampleRates() override { return first()->supportedSampleRates(); }
    std::list<unsigned int> supportedBufferSizes() override { return first()->supportedBufferSizes(); }
    // Needs at least one member, since front() of an empty list is undefined; the test adds the
    // stub before it asks for anything.
    zemAudioDevice* first() { return dynamic_cast<zemAudioDevice*>(members().front().get()); }
};

// One row of the table: the two refusals are set on the stub, and the last three flags say which
// calls on the combined device should then succeed.
struct BaseCase
{
    const char* what;
    bool refuseStart, refuseSettings;
    bool started, rateTaken, sizeTaken;
};

TEST(CombinedDeviceBaseTest, resultsFollowTheMember)
{
    const BaseCase cases[] = {
        {"a willing member", false, false, true, true, true},
        {"a member that will not start", true, false, false, true, true},
        {"a member that refuses settings", false, true, true, false, false},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        zem::refptr<StubDevice> stub(new StubDevice);
        zem::refptr<ListCombinedDevice> combined(new ListCombinedDevice);
        ASSERT_TRUE(combined->addDevice(stub.get(), true));
        // The base class too refuses a device it already holds, even when the master flag differs.
        EXPECT_FALSE(combined->addDevice(stub.get(), false));
        // Set only after the stub was added, so the refusals bear on the calls below and not on
        // joining.
        stub->refuseStart = c.refuseStart;
        stub->refuseSettings = c.refuseSettings;
        EXPECT_EQ(combined->start(), c.started);
        EXPECT_EQ(stub->running, c.started);
        EXPECT_EQ(combined->setSampleRate(48000), c.rateTaken);
        // Checks the value as well as the result: a refused change must leave 44100, a taken one
        // must show 48000.
        EXPECT_EQ(combined->sampleRate(), c.rateTaken ? 48000u : 44100u);
        EXPECT_EQ(combined->setBufferSize(256), c.sizeTaken);
        EXPECT_EQ(combined->bufferSize(), c.sizeTaken ? 256u : 512u);
        // Also called where the start was refused; the stub must be at rest in every row.
        combined->stop();
        EXPECT_FALSE(stub->running);
    }
}

} // namespace CombinedDeviceTest_cpp

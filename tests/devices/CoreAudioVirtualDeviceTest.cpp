// The whole audio path on its own thread, clocked by the virtual output device:
// start, stop, restart, rate and size changes while running, a stop from inside
// the procedure, and the allocation-free cycle on the audio thread.
#include "devices/coreaudio/CoreAudioDevice.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "platform/coreaudio/VirtualDriver.h"
#include "tests/common/AllocationCounter.h"
#include "tests/devices/support/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace CoreAudioVirtualDeviceTest_cpp {

using namespace zem::coreaudio;
using devicetest::RecordingAudioCallback;

class CoreAudioVirtualDeviceTest : public ::testing::Test
{
protected:
    CoreAudioVirtualDeviceTest()
        : id(hal.addDevice(std::make_unique<VirtualDriver>()))
    {
    }

    HalSystem hal;
    ScopedBackEnd use {&hal};
    AudioObjectID id;
    RecordingAudioCallback callback;
};

TEST_F(CoreAudioVirtualDeviceTest, startStopAndRestart)
{
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    EXPECT_EQ(device->name(), "Virtual Output");
    EXPECT_EQ(device->numberOfOutputChannels(), 2);
    ASSERT_TRUE(device->start());
    callback.waitForCalls(3);
    device->stop();
    // stop() returns once no cycle runs: no call may follow.
    const int afterStop = callback.calls.load();
    device->stop();
    EXPECT_EQ(callback.calls.load(), afterStop);

    ASSERT_TRUE(device->start());
    callback.waitForCalls(afterStop + 3);
    EXPECT_EQ(callback.lastOut, 2);
    EXPECT_EQ(callback.lastIn, 0);
    EXPECT_EQ(callback.lastFrames.load(), 512);
}

TEST_F(CoreAudioVirtualDeviceTest, rateAndBufferSizeChangeWhileRunning)
{
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    ASSERT_TRUE(device->start());
    callback.waitForCalls(2);

    ASSERT_TRUE(device->setBufferSize(256));
    EXPECT_EQ(device->bufferSize(), 256u);
    const int before = callback.calls.load();
    callback.waitForCalls(before + 2);
    EXPECT_EQ(callback.lastFrames.load(), 256);

    ASSERT_TRUE(device->setSampleRate(96000));
    EXPECT_EQ(device->sampleRate(), 96000u);
    const int later = callback.calls.load();
    callback.waitForCalls(later + 2);
    EXPECT_EQ(callback.lastFrames.load(), 256);
    device->stop();
}

TEST_F(CoreAudioVirtualDeviceTest, stopFromInsideTheProcedure)
{
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    callback.onCall = [&](int n) {
        if (n == 3)
            device->stop();
    };
    ASSERT_TRUE(device->start());
    callback.waitForCalls(3);
    // Destroying joins the I/O thread; the retired procedure made no further call.
    device = nullptr;
    EXPECT_EQ(callback.calls.load(), 3);
}

TEST_F(CoreAudioVirtualDeviceTest, restartAfterAStopFromInside)
{
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    callback.onCall = [&](int n) {
        if (n == 2)
            device->stop();
    };
    ASSERT_TRUE(device->start());
    callback.waitForCalls(2);
    ASSERT_TRUE(device->start());
    callback.waitForCalls(5);
    device->stop();
}

TEST_F(CoreAudioVirtualDeviceTest, cyclesAfterTheFirstAllocateNothingOnTheAudioThread)
{
    callback.recordInputs = false;
    std::atomic<bool> clean {false};
    std::atomic<bool> measured {false};
    callback.onCall = [&](int n) {
        // Counts everything the audio thread does between the ends of calls 2 and 6:
        // the driver's loop, the hardware layer's cycle and the device's procedure.
        if (n == 2)
            AllocationCounter::arm();
        if (n == 6) {
            clean.store(AllocationCounter::disarm().none());
            measured.store(true);
        }
    };
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    ASSERT_TRUE(device->start());
    callback.waitForCalls(6);
    device->stop();
    ASSERT_TRUE(measured.load());
    EXPECT_TRUE(clean.load());
}

} // namespace CoreAudioVirtualDeviceTest_cpp

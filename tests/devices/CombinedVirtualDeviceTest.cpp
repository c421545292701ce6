// A combined device over two virtual devices, each clocked by its own thread: the
// aggregate's cycles run on the output's thread while the input's thread feeds it.
// Start, stop, restart, rate and size changes while running, and the allocation-free
// cycle on the audio thread.
#include "devices/coreaudio/CoreAudioAggregateDevice.h"
#include "devices/coreaudio/CoreAudioCombinedDevice.h"
#include "devices/coreaudio/CoreAudioInDevice.h"
#include "devices/coreaudio/CoreAudioOutDevice.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "platform/coreaudio/VirtualDriver.h"
#include "tests/common/AllocationCounter.h"
#include "tests/devices/support/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace CombinedVirtualDeviceTest_cpp {

using namespace zem::coreaudio;
using devicetest::RecordingAudioCallback;

class CombinedVirtualDeviceTest : public ::testing::Test
{
protected:
    CombinedVirtualDeviceTest()
    {
        const AudioObjectID outId = hal.addDevice(std::make_unique<VirtualDriver>());
        const AudioObjectID inId =
            hal.addDevice(std::make_unique<VirtualDriver>("Virtual Input", 2, 0, "zem.virtual.input"));
        output = new CoreAudioOutDevice(new CoreAudioDevice(outId, nullptr));
        input = new CoreAudioInDevice(new CoreAudioDevice(inId, nullptr));
        callback.recordInputs = false;
        combined = new CoreAudioCombinedDevice(&callback);
    }

    ~CombinedVirtualDeviceTest() override
    {
        combined = nullptr;
        output = nullptr;
        input = nullptr;
    }

    HalSystem hal;
    ScopedBackEnd use {&hal};
    RecordingAudioCallback callback;
    zem::refptr<CoreAudioOutDevice> output;
    zem::refptr<CoreAudioInDevice> input;
    zem::refptr<CoreAudioCombinedDevice> combined;
};

TEST_F(CombinedVirtualDeviceTest, startsStopsRestartsAndChangesWhileRunning)
{
    ASSERT_TRUE(combined->addDevice(output.get(), true));
    ASSERT_TRUE(combined->addDevice(input.get(), false));
    ASSERT_TRUE(combined->start());
    callback.waitForCalls(3);
    EXPECT_EQ(callback.lastIn, 2);
    EXPECT_EQ(callback.lastOut, 2);

    combined->stop();
    // stop() returns once no cycle runs: no call may follow.
    const int afterStop = callback.calls.load();
    combined->stop();
    EXPECT_EQ(callback.calls.load(), afterStop);

    ASSERT_TRUE(combined->start());
    callback.waitForCalls(afterStop + 3);

    ASSERT_TRUE(combined->setSampleRate(48000));
    EXPECT_EQ(combined->sampleRate(), 48000u);
    EXPECT_EQ(input->sampleRate(), 48000u);
    ASSERT_TRUE(combined->setBufferSize(256));
    EXPECT_EQ(combined->bufferSize(), 256u);
    const int later = callback.calls.load();
    callback.waitForCalls(later + 3);
    EXPECT_EQ(callback.lastFrames.load(), 256);
    combined->stop();

    // Stopped, it restarts at the new rate and size.
    ASSERT_TRUE(combined->start());
    const int restarted = callback.calls.load();
    callback.waitForCalls(restarted + 2);
    EXPECT_EQ(callback.lastFrames.load(), 256);
    combined->stop();
}

TEST_F(CombinedVirtualDeviceTest, theCycleOnTheAudioThreadAllocatesNothing)
{
    std::mutex mutex;
    std::condition_variable measured;
    bool done = false;
    AllocationCounter::Counts counts;
    // Armed from the third cycle to the tenth, on the thread that runs them.
    callback.onCall = [&](int n) {
        if (n == 3)
            AllocationCounter::arm();
        if (n == 10) {
            counts = AllocationCounter::disarm();
            {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            measured.notify_all();
        }
    };
    ASSERT_TRUE(combined->addDevice(output.get(), true));
    ASSERT_TRUE(combined->addDevice(input.get(), false));
    ASSERT_TRUE(combined->start());
    {
        std::unique_lock<std::mutex> lock(mutex);
        measured.wait(lock, [&] { return done; });
    }
    combined->stop();
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
}

} // namespace CombinedVirtualDeviceTest_cpp

// A real ALSA procedure through the "null" PCM, which needs no sound card.
#include "devices/coreaudio/CoreAudioDevice.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "tests/devices/support/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace AlsaPcmDeviceTest_cpp {

using namespace zem::coreaudio;

TEST(AlsaPcmDeviceTest, nullPcmRunsCallbacksAndStopsCleanly)
{
    auto driver = std::make_unique<AlsaPcmDriver>("null", "Null");
    if (driver->outputChannels() == 0)
        GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
    AlsaPcmDriver* pcm = driver.get();
    HalSystem hal;
    ScopedBackEnd use(&hal);
    const AudioObjectID id = hal.addDevice(std::move(driver));

    devicetest::RecordingAudioCallback callback;
    callback.recordInputs = false;
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &callback));
    EXPECT_EQ(device->name(), "Null");
    EXPECT_FALSE(device->supportedSampleRates().empty());
    EXPECT_FALSE(device->supportedBufferSizes().empty());
    ASSERT_TRUE(device->start());
    callback.waitForCalls(5);
    device->stop();
    const int calls = callback.calls.load();
    EXPECT_GE(pcm->cycleCount(), calls);
    EXPECT_EQ(callback.lastOut, 2);
    EXPECT_EQ(callback.lastFrames.load(), int(device->bufferSize()));

    // And again after a stop.
    ASSERT_TRUE(device->start());
    callback.waitForCalls(calls + 5);
    device->stop();
}

} // namespace AlsaPcmDeviceTest_cpp

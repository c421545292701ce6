// A real ALSA procedure through the "null" PCM, which needs no sound card.
#include "devices/coreaudio/CoreAudioDevice.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "tests/devices/support/AudioTestSupport.h"
#include "tests/devices/support/ScriptedAlsaIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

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

// A sound server's plug-in starts threads of its own when its PCM opens, and the I/O thread's
// writes wait for them: they must be born of the I/O thread once it has its priority, in every
// start (also a restart after a stop), whatever the system answered to the priority.
TEST(AlsaPcmDeviceTest, streamsAreOpenedOnTheAudioThreadAfterItsPriorityWasRaised)
{
    for (const int answer : {0, EPERM}) {
        SCOPED_TRACE(answer);
        auto scripted = std::make_unique<devicetest::ScriptedAlsaIo>();
        devicetest::ScriptedAlsaIo* io = scripted.get();
        io->priorityAnswer = answer;
        AlsaPcmDriver driver("null", "Null", std::move(scripted));
        if (driver.outputChannels() == 0)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
        const HalStreamFormat format {44100.0, 256, driver.inputChannels() > 0 ? 2u : 0u, 2};
        for (int start = 0; start < 2; ++start) {
            const long before = driver.cycleCount();
            ASSERT_TRUE(driver.start(
                format, [](const float*, float* out, UInt32 frames) { std::fill(out, out + 2 * frames, 0.0f); }));
            while (driver.cycleCount() < before + 3)
                std::this_thread::yield();
            driver.stop();
        }
        EXPECT_EQ(io->streamOpens.load(), format.inputChannels ? 4 : 2);
        EXPECT_EQ(io->streamOpensElsewhere.load(), 0);
    }
}

} // namespace AlsaPcmDeviceTest_cpp

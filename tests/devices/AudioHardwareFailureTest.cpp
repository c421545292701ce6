// The audio hardware when an ALSA stream fails, through ALSA's "null" PCM with
// failures played on cue: under-runs are recovered and counted while cycles go
// on; an error no recovery mends ends the stream, and the hardware then reports
// the device gone (not alive, not running, out of the list, the default moved)
// once, from its own thread; a refused real-time priority is logged once per
// device. ALSA's complaints during a recovery stay unsaid. Also: removing a listener waits for its call under way elsewhere.
#include "devices/coreaudio/CoreAudioDevice.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "platform/coreaudio/VirtualDriver.h"

#include "tests/common/LogCapture.h"
#include "tests/devices/support/AudioTestSupport.h"
#include "tests/devices/support/HalQueries.h"
#include "tests/devices/support/PropertyWatch.h"
#include "tests/devices/support/ScriptedAlsaIo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace AudioHardwareFailureTest_cpp {

using namespace zem::coreaudio;
using devicetest::PropertyWatch;
using devicetest::RecordingAudioCallback;
using devicetest::ScriptedAlsaIo;

using devicetest::deviceList;
using devicetest::readValue;

/** The virtual output and, as the default output, an ALSA "null" PCM whose I/O the test scripts. */
class AudioHardwareFailureTest : public ::testing::Test
{
protected:
    AudioHardwareFailureTest()
    {
        virtualOutput = hal.addDevice(std::make_unique<VirtualDriver>());
        auto scripted = std::make_unique<ScriptedAlsaIo>();
        io = scripted.get();
        io->priorityAnswer.store(0);
        auto driver = std::make_unique<AlsaPcmDriver>("null", "USB Interface", std::move(scripted));
        pcm = driver.get();
        if (pcm->outputChannels() > 0) {
            usb = hal.addDevice(std::move(driver));
            hal.setDefaultDevices(0, usb);
        }
    }

    void SetUp() override
    {
        if (!usb)
            GTEST_SKIP() << "ALSA's \"null\" PCM does not open for playback here (no alsa-lib configuration?)";
        callback.recordInputs = false;
    }

    HalSystem hal;
    ScopedBackEnd use {&hal};
    AudioObjectID virtualOutput = 0;
    AudioObjectID usb = 0;
    ScriptedAlsaIo* io = nullptr;
    AlsaPcmDriver* pcm = nullptr;
    RecordingAudioCallback callback;
};

TEST_F(AudioHardwareFailureTest, UnderRunsAreRecoveredAndCountedWhileCyclesGoOn)
{
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(usb, &callback));
    ASSERT_TRUE(device->start());
    callback.waitForCalls(3);

    LogCapture log;
    io->complainWhileRecovering.store(true);
    io->underRuns.store(3);
    const int seen = callback.calls.load();
    // The write after cycle seen + 1 at the latest meets all three.
    callback.waitForCalls(seen + 3);
    EXPECT_EQ(io->underRuns.load(), 0);
    EXPECT_EQ(pcm->xrunCount(), 3);
    EXPECT_TRUE(pcm->isRunning());
    EXPECT_FALSE(pcm->isLost());
    EXPECT_EQ(readValue(usb, kAudioDevicePropertyDeviceIsRunning), 1u);
    EXPECT_EQ(readValue(usb, kAudioDevicePropertyDeviceIsAlive), 1u);
    // Counted, not logged: the I/O thread says nothing (the hardware's own thread reports them later).
    QStringList said;
    for (const QString& message : log.messages())
        if (!message.contains("dropped out"))
            said << message;
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
    EXPECT_EQ(io->recoveryAllocations.load(), 0);
    device->stop();
}

class LostStreamTest : public AudioHardwareFailureTest, public ::testing::WithParamInterface<int>
{};

// Unplugged (-ENODEV), a stream left unusable (-EBADFD), and an error ALSA's recovery refuses (-EIO).
INSTANTIATE_TEST_SUITE_P(
    Errors, LostStreamTest, ::testing::Values(-ENODEV, -EBADFD, -EIO), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == -ENODEV ? "NoDevice" : info.param == -EBADFD ? "BadState" : "RecoveryFails");
    });

TEST_P(LostStreamTest, EndsTheStreamAndReportsTheDeviceGoneOnceFromOffTheAudioThread)
{
    std::atomic<std::thread::id> ioThread {};
    callback.onCall = [&](int) { ioThread.store(std::this_thread::get_id()); };
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(usb, &callback));
    PropertyWatch running(usb, kAudioDevicePropertyDeviceIsRunning);
    PropertyWatch alive(usb, kAudioDevicePropertyDeviceIsAlive);
    PropertyWatch list(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    PropertyWatch defaultOutput(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    ASSERT_TRUE(device->start());
    callback.waitForCalls(3);

    io->failWith.store(GetParam());
    // The default output is told last.
    ASSERT_TRUE(defaultOutput.waitFor(1));
    const int calls = callback.calls.load();
    EXPECT_FALSE(pcm->isRunning());
    EXPECT_TRUE(pcm->isLost());
    EXPECT_EQ(pcm->xrunCount(), 0);
    EXPECT_EQ(readValue(usb, kAudioDevicePropertyDeviceIsRunning), 0u);
    EXPECT_EQ(readValue(usb, kAudioDevicePropertyDeviceIsAlive), 0u);
    EXPECT_EQ(deviceList(), std::vector<AudioObjectID> {virtualOutput});
    EXPECT_EQ(readValue(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), virtualOutput);
    EXPECT_NE(alive.thread(), ioThread.load());

    // Reported again, it is news to nobody.
    hal.loseDevice(usb);
    EXPECT_EQ(running.count(), 1);
    EXPECT_EQ(alive.count(), 1);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(defaultOutput.count(), 1);

    // Gone means gone: it does not start again, and letting go of it is clean.
    {
        LogCapture quiet;
        EXPECT_FALSE(device->start());
    }
    device->stop();
    EXPECT_EQ(callback.calls.load(), calls);
}

TEST_F(AudioHardwareFailureTest, ARefusedRealTimePriorityIsLoggedOncePerDevice)
{
    struct Case
    {
        int answer;
        int lines;
    };
    for (const Case& c : {Case {0, 0}, Case {EPERM, 1}}) {
        SCOPED_TRACE(c.answer);
        HalSystem own;
        ScopedBackEnd useOwn(&own);
        auto scripted = std::make_unique<ScriptedAlsaIo>();
        ScriptedAlsaIo* calls = scripted.get();
        calls->priorityAnswer.store(c.answer);
        const AudioObjectID id = own.addDevice(std::make_unique<AlsaPcmDriver>("null", "Null", std::move(scripted)));
        RecordingAudioCallback cycles;
        cycles.recordInputs = false;
        zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(id, &cycles));

        LogCapture log;
        for (int run = 0; run < 3; ++run) {
            ASSERT_TRUE(device->start());
            cycles.waitForCalls(cycles.calls.load() + 2);
            device->stop();
        }
        EXPECT_EQ(calls->priorityRequests.load(), 3);
        EXPECT_EQ(log.count("SCHED_FIFO"), c.lines) << log.messages().join('\n').toStdString();
    }
}

// ---------------------------------------------------------------------------------------------

struct CallProbe
{
    std::atomic<bool> entered {false};
    std::atomic<bool> removing {false};
    std::atomic<bool> removed {false};
    std::atomic<bool> removedDuringCall {false};
    HalSystem* hal = nullptr;
    AudioObjectID device = 0;
    AudioObjectPropertyListenerProc listener = nullptr;
    int calls = 0;
    OSStatus removal = -1;
};

const AudioObjectPropertyAddress kAliveAddress {kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal,
                                                kAudioObjectPropertyElementMaster};

TEST(AudioHardwareListenerTest, RemovingAListenerWaitsForItsCallUnderWayOnAnotherThread)
{
    HalSystem hal;
    const AudioObjectID id = hal.addDevice(std::make_unique<VirtualDriver>());
    CallProbe probe;
    const AudioObjectPropertyListenerProc listener = [](AudioObjectID, UInt32, const AudioObjectPropertyAddress*,
                                                        void* data) -> OSStatus {
        auto* p = static_cast<CallProbe*>(data);
        p->entered.store(true);
        while (!p->removing.load())
            std::this_thread::yield();
        // A removal that did not wait would return well within this.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!p->removed.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        p->removedDuringCall.store(p->removed.load());
        return 0;
    };
    ASSERT_EQ(hal.addPropertyListener(id, kAliveAddress, listener, &probe), 0);
    std::thread notifier([&] { hal.notify(id, kAudioDevicePropertyDeviceIsAlive); });
    while (!probe.entered.load())
        std::this_thread::yield();
    probe.removing.store(true);
    EXPECT_EQ(hal.removePropertyListener(id, kAliveAddress, listener, &probe), 0);
    probe.removed.store(true);
    notifier.join();
    EXPECT_FALSE(probe.removedDuringCall.load());
}

TEST(AudioHardwareListenerTest, AListenerMayRemoveItselfDuringItsCall)
{
    HalSystem hal;
    CallProbe probe;
    probe.hal = &hal;
    probe.device = hal.addDevice(std::make_unique<VirtualDriver>());
    probe.listener = [](AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data) -> OSStatus {
        auto* p = static_cast<CallProbe*>(data);
        ++p->calls;
        // Waiting here for the call it is made from would never end.
        p->removal = p->hal->removePropertyListener(p->device, kAliveAddress, p->listener, p);
        return 0;
    };
    ASSERT_EQ(hal.addPropertyListener(probe.device, kAliveAddress, probe.listener, &probe), 0);
    hal.notify(probe.device, kAudioDevicePropertyDeviceIsAlive);
    hal.notify(probe.device, kAudioDevicePropertyDeviceIsAlive);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.removal, 0);
}

} // namespace AudioHardwareFailureTest_cpp

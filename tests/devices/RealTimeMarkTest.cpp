// The audio thread is marked real-time by the I/O cycle itself, whichever driver clocks
// it: the virtual output, an aggregate of two devices, an ALSA PCM. Every call reaching
// the callback finds the mark set, so the engine defers to the idle tick what it must not
// do there without anyone marking the thread by hand.
#include "devices/coreaudio/CoreAudioCombinedDevice.h"
#include "devices/coreaudio/CoreAudioDevice.h"
#include "devices/coreaudio/CoreAudioInDevice.h"
#include "devices/coreaudio/CoreAudioOutDevice.h"
#include "foundation/thread/RealTimeThread.h"
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/HalSystem.h"
#include "platform/coreaudio/VirtualDriver.h"
#include "tests/devices/support/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace RealTimeMarkTest_cpp {

using namespace zem::coreaudio;

/** A running device of one kind: start() begins its cycles into the callback, stop() ends them. */
struct Driven
{
    std::function<bool()> start;
    std::function<void()> stop;
};

struct Case
{
    const char* name;
    /** Adds the drivers to the hardware and builds the device; an empty start: not available here. */
    std::function<Driven(HalSystem&, zemDeviceCallback*)> make;
};

Driven single(HalSystem& hal, std::unique_ptr<HalDriver> driver, zemDeviceCallback* callback)
{
    if (driver->outputChannels() == 0)
        return {};
    zem::refptr<CoreAudioDevice> device(new CoreAudioDevice(hal.addDevice(std::move(driver)), callback));
    return {[device] { return device->start(); }, [device] { device->stop(); }};
}

const Case cases[] = {
    {"virtual output",
     [](HalSystem& hal, zemDeviceCallback* callback) {
         return single(hal, std::make_unique<VirtualDriver>(), callback);
     }},
    {"aggregate of a virtual output and a virtual input",
     [](HalSystem& hal, zemDeviceCallback* callback) {
         const AudioObjectID out = hal.addDevice(std::make_unique<VirtualDriver>());
         const AudioObjectID in =
             hal.addDevice(std::make_unique<VirtualDriver>("Virtual Input", 2, 0, "zem.virtual.input"));
         zem::refptr<CoreAudioCombinedDevice> combined(new CoreAudioCombinedDevice(callback));
         zem::refptr<CoreAudioOutDevice> output(new CoreAudioOutDevice(new CoreAudioDevice(out, nullptr)));
         zem::refptr<CoreAudioInDevice> input(new CoreAudioInDevice(new CoreAudioDevice(in, nullptr)));
         if (!combined->addDevice(output.get(), true) || !combined->addDevice(input.get(), false))
             return Driven {};
         return Driven {[combined] { return combined->start(); }, [combined, output, input] { combined->stop(); }};
     }},
    {"ALSA \"null\" PCM",
     [](HalSystem& hal, zemDeviceCallback* callback) {
         return single(hal, std::make_unique<AlsaPcmDriver>("null", "Null"), callback);
     }},
};

TEST(RealTimeMarkTest, EveryDriversCycleReachesTheCallbackOnAMarkedThread)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HalSystem hal;
        ScopedBackEnd use(&hal);
        devicetest::RecordingAudioCallback callback;
        callback.recordInputs = false;
        std::atomic<int> marked {0};
        std::atomic<int> unmarked {0};
        callback.onCall = [&](int) { (zem::thread::RealTimeThread::isCurrent() ? marked : unmarked).fetch_add(1); };
        const Driven device = c.make(hal, &callback);
        if (!device.start) {
            std::cout << "[ SKIPPED  ] " << c.name << ": does not open here\n";
            continue;
        }
        ASSERT_TRUE(device.start());
        callback.waitForCalls(5);
        device.stop();
        EXPECT_GE(marked.load(), 5);
        EXPECT_EQ(unmarked.load(), 0);
    }
    EXPECT_FALSE(zem::thread::RealTimeThread::isCurrent()) << "the controlling thread stays unmarked";
}

} // namespace RealTimeMarkTest_cpp

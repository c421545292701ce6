#include "platform/coreaudio/VirtualDriver.h"

#include <pthread.h>
#include <chrono>

namespace zem::coreaudio {
VirtualDriver::VirtualDriver(std::string name, UInt32 inputs, UInt32 outputs, std::string uid)
    : deviceName(std::move(name))
    , inputs(inputs)
    , outputs(outputs)
    , deviceUid(std::move(uid))
{
}

VirtualDriver::~VirtualDriver()
{
    stop();
}

std::vector<AudioValueRange> VirtualDriver::sampleRateRanges() const
{
    return {AudioValueRange {44100, 44100}, AudioValueRange {48000, 48000}, AudioValueRange {88200, 88200},
            AudioValueRange {96000, 96000}};
}

bool VirtualDriver::start(const HalStreamFormat& format, HalCycle cycle)
{
    if (thread.joinable() || format.rate <= 0.0 || format.frames == 0)
        return false;
    stopping.store(false);
    thread = std::thread([this, format, cycle = std::move(cycle)] {
        const std::vector<float> input(size_t(format.frames) * format.inputChannels, 0.0f);
        std::vector<float> output(size_t(format.frames) * format.outputChannels);
        const auto period = std::chrono::duration<double>(format.frames / format.rate);
        auto next = std::chrono::steady_clock::now();
        while (!stopping.load()) {
            cycle(input.empty() ? nullptr : input.data(), output.empty() ? nullptr : output.data(), format.frames);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    });
    // Named by its starter, so that the audio thread makes no call of its own for it; it
    // would otherwise carry its starter's name.
    pthread_setname_np(thread.native_handle(), "Audio I/O");
    return true;
}

void VirtualDriver::stop()
{
    stopping.store(true);
    if (thread.joinable())
        thread.join();
}
} // namespace zem::coreaudio

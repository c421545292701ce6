#pragma once
#include "platform/coreaudio/HalDriver.h"

#include <atomic>
#include <thread>
#include <vector>

namespace zem::coreaudio
{
/**
    A stereo output that needs no hardware: its thread runs one cycle per buffer,
    paced by the monotonic clock at the chosen rate, and discards the output.
*/
class VirtualDriver : public HalDriver
{
public:
    explicit VirtualDriver(std::string name = "Virtual Output");
    ~VirtualDriver() override;

    std::string name() const override { return deviceName; }
    std::string uid() const override { return "zem.virtual.output"; }
    UInt32 inputChannels() const override { return 0; }
    UInt32 outputChannels() const override { return 2; }
    std::vector<AudioValueRange> sampleRateRanges() const override;
    AudioValueRange frameSizeRange() const override { return AudioValueRange{32, 4096}; }
    bool start(const HalStreamFormat& format, HalCycle cycle) override;
    void stop() override;

private:
    std::string deviceName;
    std::thread thread;
    std::atomic<bool> stopping{false};
};
} // namespace zem::coreaudio

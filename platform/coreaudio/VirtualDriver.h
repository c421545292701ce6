#pragma once
#include "platform/coreaudio/HalDriver.h"

#include <atomic>
#include <thread>
#include <vector>

namespace zem::coreaudio {
/**
    A device that needs no hardware (by default a stereo output): its thread runs one
    cycle per buffer, paced by the monotonic clock at the chosen rate, hands in silence
    as input and discards the output.
*/
class VirtualDriver : public HalDriver
{
public:
    explicit VirtualDriver(std::string name = "Virtual Output", UInt32 inputs = 0, UInt32 outputs = 2,
                           std::string uid = "zem.virtual.output");
    ~VirtualDriver() override;

    std::string name() const override { return deviceName; }
    std::string uid() const override { return deviceUid; }
    UInt32 inputChannels() const override { return inputs; }
    UInt32 outputChannels() const override { return outputs; }
    std::vector<AudioValueRange> sampleRateRanges() const override;
    AudioValueRange frameSizeRange() const override { return AudioValueRange {32, 4096}; }
    bool start(const HalStreamFormat& format, HalCycle cycle) override;
    void stop() override;

private:
    std::string deviceName;
    UInt32 inputs;
    UInt32 outputs;
    std::string deviceUid;
    std::thread thread;
    std::atomic<bool> stopping {false};
};
} // namespace zem::coreaudio

#pragma once
#include "platform/coreaudio/HalDriver.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zem::coreaudio {
/**
    A device made of other devices. Its channels are its sub-devices' channels in list
    order (flat numbering across them, per direction); it accepts the rates and buffer
    sizes all sub-devices accept. While it runs, the clock sub-device's own thread runs
    every cycle: it gathers the other sub-devices' input from lock-free FIFOs that their
    threads fill, calls the cycle, and hands them their share of the output the same
    way. The sub-devices' drivers belong to the system layer, which keeps them alive and
    lends them to one running aggregate at a time.
*/
class AggregateDriver : public HalDriver
{
public:
    /** One entry of the sub-device list; driver is null while no device has that UID. */
    struct SubDevice
    {
        std::string uid;
        AudioObjectID id = 0;
        HalDriver* driver = nullptr;
    };

    AggregateDriver(std::string name, std::string uid, bool isPrivate);
    ~AggregateDriver() override;

    bool isPrivate() const { return privateToProcess; }
    /** Replaces the sub-device list; only while stopped. The clock is kept when still listed. */
    void setSubDevices(std::vector<SubDevice> list);
    const std::vector<SubDevice>& subDevices() const { return members; }
    /** Makes a listed sub-device the clock; false when uid is not listed. */
    bool setClock(const std::string& uid);
    /** The clock's UID; empty when none was chosen. */
    const std::string& clock() const { return clockUid; }
    /** The sub-device that paces the cycles: the clock, else the first present sub-device; null when none. */
    const SubDevice* pacingSubDevice() const;
    bool isRunning() const { return running.load(); }

    std::string name() const override { return deviceName; }
    std::string uid() const override { return deviceUid; }
    UInt32 inputChannels() const override;
    UInt32 outputChannels() const override;
    /** The rate ranges every present sub-device accepts (pairwise overlaps); none without sub-devices. */
    std::vector<AudioValueRange> sampleRateRanges() const override;
    /** The frame sizes every present sub-device accepts; {0, 0} without sub-devices or overlap. */
    AudioValueRange frameSizeRange() const override;
    /** Starts the other sub-devices, then the clock; false (nothing left running) when one refuses. */
    bool start(const HalStreamFormat& format, HalCycle cycle) override;
    void stop() override;

private:
    struct Stream;
    std::string deviceName;
    std::string deviceUid;
    bool privateToProcess;
    std::vector<SubDevice> members;
    std::string clockUid;
    std::unique_ptr<Stream> stream;
    std::atomic<bool> running {false};
};
} // namespace zem::coreaudio

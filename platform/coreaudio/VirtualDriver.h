#pragma once
#include "platform/coreaudio/HalDriver.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace zem::coreaudio {
/**
    A device that needs no hardware (by default a stereo output): its thread runs one
    cycle per buffer, hands in silence as input and discards the output.

    It keeps time against the monotonic clock: cycle n is due at start + n periods,
    whatever the cycles before it took, so it neither drifts nor falls behind. After a
    late wake-up it runs the missed cycles back to back, at most kMaxCatchUp of them: a
    longer stall drops the rest rather than racing through seconds of audio. Each such
    stall is a dropout of the program's own lateness (a sound card would have played it
    as one), counted for whoever reports dropouts; the device's thread never logs. Within
    kSwitchSettle of its start such a stall starts the clock anew instead: what the first
    cycles wait for is the switch to the device (the one left behind winding down), not the
    program falling behind. Its thread runs at the audio thread's real-time priority where
    the system grants it.
*/
class VirtualDriver : public HalDriver
{
public:
    /** The clock the device keeps time against and its sleep; tests replace it. Called on the
        device's thread only. */
    class Clock
    {
    public:
        using TimePoint = std::chrono::steady_clock::time_point;
        virtual ~Clock() = default;
        /** std::chrono::steady_clock::now(). */
        virtual TimePoint now();
        /** std::this_thread::sleep_until(). */
        virtual void sleepUntil(TimePoint when);
    };

    /** The most cycles run back to back to catch up after a late wake-up. */
    static constexpr long kMaxCatchUp = 8;
    /** How long after its start a stall is the switch's rather than the program's lateness. */
    static constexpr std::chrono::milliseconds kSwitchSettle {1000};

    explicit VirtualDriver(std::string name = "Virtual Output", UInt32 inputs = 0, UInt32 outputs = 2,
                           std::string uid = "zem.virtual.output", std::unique_ptr<Clock> clock = nullptr);
    ~VirtualDriver() override;

    /** Cycles dropped after stalls longer than kMaxCatchUp periods, since construction (any thread). */
    long droppedCycles() const { return m_dropped.load(); }
    /** The stalls that dropped cycles, each one dropout of the program's lateness (any thread). */
    DropoutCounts dropouts() const override;
    /** Whether the system granted the running thread real-time priority (any thread). */
    bool realTimePriority() const { return m_realTime.load(); }

    std::string name() const override { return deviceName; }
    std::string uid() const override { return deviceUid; }
    UInt32 inputChannels() const override { return inputs; }
    UInt32 outputChannels() const override { return outputs; }
    std::vector<AudioValueRange> sampleRateRanges() const override;
    AudioValueRange frameSizeRange() const override { return AudioValueRange {32, 4096}; }
    bool start(const HalStreamFormat& format, HalCycle cycle) override;
    void stop() override;

private:
    void run(HalStreamFormat format, HalCycle cycle);

    std::string deviceName;
    UInt32 inputs;
    UInt32 outputs;
    std::string deviceUid;
    std::unique_ptr<Clock> m_clock;
    std::thread thread;
    std::atomic<bool> stopping {false};
    std::atomic<long> m_dropped {0};
    std::atomic<int> m_stalls {0};
    std::atomic<bool> m_realTime {false};
};
} // namespace zem::coreaudio

#pragma once
#include "platform/coreaudio/HalDriver.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace zem::coreaudio
{
/**
    One ALSA PCM as a device: channels, rate range and period-size range come from
    its hardware parameters; while started, a real-time thread reads the capture
    side, runs the cycle and writes the playback side (float interleaved), which
    paces it. Under-runs are recovered and counted.
*/
class AlsaPcmDriver : public HalDriver
{
public:
    /** Probes pcmName in both directions; a direction that does not open has no channels. */
    AlsaPcmDriver(std::string pcmName, std::string displayName);
    ~AlsaPcmDriver() override;

    /** The "default" PCM and one device per sound-card PCM, those that open in some direction. */
    static std::vector<std::unique_ptr<AlsaPcmDriver>> probeAll();

    const std::string& pcmName() const { return pcm; }
    /** Under-runs and over-runs recovered since construction. */
    int xrunCount() const { return xruns.load(); }
    /** Cycles run since construction. */
    long cycleCount() const { return cycles.load(); }

    std::string name() const override { return displayName; }
    std::string uid() const override { return "alsa:" + pcm; }
    UInt32 inputChannels() const override { return in.channels; }
    UInt32 outputChannels() const override { return out.channels; }
    std::vector<AudioValueRange> sampleRateRanges() const override;
    AudioValueRange frameSizeRange() const override;
    bool start(const HalStreamFormat& format, HalCycle cycle) override;
    void stop() override;

private:
    struct Caps
    {
        UInt32 channels = 0;
        double minRate = 0, maxRate = 0;
        double minPeriod = 0, maxPeriod = 0;
    };
    static Caps probe(const std::string& pcm, bool capture);
    void run(HalStreamFormat format, HalCycle cycle);

    std::string pcm;
    std::string displayName;
    Caps in, out;
    void* playback = nullptr; // snd_pcm_t*
    void* capture = nullptr;  // snd_pcm_t*
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> xruns{0};
    std::atomic<long> cycles{0};
};
} // namespace zem::coreaudio

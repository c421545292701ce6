#pragma once
#include "platform/coreaudio/HalDriver.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zem::coreaudio {
/**
    One ALSA PCM as a device: channels, rate range and period-size range come from
    its hardware parameters; while started, a real-time thread opens the stream,
    then reads the capture side, runs the cycle and writes the playback side (float
    interleaved), which paces it. Whatever threads the PCM's plug-in starts (a sound
    server's) are born of that thread and share its priority.

    Under-runs and over-runs are recovered and counted; the count is for other
    threads to report, the I/O thread never logs. An error no recovery mends (the
    device was unplugged) ends the thread: the driver then reads as lost and not
    running, and tells its lost handler.
*/
class AlsaPcmDriver : public HalDriver
{
public:
    /** The calls the driver makes on an open PCM (pcm is an snd_pcm_t*) and on its thread, with
        ALSA's and pthread's results. Tests replace them to play an under-run or an unplugged device. */
    class Io
    {
    public:
        virtual ~Io() = default;
        /** snd_pcm_readi. */
        virtual long readi(void* pcm, void* buffer, unsigned long frames);
        /** snd_pcm_writei. */
        virtual long writei(void* pcm, const void* buffer, unsigned long frames);
        /** snd_pcm_recover, silently. */
        virtual int recover(void* pcm, int error);
        /** pthread_setschedparam to SCHED_FIFO at the given priority; 0 or an errno value. */
        virtual int setRealTimePriority(std::thread& thread, int priority);
        /** snd_pcm_open (pcm receives an snd_pcm_t*); 0 or a negative errno value. */
        virtual int open(void** pcm, const std::string& name, bool capture, bool nonBlocking);
        /** Drops ALSA's configuration, so that the next open reads it anew: a sound server that
            started since answers through the "default" PCM only then. */
        virtual void reloadConfiguration();
    };

    /** Probes pcmName in both directions; a direction that does not open has no channels.
        io null: the real calls. */
    AlsaPcmDriver(std::string pcmName, std::string displayName, std::unique_ptr<Io> io = nullptr);
    ~AlsaPcmDriver() override;

    /** ALSA's "default" PCM, which reaches the desktop's sound server where one runs, and is named
        apart from the program's own "Default Device" (whatever the system's default output is). */
    static constexpr const char* kDefaultPcm = "default";
    static constexpr const char* kDefaultPcmName = "ALSA Default Output";

    /** The "default" PCM, whether it answers or not, and one device per sound-card PCM that opens in
        some direction. */
    static std::vector<std::unique_ptr<AlsaPcmDriver>> probeAll();

    const std::string& pcmName() const { return pcm; }
    /** Under-runs and over-runs recovered since construction (any thread). */
    int xrunCount() const { return xruns.load(); }
    int dropoutCount() const override { return xruns.load(); }
    /** Cycles run since construction. */
    long cycleCount() const { return cycles.load(); }
    /** True from a start until stop(), or until the stream ended because the device went away. */
    bool isRunning() const { return running.load(); }
    /** True once the stream ended because the device went away; the next start clears it. */
    bool isLost() const { return lost.load(); }

    std::string name() const override { return displayName; }
    std::string uid() const override { return "alsa:" + pcm; }
    UInt32 inputChannels() const override;
    UInt32 outputChannels() const override;
    /** The common rates (8 to 192 kHz) the PCM accepts, each as a range of its own. */
    std::vector<AudioValueRange> sampleRateRanges() const override;
    AudioValueRange frameSizeRange() const override;
    bool start(const HalStreamFormat& format, HalCycle cycle) override;
    void stop() override;
    bool probeAgain() override;

private:
    struct Caps
    {
        UInt32 channels = 0;
        std::vector<double> rates;
        double minPeriod = 0, maxPeriod = 0;
        /** Why the PCM did not open (ALSA's own words where it had some); empty when it did. */
        std::string refusal;
    };
    /** Opens the PCM briefly, keeping ALSA's complaints out of the log. */
    Caps probe(bool capture);
    /** Logs whether the PCM answers when that changed since the last probe. */
    void reportAnswer();
    /** Opens and sets up one direction of the stream; null when the PCM refuses. */
    void* openStream(bool capture, const HalStreamFormat& format, UInt32 channels);
    /** Opens the directions the format asks for, or none. I/O thread, before its loop. */
    bool openStreams(const HalStreamFormat& format);
    void run(HalStreamFormat format, HalCycle cycle);
    /** Mends an error of readi or writei; false when the device is gone. I/O thread. */
    bool recover(void* stream, long error);
    /** Gives the I/O thread real-time priority; a refusal is reported once in the driver's life. */
    void raisePriority();

    std::string pcm;
    std::string displayName;
    std::unique_ptr<Io> io;
    mutable std::mutex capsMutex; // a device found again is read anew while others ask about it
    Caps in, out;
    void* playback = nullptr; // snd_pcm_t*
    void* capture = nullptr;  // snd_pcm_t*
    std::thread thread;
    std::atomic<bool> stopping {false};
    std::atomic<bool> running {false};
    std::atomic<bool> lost {false};
    std::atomic<int> xruns {0};
    std::atomic<long> cycles {0};
    bool priorityRefusalReported = false; // controlling thread only
    int answered = -1;                    // the probes' last outcome (-1 none yet); the prober's thread
};
} // namespace zem::coreaudio

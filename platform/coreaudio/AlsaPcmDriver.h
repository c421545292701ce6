#pragma once
#include "platform/coreaudio/HalDriver.h"

#include <atomic>
#include <chrono>
#include <future>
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
    server's) are born of that thread and share its priority. The same thread closes
    the streams when it leaves its loop: a sound server's plug-in may wait forever in
    a close made from another thread once its server died.

    Under-runs and over-runs are recovered and counted. A sound server's stream is
    never stopped by ALSA on an under-run, so the driver watches it itself: once the
    server plays the stream, a cycle whose I/O returns later than the buffer lasts
    after the one before, or a stream whose delay fell to nothing, counts as a dropout
    too. Until then (the first fill of the buffer, and the server's own start, which
    may take it seconds) nothing is late. The count is for other threads to report,
    the I/O thread never logs. An error no recovery mends (the device was unplugged,
    its server was killed) ends the thread: the driver then reads as lost and not
    running, and tells its lost handler; so does a start that fails because the PCM
    no longer opens at all (it went away while idle).

    prepare() opens the stream ahead of a start and feeds it silence until a start of
    the same format takes it over, running: a device that returns is played on without
    the wait for its server's start. Unclaimed for kStandbyPatience, it closes again.
    Prepared while a stream of another format runs (a new buffer size), it opens beside
    it; the stop before the start then lets the running stream play out what it holds
    on its own thread while the prepared one takes over, so that the music goes on. Its
    silence queues no more than the running stream still holds (it counts as played only
    then), and its first music waits for the silence between the two: the music it takes
    over sounds where the running stream's last music ends, whichever buffer is larger.
    A device that goes away takes the stream prepared beside it along: nothing of it
    keeps the device from being looked for again.

    Each dropout has a cause: an under-run or over-run ALSA reports is the program's
    lateness; on a sound server's stream, a late cycle is the server's stall when the
    program's own part of it was the smaller and the server kept it waiting longer than
    the largest buffer offered would have lasted (no buffer size mends that), and the
    program's lateness otherwise; the server's going while it played the stream is a dropout
    too (one right before it was that going). A prepared stream taken over before its server first asked for it (a return
    whose server took longer over the stream than the switch waits) holds the decks still
    until the server asks: beyond what the largest buffer holds, that is the server's stall.

    stop() waits for the thread at most kCloseWait; a thread still stuck in the PCM
    then is left behind (said in one line) and finishes on its own: what it can still
    touch is its own run's, never the driver's nor a later run's.
*/
class AlsaPcmDriver : public HalDriver
{
public:
    /** The calls the driver makes on an open PCM (pcm is an snd_pcm_t*) and on its thread, with
        ALSA's and pthread's results. Tests replace them to play an under-run, an unplugged device,
        a stalled server or a close that never returns. */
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
        /** snd_pcm_close. */
        virtual int close(void* pcm);
        /** snd_pcm_drain: plays out what the stream holds. */
        virtual int drain(void* pcm);
        /** snd_pcm_delay: the frames queued ahead of what sounds now, or a negative errno value. */
        virtual long delay(void* pcm);
        /** snd_pcm_avail: the frames the stream has room for, or a negative errno value. */
        virtual long avail(void* pcm);
        /** Whether the PCM hands its stream to a sound server (PulseAudio's or PipeWire's plug-in). */
        virtual bool isSoundServer(void* pcm);
        /** snd_pcm_state: whether the stream has started (its first fill is written) and runs. */
        virtual bool started(void* pcm);
        /** The monotonic clock the I/O thread times its cycles with. */
        virtual std::chrono::steady_clock::time_point now();
        /** Lets the I/O thread wait on purpose (a prepared stream keeping its queue short). */
        virtual void pause(std::chrono::nanoseconds duration);
        /** Drops ALSA's configuration, so that the next open reads it anew: a sound server that
            started since answers through the "default" PCM only then. */
        virtual void reloadConfiguration();
    };

    /** The longest stop() waits for the I/O thread to leave the PCM before leaving it behind. */
    static constexpr std::chrono::milliseconds kCloseWait {500};
    /** How long a prepared stream waits for its start before it closes again. */
    static constexpr std::chrono::milliseconds kStandbyPatience {10000};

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
    /** Dropouts since construction (any thread): under-runs and over-runs recovered, and the
        stalls and empty queues seen on a sound server's stream. */
    int xrunCount() const;
    DropoutCounts dropouts() const override;
    /** Cycles run since construction (a prepared stream's silence is none). */
    long cycleCount() const;
    /** True from a start until stop(), or until the stream ended because the device went away. */
    bool isRunning() const;
    /** True once the stream ended because the device went away; the next start clears it. */
    bool isLost() const;
    /** Replaces kStandbyPatience for the streams prepared from now on (tests). */
    void setStandbyPatience(std::chrono::milliseconds patience) { standbyPatience = patience; }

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
    bool prepare(const HalStreamFormat& format) override;
    bool preparedPlays() const override;

private:
    struct Caps
    {
        UInt32 channels = 0;
        std::vector<double> rates;
        double minPeriod = 0, maxPeriod = 0;
        /** Why the PCM did not open (ALSA's own words where it had some); empty when it did. */
        std::string refusal;
    };
    /** What the I/O threads share with the driver: kept alive by each of them. */
    struct Shared;
    /** One start's (or preparation's) streams, its thread's state and its counts: all a thread
        left behind can touch. */
    struct Run;
    /** When a run's last music ends sounding, for a run prepared beside it. */
    struct MusicEnd;
    /** Opens the PCM briefly, keeping ALSA's complaints out of the log. */
    Caps probe(bool capture);
    /** Logs whether the PCM answers when that changed since the last probe. */
    void reportAnswer();
    /** Starts the I/O thread of run and waits until its streams opened; false (the thread joined)
        when they did not. */
    bool launch(const std::shared_ptr<Run>& run);
    /** Ends the thread's run, waiting for it at most kCloseWait. */
    void endRun(const std::shared_ptr<Run>& run);
    /** Tells the run's thread to end and takes over what it counted, without waiting for it. */
    void retireRun(const std::shared_ptr<Run>& run);
    /** Joins the run's thread when it finished; otherwise leaves it behind, said in the log. */
    void joinOrLeave(Run& run, bool finished);
    /** Joins the threads of streams that play out what they hold once they ended; with wait, each
        is waited for at most kCloseWait and then left behind. */
    void reapDraining(bool wait);
    /** Joins a prepared stream's thread that ended by itself (unclaimed, or its device gone). */
    void reapStandby();
    /** The I/O thread's body: opens, loops, closes. */
    static void runThread(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Run>& run,
                          const std::string& pcmName, std::promise<bool>& opened);
    /** Gives the I/O thread real-time priority; a refusal is reported once in the driver's life. */
    void raisePriority(std::thread& thread);

    std::string pcm;
    std::string displayName;
    std::shared_ptr<Shared> shared;
    mutable std::mutex capsMutex; // a device found again is read anew while others ask about it
    Caps in, out;
    // The run started and the run prepared (both while a stream of another format is prepared
    // beside the running one), and what the runs that ended counted: written by the controlling
    // thread, read by any under runsMutex.
    mutable std::mutex runsMutex;
    std::shared_ptr<Run> current;
    std::shared_ptr<Run> standby;
    DropoutCounts endedDropouts;
    long endedCycles = 0;
    bool endedLost = false;
    std::vector<std::shared_ptr<Run>> draining; // runs that play out what they hold; controlling thread only
    std::chrono::milliseconds standbyPatience = kStandbyPatience;
    bool priorityRefusalReported = false; // controlling thread only
    int answered = -1;                    // the probes' last outcome (-1 none yet); the prober's thread
};
} // namespace zem::coreaudio

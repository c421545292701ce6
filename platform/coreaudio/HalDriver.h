#pragma once
#include "platform/coreaudio/CoreAudioTypes.h"

#include <array>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace zem::coreaudio {
/** The real-time priority (SCHED_FIFO) a device's audio thread asks for. */
inline int audioThreadPriority()
{
    return sched_get_priority_min(SCHED_FIFO) + 10;
}

/** Gives thread SCHED_FIFO at priority; 0 or an errno value (no rights: EPERM). */
inline int setRealTimePriority(std::thread& thread, int priority)
{
    sched_param param {};
    param.sched_priority = priority;
    return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}
/** One device's stream while it runs: interleaved float32, one buffer per direction. */
struct HalStreamFormat
{
    double rate = 0.0;
    UInt32 frames = 0;
    UInt32 inputChannels = 0;
    UInt32 outputChannels = 0;
};

/** Why a stream dropped out, as far as its driver can tell. */
enum class DropoutCause : int
{
    /** The program was late: its cycle or its wake-up came after what the device still held. */
    Late = 0,
    /** The sound server stopped taking the stream while the program kept up. */
    ServerStalled = 1,
    /** The sound server went away under the stream. */
    ServerGone = 2,
};
constexpr int kDropoutCauses = 3;

/** Dropouts counted by cause. */
struct DropoutCounts
{
    std::array<int, kDropoutCauses> byCause {};
    int of(DropoutCause cause) const { return byCause[size_t(cause)]; }
    int total() const { return byCause[0] + byCause[1] + byCause[2]; }
};

/** The cycle a driver calls: input frames (null without input), output to fill (null without output). */
using HalCycle = std::function<void(const float* input, float* output, UInt32 frames)>;

/** What a device is and how it is clocked; the system layer builds the object model over it. */
class HalDriver
{
public:
    virtual ~HalDriver() = default;
    virtual std::string name() const = 0;
    virtual std::string uid() const = 0;
    virtual UInt32 inputChannels() const = 0;
    virtual UInt32 outputChannels() const = 0;
    virtual std::vector<AudioValueRange> sampleRateRanges() const = 0;
    virtual AudioValueRange frameSizeRange() const = 0;
    /** Opens the stream and calls cycle from a thread of its own, paced by the device, until stop(). */
    virtual bool start(const HalStreamFormat& format, HalCycle cycle) = 0;
    /** Ends the stream and joins its thread; never called from that thread. */
    virtual void stop() = 0;
    /** Dropouts (under-runs and over-runs recovered, stalls, blocks skipped to keep time) since
        construction, by cause; any thread. */
    virtual DropoutCounts dropouts() const { return {}; }
    int dropoutCount() const { return dropouts().total(); }
    /** Looks for a device that went away (or was absent from the start) again, reading its channels
        and ranges anew; true when it answers. Never while it runs; off the audio threads. */
    virtual bool probeAgain() { return false; }
    /** Opens the stream of format ahead of a start that is to come, so that another device plays on
        meanwhile and the start finds the stream running; true when it opened. A start of another
        format, or none for a while, closes it again. While the driver runs, the stream opens beside
        the running one where the device allows two (a sound server's): the stop that comes before
        the start then lets the running stream play out what it holds instead of cutting it off.
        Off the audio threads. */
    virtual bool prepare(const HalStreamFormat&) { return false; }
    /** Whether the stream prepare() opened is played by the device yet (and, beside a running
        stream, would not make the music it takes over late); any thread. */
    virtual bool preparedPlays() const { return false; }

    /** Installed by the system layer before the first start: told once the stream ended by itself
        because the device went away. It runs on the driver's own thread, so it may only signal. */
    void setLostHandler(std::function<void()> handler) { m_lostHandler = std::move(handler); }

protected:
    /** Called by a driver from its own thread after it left its loop for good. */
    void reportLost()
    {
        if (m_lostHandler)
            m_lostHandler();
    }

private:
    std::function<void()> m_lostHandler;
};
} // namespace zem::coreaudio

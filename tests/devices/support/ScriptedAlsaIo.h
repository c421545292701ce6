#pragma once
// ALSA's I/O calls with failures a test plays on cue: under-runs the real
// recovery mends, an error that says the device was unplugged, a device that
// does not open (its sound server is down; ALSA is asked for a PCM it does not
// know, so that it complains for real), a refused real-time priority.
// Everything else goes to ALSA itself.
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "tests/common/AllocationCounter.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

namespace devicetest {

class ScriptedAlsaIo : public zem::coreaudio::AlsaPcmDriver::Io
{
public:
    long writei(void* pcm, const void* buffer, unsigned long frames) override
    {
        if (const int error = failWith.load())
            return error;
        if (underRuns.load() > 0 && underRuns.fetch_sub(1) > 0)
            return -EPIPE;
        return Io::writei(pcm, buffer, frames);
    }

    long readi(void* pcm, void* buffer, unsigned long frames) override
    {
        if (const int error = failWith.load())
            return error;
        return Io::readi(pcm, buffer, frames);
    }

    int recover(void* pcm, int error) override
    {
        if (!complainWhileRecovering.load())
            return Io::recover(pcm, error);
        // As a sound server's plug-in does when it builds its stream anew, through ALSA's own
        // error handler; counted on the I/O thread, which may neither log nor allocate.
        AllocationCounter::arm();
        const int result = Io::recover(pcm, error);
        snd_lib_error(__FILE__, __LINE__, __func__, error, "scripted complaint of a recovery");
        const AllocationCounter::Counts counts = AllocationCounter::disarm();
        recoveryAllocations.fetch_add(int(counts.allocations + counts.frees));
        return result;
    }

    int setRealTimePriority(std::thread& thread, int priority) override
    {
        raisedThread.store(thread.get_id());
        ++priorityRequests;
        const int answer = priorityAnswer.load();
        return answer >= 0 ? answer : Io::setRealTimePriority(thread, priority);
    }

    int open(void** pcm, const std::string& name, bool capture, bool nonBlocking) override
    {
        opens.fetch_add(1);
        if (!nonBlocking) {
            streamOpens.fetch_add(1);
            if (std::this_thread::get_id() != raisedThread.load())
                streamOpensElsewhere.fetch_add(1);
        }
        // An absent PCM fails in ALSA itself, which complains as it does on a machine without one.
        if (absent.load())
            return Io::open(pcm, "zorvane_absent_pcm", capture, nonBlocking);
        return Io::open(pcm, name, capture, nonBlocking);
    }

    void reloadConfiguration() override { reloads.fetch_add(1); }

    /** While set, the PCM does not open: probes find nothing. */
    std::atomic<bool> absent {false};
    /** Opens tried (probes and starts), and configuration reloads asked for. */
    std::atomic<int> opens {0};
    std::atomic<int> reloads {0};
    /** The next writes that fail as under-runs (-EPIPE). */
    std::atomic<int> underRuns {0};
    /** While set, each recovery makes ALSA complain, and what it allocates is counted. */
    std::atomic<bool> complainWhileRecovering {false};
    std::atomic<int> recoveryAllocations {0};
    /** Once set (a negative errno), every read and write fails with it. */
    std::atomic<int> failWith {0};
    /** The answer to raising the priority: 0 granted, an errno refused, -1 what the system says. */
    std::atomic<int> priorityAnswer {-1};
    std::atomic<int> priorityRequests {0};
    /** The thread last given real-time priority. */
    std::atomic<std::thread::id> raisedThread {};
    /** Streams opened to play (blocking opens; probes do not block), and those opened on another
        thread than the one last given real-time priority. */
    std::atomic<int> streamOpens {0};
    std::atomic<int> streamOpensElsewhere {0};
};

} // namespace devicetest

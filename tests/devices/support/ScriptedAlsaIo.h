#pragma once
// ALSA's I/O calls with failures a test plays on cue: under-runs the real
// recovery mends, an error that says the device was unplugged, a device that
// does not open (its sound server is down), a refused real-time priority.
// Everything else goes to ALSA itself.
#include "platform/coreaudio/AlsaPcmDriver.h"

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

    int setRealTimePriority(std::thread& thread, int priority) override
    {
        ++priorityRequests;
        const int answer = priorityAnswer.load();
        return answer >= 0 ? answer : Io::setRealTimePriority(thread, priority);
    }

    int open(void** pcm, const std::string& name, bool capture, bool nonBlocking) override
    {
        opens.fetch_add(1);
        if (absent.load()) {
            *pcm = nullptr;
            return -ENOENT;
        }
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
    /** Once set (a negative errno), every read and write fails with it. */
    std::atomic<int> failWith {0};
    /** The answer to raising the priority: 0 granted, an errno refused, -1 what the system says. */
    std::atomic<int> priorityAnswer {-1};
    std::atomic<int> priorityRequests {0};
};

} // namespace devicetest

#pragma once
// ALSA's I/O calls with failures a test plays on cue: under-runs the real
// recovery mends, an error that says the device was unplugged, a device that
// does not open (its sound server is down; ALSA is asked for a PCM it does not
// know, so that it complains for real), a refused real-time priority, a close
// that does not return, and a sound server's stream: its clock (one period a
// cycle, a stall on cue, its start after the first fill) and its queue. Everything else goes
// to ALSA itself.
#include "platform/coreaudio/AlsaPcmDriver.h"
#include "tests/common/AllocationCounter.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace devicetest {

class ScriptedAlsaIo : public zem::coreaudio::AlsaPcmDriver::Io
{
public:
    long writei(void* pcm, const void* buffer, unsigned long frames) override
    {
        if (holdNext.exchange(false)) {
            std::unique_lock<std::mutex> lock(writeMutex);
            ++writesHeld;
            writeReleased.wait(lock, [this] { return heldWriteAnswer != 0; });
            return heldWriteAnswer;
        }
        // The look after a write is the write's, whatever it answers.
        wrote.store(true);
        if (const int error = failWith.load())
            return error;
        if (underRuns.load() > 0 && underRuns.fetch_sub(1) > 0)
            return -EPIPE;
        // The write that starts a scripted server's stream: its first request comes this late (the
        // clock shows a stall at the next look, the end of the cycle whose write waits for it).
        bool firstRequest = false;
        if (soundServer.load()) {
            std::lock_guard<std::mutex> lock(startMutex);
            if (!startedStreams.contains(pcm))
                stallNs.fetch_add(startStallNs.exchange(0));
            else
                firstRequest = firstRequests.insert(pcm);
        }
        if (firstRequest) {
            // Held while the test holds server starts: the server has not asked for the stream yet.
            std::unique_lock<std::mutex> lock(startMutex);
            if (holdStarts) {
                ++startsHeld;
                startReleased.wait(lock, [this] { return !holdStarts; });
            }
        }
        const long written = Io::writei(pcm, buffer, frames);
        if (written > 0) {
            writes.fetch_add(1);
            std::lock_guard<std::mutex> lock(startMutex);
            startedStreams.insert(pcm);
        }
        wrote.store(true);
        return written;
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
            if (capture)
                captureOpens.fetch_add(1);
            if (std::this_thread::get_id() != raisedThread.load())
                streamOpensElsewhere.fetch_add(1);
        }
        if (busy.load() && !nonBlocking)
            return -EBUSY;
        // An absent PCM fails in ALSA itself, which complains as it does on a machine without one;
        // or in a sound server's plug-in, which ends its complaint with a line break.
        if (absent.load() && serverDown.load()) {
            *pcm = nullptr;
            snd_lib_error(__FILE__, __LINE__, __func__, 0, "PulseAudio: Unable to connect: Connection refused\n");
            return -ECONNREFUSED;
        }
        if (absent.load())
            return Io::open(pcm, "zorvane_absent_pcm", capture, nonBlocking);
        const int result = Io::open(pcm, name, capture, nonBlocking);
        if (result == 0 && !nonBlocking) {
            std::lock_guard<std::mutex> lock(closeMutex);
            streams.insert(*pcm);
        }
        return result;
    }

    void reloadConfiguration() override { reloads.fetch_add(1); }

    int drain(void* pcm) override
    {
        drains.fetch_add(1);
        return Io::drain(pcm);
    }

    int close(void* pcm) override
    {
        {
            std::lock_guard<std::mutex> lock(startMutex);
            startedStreams.erase(pcm);
            firstRequests.erase(pcm);
        }
        {
            std::unique_lock<std::mutex> lock(closeMutex);
            if (streams.erase(pcm) == 0)
                return Io::close(pcm); // a probe's
            closesBegun.fetch_add(1);
            if (std::this_thread::get_id() != raisedThread.load())
                closesElsewhere.fetch_add(1);
            closeReleased.wait(lock, [this] { return !holdCloses; });
        }
        const int result = Io::close(pcm);
        closesEnded.fetch_add(1);
        return result;
    }

    /** Holds the next write until releaseWrite(), which it then returns: a write stuck in a
        plug-in whose server stalled, answering once it lets go. */
    void holdNextWrite() { holdNext.store(true); }
    void releaseWrite(int answer)
    {
        {
            std::lock_guard<std::mutex> lock(writeMutex);
            heldWriteAnswer = answer;
        }
        writeReleased.notify_all();
    }
    /** Whether a held write waits now. */
    bool writeHeld()
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        return writesHeld > 0 && heldWriteAnswer == 0;
    }

    /** Holds the close of every stream from now on until releaseCloses(), as a dead server's
        plug-in may; probes close as usual. */
    void holdAllCloses()
    {
        std::lock_guard<std::mutex> lock(closeMutex);
        holdCloses = true;
    }
    void releaseCloses()
    {
        {
            std::lock_guard<std::mutex> lock(closeMutex);
            holdCloses = false;
        }
        closeReleased.notify_all();
    }

    bool isSoundServer(void* pcm) override { return soundServer.load() || Io::isSoundServer(pcm); }

    bool started(void* pcm) override
    {
        // A scripted server's stream starts once its first fill, a write, is made.
        if (!soundServer.load())
            return Io::started(pcm);
        std::lock_guard<std::mutex> lock(startMutex);
        return startedStreams.contains(pcm);
    }

    /** From now on a scripted server's streams wait at their first request (the write after their
        first fill) until releaseServerStarts(): a server that takes its time over a new stream. */
    void holdServerStarts()
    {
        std::lock_guard<std::mutex> lock(startMutex);
        holdStarts = true;
    }
    void releaseServerStarts()
    {
        {
            std::lock_guard<std::mutex> lock(startMutex);
            holdStarts = false;
        }
        startReleased.notify_all();
    }
    /** Streams whose first request was held so far. */
    int heldServerStarts()
    {
        std::lock_guard<std::mutex> lock(startMutex);
        return startsHeld;
    }

    long delay(void* pcm) override
    {
        const long scripted = queued.load();
        return scripted >= 0 ? scripted : Io::delay(pcm);
    }

    std::chrono::steady_clock::time_point now() override
    {
        if (countCycleAllocations.load()) {
            // From one look to the next is one whole cycle of the I/O thread.
            const AllocationCounter::Counts counts = AllocationCounter::disarm();
            if (cycleCounting)
                cycleAllocations.fetch_add(int(counts.allocations + counts.frees));
            cycleCounting = true;
            AllocationCounter::arm();
        }
        if (!ownClock.load())
            return Io::now();
        // The thread looks before its write and after it: a server's stall is the write's (it
        // returns that late), the program's own lateness comes before it.
        const bool afterWrite = wrote.exchange(false);
        const long long stall = afterWrite ? stallNs.exchange(0) : lateNs.exchange(0);
        if (stall != 0) {
            const long after = queuedAfterStall.exchange(-2);
            if (after != -2)
                queued.store(after);
            underRuns.fetch_add(underRunsAfterStall.exchange(0));
            if (const int error = failAfterStall.exchange(0))
                failWith.store(error);
        }
        // The look sees the time that passed up to it, the stall or lateness included.
        const long long step = periodNs.load() / 2 + stall;
        const long long t = clockNs.fetch_add(step) + step;
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t));
    }

    /** Whether the PCM passes for a sound server's (its stream is watched for starving). */
    std::atomic<bool> soundServer {false};
    /** Frames queued in the stream as its delay says; -1: what ALSA says. */
    std::atomic<long> queued {-1};
    /** While set, the I/O thread's clock is this one: each cycle (two looks) moves it one period on,
        and a stall or lateness set on cue once more. */
    std::atomic<bool> ownClock {false};
    std::atomic<long long> clockNs {1000000000};
    std::atomic<long long> periodNs {0};
    std::atomic<long long> stallNs {0};
    /** How late the program comes to its next write (its cycle or its wake-up), on cue. */
    std::atomic<long long> lateNs {0};
    /** The under-runs the writes report after the stall (as a plug-in does once its server is back);
        set them before the stall. */
    std::atomic<int> underRunsAfterStall {0};
    /** Once the stall is seen, every read and write fails with this (a server that stalled and
        then went away); set it before the stall. */
    std::atomic<int> failAfterStall {0};
    /** What the queue holds from the stall on (-2: unchanged); set it before the stall. */
    std::atomic<long> queuedAfterStall {-2};
    /** How long a scripted server takes over its start: the clock's stall on the first write after it. */
    std::atomic<long long> startStallNs {0};
    /** Streams drained before their close (played out). */
    std::atomic<int> drains {0};
    /** Writes made (a scripted server's stream starts after its first). */
    std::atomic<int> writes {0};
    /** While set, what each cycle of a watched stream allocates or frees is counted (its I/O thread
        calls now() twice a cycle, before its write and after). */
    std::atomic<bool> countCycleAllocations {false};
    std::atomic<int> cycleAllocations {0};
    /** Streams opened to capture (blocking opens). */
    std::atomic<int> captureOpens {0};
    /** Streams' closes begun and ended, and those made on another thread than the one last given
        real-time priority. */
    std::atomic<int> closesBegun {0};
    std::atomic<int> closesEnded {0};
    std::atomic<int> closesElsewhere {0};

    /** While set, streams do not open to play or record (another program holds the device); probes do. */
    std::atomic<bool> busy {false};
    /** While set, the PCM does not open: probes find nothing. */
    std::atomic<bool> absent {false};
    /** With absent: the PCM is a sound server's that is down, whose plug-in says so. */
    std::atomic<bool> serverDown {false};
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

private:
    std::atomic<bool> holdNext {false};
    std::mutex writeMutex;
    std::condition_variable writeReleased;
    int writesHeld = 0;
    long heldWriteAnswer = 0;
    std::mutex closeMutex;
    std::condition_variable closeReleased;
    bool holdCloses = false;
    bool cycleCounting = false;      // the I/O thread's
    std::atomic<bool> wrote {false}; // a write came since the last look (the I/O threads')
    std::set<void*> streams;         // opened to play or record, not closed yet
    std::mutex startMutex;
    std::condition_variable startReleased;
    /** A few streams, kept without allocating: the I/O threads' writes consult them. */
    struct StreamSet
    {
        std::array<void*, 16> members {};
        bool contains(void* pcm) const { return std::find(members.begin(), members.end(), pcm) != members.end(); }
        /** False when it was there already. */
        bool insert(void* pcm)
        {
            if (contains(pcm))
                return false;
            auto free = std::find(members.begin(), members.end(), nullptr);
            if (free != members.end())
                *free = pcm;
            return true;
        }
        void erase(void* pcm) { std::replace(members.begin(), members.end(), pcm, static_cast<void*>(nullptr)); }
    };
    StreamSet startedStreams; // a scripted server's streams whose first fill was written
    StreamSet firstRequests;  // ... and whose first request came
    bool holdStarts = false;
    int startsHeld = 0;
};

/** A sound server's stream whose I/O thread runs on the script's clock, a period each cycle. */
inline std::unique_ptr<ScriptedAlsaIo> serverOnItsOwnClock(long long periodNs, long queued)
{
    auto io = std::make_unique<ScriptedAlsaIo>();
    io->priorityAnswer.store(0);
    io->soundServer.store(true);
    io->ownClock.store(true);
    io->periodNs.store(periodNs);
    io->queued.store(queued);
    return io;
}

} // namespace devicetest

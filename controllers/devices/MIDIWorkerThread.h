#pragma once
// The per-device thread that drains the MIDI input buffer into the device's assignments.
#include "foundation/thread/PellorThread.h"
#include "foundation/thread/WakeUpSignal.h"

#include <atomic>
#include <memory>

class MIDIWorkerThreadListener;

/**
    Drains a device's MIDI input buffers on a thread of its own, so that the MIDI read
    thread only files messages and never runs assignment code in the common case.

    The filer calls wake() for each message filed as new; the worker, whenever messages are
    pending, takes the read buffer from its listener (which swaps the device's buffers) and
    hands every message in it back to the listener, one by one. A wake-up is never lost:
    one that comes between the worker's check and its wait ends that wait at once. With
    nothing to do the worker still looks for a stop every 2 seconds.

    Runs at priority -1 (scheduling priority 1) unless told otherwise.
*/
class MIDIWorkerThread : public PellorThread
{
public:
    /** The listener is not owned and must outlive the thread's run. */
    explicit MIDIWorkerThread(MIDIWorkerThreadListener* listener);
    /** Stops the worker, waiting as long as it takes. */
    ~MIDIWorkerThread() override;

    /** One more message waits in the write buffer: counts it and wakes the worker. Any
        thread; takes no lock and allocates nothing. */
    void wake();

    /**
        Asks the worker to stop and waits at most timeoutMs for it (negative: without
        limit); true when it ended. When it did not, the worker stays asked to stop: once
        its current listener call returns it calls the listener no more and ends.
    */
    bool stop(int timeoutMs);

    /**
        Stops the worker of an owner being torn down, waiting at most timeoutMs. When the
        worker ends it is deleted and the result is true. When it does not, one debug line
        (ownerFunction followed by "Failed to stop MIDIWorkerThread") says so and the worker
        is let go undeleted, since deleting it would wait for the thread without limit; the
        owner then keeps (leaks) what the worker's listener calls reach, its buffers above
        all, and goes on with its teardown instead of failing it.
    */
    static bool stopForTeardown(std::unique_ptr<MIDIWorkerThread>& worker, int timeoutMs, const char* ownerFunction);

    /** Messages filed as new and not yet taken out. */
    int pendingCount() const { return m_pendingCount.load(); }

protected:
    void run() override;

private:
    bool _shouldStop() const { return m_stopping.load() || threadShouldStop(); }

    MIDIWorkerThreadListener* m_listener;
    std::atomic<int> m_pendingCount {0};
    // Our own stop flag: PellorThread's notify and interrupt do not reach a worker that
    // waits on the wake-up signal.
    std::atomic<bool> m_stopping {false};
    WakeUpSignal m_wakeUp;
};

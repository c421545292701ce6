#pragma once
#include <boost/noncopyable.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <memory>

/**
    The base of every long-running worker: a subclass supplies run(), the base
    runs it on its own thread at a mapped real-time priority, offers the worker
    an interruptible sleep and a wait/notify pair, and stops it with a time-out.

    Priorities run from -1 to 10 and map to the POSIX scheduling priority
    trunc(p * 126 / 11) + 1, clamped to 1..127; the thread's scheduling policy is
    never changed, so a worker under the normal time-sharing policy keeps it and
    the refused priority is only reported: by setPriority()'s result, and by one
    logged line per worker object (its first refusal; later ones stay silent).

    A stop reaches the worker three ways at once: the stop flag (polled through
    threadShouldStop()), one notify (for a worker blocked in wait()) and a thread
    interrupt (for a worker in sleep(), wait() or another interruption point,
    where it unwinds run()). An exception other than the interrupt escaping run()
    ends the program.

    A subclass must stop the thread in its own destructor: the base destructor
    runs after the subclass is gone and cannot keep run() from using it.
*/
class PellorThread : private boost::noncopyable
{
public:
    /** Stores the priority (-1..10) and the tag handed to the per-thread hooks. */
    PellorThread(int priority, int tag);
    /** Stops the worker (waiting without limit) and frees what a timed-out stop left. */
    virtual ~PellorThread();

    /**
        Stops any running worker, then starts run() on a new thread; -2 keeps
        the stored priority. Called from the worker's own run(), the running pass is
        asked to end (interrupted) and is joined by the next stop from another thread. When the system refuses the thread,
        boost::thread_resource_error is thrown and the object stays stopped.
    */
    void startThread(int priority);
    /**
        Asks the worker to stop and joins it; a negative timeoutMs waits without
        limit. Returns false when the time-out passed first: the thread stays
        held and a later stopThread() or the destructor joins it.
    */
    bool stopThread(int timeoutMs);
    /**
        Stores the priority and applies it to the running worker, if any.
        Returns false when the system refused it (the worker keeps its old
        priority); true when it was applied or there is no worker to apply it to.
    */
    bool setPriority(int priority);
    /** The priority stored last (-1..10). */
    int priority() const { return m_priority.load(); }

    /** Sleeps the calling worker; an interruption point, so a stop ends it. */
    void sleep(int ms);
    /** Wakes one thread blocked in wait(); lost when nobody waits. */
    void notify();
    /** Blocks until notified (an interruption point). */
    void wait();
    /** Blocks until notified or until ms milliseconds passed; true when notified. */
    bool wait(int ms);

    /** True once a stop was asked for; workers poll it in their loops. */
    bool threadShouldStop() const;
    /** True from startThread() until a completed stopThread(), also after run() returned. */
    bool isThreadRunning() const;

    /** The POSIX scheduling priority a worker priority maps to (1..127). */
    static int schedulingPriority(int priority);

    /** Stands for pthread_setschedparam(): 0, or the error number of a refusal. */
    using SchedulingCall = int (*)(pthread_t thread, int policy, const sched_param* param);
    /**
        Replaces the call that applies priorities and returns the one it
        replaced; null restores pthread_setschedparam(). Tests use it to act as
        a system that grants or refuses real-time priorities. The refusal is
        logged afresh after a replacement.
    */
    static SchedulingCall setSchedulingCall(SchedulingCall call);

    /** Called on the worker thread before run(); nothing to do on this system. */
    static void initializeThread(int tag);
    /** Called on the worker thread after run(); nothing to do on this system. */
    static void uninitializeThread(int tag);

protected:
    /** The worker's body. */
    virtual void run() = 0;

private:
    void _run();
    // Applies the mapped priority (to the calling thread when thread is null);
    // logs the first refusal of this worker.
    bool _applyPriority(boost::thread* thread, int priority);
    // Interrupts and joins a pass that restarted the worker from its own run().
    void _joinFinishingPass();

    std::atomic<bool> m_stopRequested {false};
    std::unique_ptr<boost::thread> m_thread;
    std::unique_ptr<boost::thread> m_finishingPass;
    std::atomic<int> m_priority;
    int m_tag;
    boost::condition_variable m_condition;
    boost::mutex m_waitMutex;
    std::atomic<int> m_startState {0};
};

#pragma once
// Wakes one worker thread from any thread, the audio thread included.
#include <semaphore.h>

/**
    A counting wake-up for one waiting worker. post() takes no lock and allocates nothing,
    so the audio thread may call it; the worker waits with a time-out and, once woken,
    swallows every post made so far, since one pass of its work serves them all.
*/
class WakeUpSignal
{
public:
    WakeUpSignal();
    ~WakeUpSignal();
    WakeUpSignal(const WakeUpSignal&) = delete;
    WakeUpSignal& operator=(const WakeUpSignal&) = delete;

    /** Wakes the worker (any thread). */
    void post();
    /** Waits until a post or until timeoutNs nanoseconds have passed on the monotonic
        clock; true when woken (or when waiting failed, so that the caller never spins). */
    bool wait(long long timeoutNs);
    /** Forgets the posts made so far. */
    void clear();

private:
    sem_t m_semaphore;
};

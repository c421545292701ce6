/*
 * Builds the wake-up on a POSIX semaphore: post() raises its count, and a wait() that does not
 * time out drains the count, so several posts cost one wake.
 */
#include "foundation/thread/WakeUpSignal.h"

#include <cerrno>
#include <ctime>

WakeUpSignal::WakeUpSignal()
{
    sem_init(&m_semaphore, 0, 0);
}

WakeUpSignal::~WakeUpSignal()
{
    sem_destroy(&m_semaphore);
}

void WakeUpSignal::post()
{
    sem_post(&m_semaphore);
}

bool WakeUpSignal::wait(long long timeoutNs)
{
    constexpr long long second = 1000000000LL;
    timespec until {};
    clock_gettime(CLOCK_MONOTONIC, &until);
    // The carry must reach tv_sec: 0.7 s plus 1.5 s gives 1200000000 ns here, hence 2 s and
    // 200000000 ns.
    const long long nanoseconds = until.tv_nsec + timeoutNs % second;
    until.tv_sec += time_t(timeoutNs / second + nanoseconds / second);
    until.tv_nsec = long(nanoseconds % second);
    for (;;) {
        if (sem_clockwait(&m_semaphore, CLOCK_MONOTONIC, &until) == 0)
            break;
        if (errno == ETIMEDOUT)
            return false;
        if (errno != EINTR)
            break;
    }
    clear();
    return true;
}

void WakeUpSignal::clear()
{
    while (sem_trywait(&m_semaphore) == 0) {}
}

/*
 * Compares the clock's time with a stored deadline as the clock ticks and, once per arming, calls
 * back into the signal path that was given as owner.
 */
#include "engine/deck/SkipProtectionTimer.h"
#include "engine/deck/SignalPath.h"

SkipProtectionTimer::SkipProtectionTimer(SignalPath* owner, PellorTimer* timer, double duration)
    : m_owner(owner)
    , m_duration(duration)
    , m_clock(timer)
{
}

SkipProtectionTimer::~SkipProtectionTimer()
{
    if (m_registered && m_clock)
        m_clock->unregisterReceiver(this);
    m_clock.reset();
}

void SkipProtectionTimer::arm(bool needle)
{
    if (!m_clock)
        return;
    m_armed = false;
    if (!m_registered) {
        m_timer = m_clock.get();
        m_clock->registerReceiver(this);
    }
    m_registered = true;
    m_armed = true;
    m_deadline = m_clock->getExactTime() + m_duration;
    m_needle = needle;
}

void SkipProtectionTimer::timeUpdate(double totalTime, double, PellorTimer*)
{
    if (!m_clock || !(totalTime > m_deadline) || !m_armed)
        return;
    // Cleared before the callback, so a call that arms the timer again from inside it is not
    // undone here.
    m_armed = false;
    if (m_needle)
        m_owner->_needleTimerExpired();
    else
        m_owner->_skipEnd();
}

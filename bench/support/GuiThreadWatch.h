#pragma once
// Waiting on the GUI thread's event loop, and the longest stall it suffers meanwhile.
#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace benchsupport {

/**
    The longest time between two ticks of a 5 ms timer on the GUI thread while it lives,
    the gap still open included; and the most processor time the GUI thread spent between
    two ticks (busyMs): on a machine shared with other work a gap also holds the time the
    thread waited for a core, the processor time only its own work.
*/
class GapWatch
{
public:
    GapWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, double(m_clock.nsecsElapsed()) / 1e6);
            m_clock.restart();
            const double cpu = threadCpuMs();
            m_busiestMs = std::max(m_busiestMs, cpu - m_lastCpuMs);
            m_lastCpuMs = cpu;
        });
        m_lastCpuMs = threadCpuMs();
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return std::max(m_longestMs, double(m_clock.nsecsElapsed()) / 1e6); }
    /** On the GUI thread only. */
    double busyMs() const { return std::max(m_busiestMs, threadCpuMs() - m_lastCpuMs); }

    /** The calling thread's processor time, in milliseconds. */
    static double threadCpuMs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longestMs = 0;
    double m_lastCpuMs = 0;
    double m_busiestMs = 0;
};

/** Runs the event loop until done() holds; false after timeoutMs. A 5 ms timer keeps it turning. */
template <typename Done>
bool runUntil(Done done, int timeoutMs = 300000)
{
    QTimer tick;
    tick.setInterval(5);
    tick.start();
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace benchsupport

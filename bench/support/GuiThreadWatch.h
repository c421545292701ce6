#pragma once
// Waiting on the GUI thread's event loop, and the longest stall it suffers meanwhile.
#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace benchsupport {

/**
    The longest time between two ticks of a 5 ms timer on the GUI thread while it lives,
    the gap still open included.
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
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return std::max(m_longestMs, double(m_clock.nsecsElapsed()) / 1e6); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longestMs = 0;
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

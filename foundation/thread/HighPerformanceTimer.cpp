/*
 * Converts platform clock ticks to seconds and measures total and lap times as differences between
 * such readings.
 */
#include "foundation/thread/HighPerformanceTimer.h"

#include "foundation/base/FoundationLog.h"

#include <QDebug>

HighPerformanceTimer::HighPerformanceTimer(const QString& label)
    : m_printOnDestruction(!label.isEmpty())
    , m_label(label)
{
    // Must come first, since getAbsoluteTime() scales by this ratio.
    zem::platform::timebaseInfo(&m_timebase);
    m_start = getAbsoluteTime();
    m_lapStart = m_start;
}

HighPerformanceTimer::~HighPerformanceTimer()
{
    if (m_printOnDestruction)
        qCDebug(lcFoundation) << "HighPerformanceTimerDebug()" << m_label << getAbsoluteTime() - m_start;
}

double HighPerformanceTimer::getAbsoluteTime() const
{
    // Ticks times numer/denom are nanoseconds: 24,000,000 ticks at 125/3 give 1 second.
    return (double(zem::platform::absoluteTime()) * 1e-9) * m_timebase.numer / m_timebase.denom;
}

double HighPerformanceTimer::getElaspedTime() const
{
    return getAbsoluteTime() - m_start;
}

void HighPerformanceTimer::reset()
{
    m_start = getAbsoluteTime();
}

void HighPerformanceTimer::endLap(const QString& lapName)
{
    // One reading ends this lap and starts the next, so the printing time counts towards the next
    // lap.
    const double now = getAbsoluteTime();
    qCDebug(lcFoundation) << "HighPerformanceTimerDebug()" << m_label + "::" + lapName << now - m_lapStart;
    m_lapStart = now;
}

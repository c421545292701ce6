#pragma once
#include "platform/mach/MachTime.h"

#include <QString>

/**
    A stopwatch in seconds on the monotonic clock that can print labelled laps.

    Readings are differences of an arbitrary origin, so only differences mean
    anything. A timer with a label prints its total time when it is destroyed;
    one without a label stays silent. Used by one thread; takes no lock and does
    not allocate while reading, so the audio callback may use it.
*/
class HighPerformanceTimer
{
public:
    /** Starts the timer; a non-empty label makes the destructor print the total time. */
    explicit HighPerformanceTimer(const QString& label = QString());
    /** Prints the label and the seconds since the start when the label is not empty. */
    ~HighPerformanceTimer();

    /** Seconds of the monotonic clock since its arbitrary origin. */
    double getAbsoluteTime() const;
    /** Seconds since construction or the last reset(). */
    double getElaspedTime() const;
    /** Restarts getElaspedTime(); the running lap is not touched. */
    void reset();
    /** Prints the label, "::", the lap name and the lap's seconds, and starts the next lap. */
    void endLap(const QString& lapName);

private:
    double m_start;
    double m_lapStart;
    bool m_printOnDestruction;
    QString m_label;
    zem::platform::TimebaseInfo m_timebase;
};

#pragma once
// The time source lockFile waits with.
#include <juce_core/juce_core.h>

/**
    What lockFile reads its own waiting time from and sleeps with between tries. The
    system's monotonic clock serves unless another is installed; tests install one that
    runs without real time passing. A lock file's age is read from the file itself and
    the wall clock, not from here.
*/
class LockFileClock
{
public:
    virtual ~LockFileClock() = default;

    /** A monotonic time in milliseconds. */
    virtual juce::int64 milliseconds() = 0;

    /** Waits about the given number of milliseconds before the next try. */
    virtual void sleep(int milliseconds) = 0;

    /** The clock in use: the installed one, else the system's. */
    static LockFileClock& current();

    /**
        Installs a clock (null puts the system's back). The caller keeps ownership and
        must not change it while any thread is inside lockFile.
    */
    static void install(LockFileClock* clock);
};

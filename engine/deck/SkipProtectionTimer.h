#pragma once
// The one-shot timers that guard a deck channel's vinyl control against skips and lifted needles.
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"

class SignalPath;

/**
    A one-shot protection timer of a deck channel's vinyl control: once armed, the idle
    tick past its deadline ends a suspected skip (skip kind) or reports a lifted needle
    (needle kind). It registers with the clock on first arming and stays registered.
*/
class SkipProtectionTimer : public PellorTimer::TimeReceiver
{
public:
    /** A disarmed, unregistered timer of the given duration in seconds. */
    SkipProtectionTimer(SignalPath* owner, PellorTimer* timer, double duration);
    ~SkipProtectionTimer() override;

    /** Arms the timer for duration seconds from now; needle selects the needle kind. Idle thread. */
    void arm(bool needle);
    /** Disarms it; it stays registered. */
    void disarm() { m_armed = false; }
    void setDuration(double seconds) { m_duration = seconds; }
    double getDuration() const { return m_duration; }
    bool isArmed() const { return m_armed; }
    double getDeadline() const { return m_deadline; }

    void timeUpdate(double totalTime, double deltaTime, PellorTimer* timer) override;

private:
    SignalPath* m_owner;
    double m_duration;
    bool m_needle = false;
    bool m_armed = false;
    double m_deadline = 0.0;
    zem::refptr<PellorTimer> m_clock;
    bool m_registered = false;
};

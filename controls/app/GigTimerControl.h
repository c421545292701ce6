#pragma once
// The gig timer: a count-down for the DJ's set, kept in "/Engine/GigTimer".
#include "controls/base/PellorNode.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"

#include <QString>
#include <QTime>

#include <atomic>
#include <functional>

class EngineListener;
class StateMap;

/**
    The node "/Engine/GigTimer": a count-down clock that any skin shows and drives through
    its properties.

    The user types a time into TimeValue ("h:m", anything after a second ":" is ignored)
    and presses StartTimer to count down that long, or EndTimer to count down to that time
    of day (read within the next twelve hours). While it counts, every tick of the engine
    clock writes the remaining time into TimeValue as "hh:mm:ss"; from one second before
    zero IsFlashing is on, and the count goes on below zero ("-00:01:05") until ResetTimer
    or the next start. Typed text is normalised to "hh:mm:00" while the timer is idle.
    While IsEditing is on (the GUI sets it while the user types), neither ticks nor
    normalising touch TimeValue.

    Every property is forced and unlisted: each start finds the timer idle at "00:00:00".

    Times are seconds on the engine clock (PellorTimer); the time of day comes from the
    system clock unless a test gives another source.

    Threads: stateChanged() runs on the thread that changed the property (the GUI thread,
    a controller's thread); timeUpdate() on the timer's idle thread. The times they share
    are atomic; property writes go through the tree's own locking. Changes on two threads
    at once are not serialised: a start racing with a tick may see the old end once.
*/
class GigTimerControl : public PellorNode, public PellorTimer::TimeReceiver
{
public:
    /** Where the time of day comes from. */
    using TimeOfDaySource = std::function<QTime()>;

    /** The node "GigTimer" under parent (not added to it) with its seven properties in
        map; ticks from timer. */
    GigTimerControl(PellorTimer* timer, PellorNode* parent, EngineListener* listener, StateMap* map);
    ~GigTimerControl() override;

    void stateChanged(Property* property) override;
    void timeUpdate(double total, double delta, PellorTimer* timer) override;

    /** Replaces the system clock as the source of the time of day (EndTimer); an empty
        source restores the system clock. Set it before changes arrive. */
    void setTimeOfDaySource(TimeOfDaySource source);

private:
    void _start();
    void _end();
    void _reset();
    void _edit();
    /** Reads the typed hours and minutes; each flag says whether its field is a number. */
    void _readTypedTime(int& hours, bool& hoursValid, int& minutes, bool& minutesValid) const;
    /** Stops the count and the flashing (Start and End do this first). */
    void _stopCounting();
    QTime _timeOfDay() const;

    zem::refptr<Property> m_startTimer;
    zem::refptr<Property> m_endTimer;
    zem::refptr<Property> m_resetTimer;
    zem::refptr<Property> m_timeValue;
    zem::refptr<Property> m_isEditing;
    zem::refptr<Property> m_isCounting;
    zem::refptr<Property> m_isFlashing;

    // Seconds on the engine clock: the last tick, the set-up of the running count and
    // its zero. Written by the ticks and by the change handlers on their threads.
    std::atomic<double> m_now {0.0};
    std::atomic<double> m_start {0.0};
    std::atomic<double> m_end {0.0};

    TimeOfDaySource m_timeOfDay;
};

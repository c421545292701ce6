/*
 * Static accessors that go straight to a SignalPath's fields, so a test can put a channel in a
 * chosen state and inspect what its processing leaves behind. The probe holds no state: a setter
 * only stores its arguments, with no range check and no update of dependent fields. The timer
 * accessors supply the timers that expire pushes past their deadline.
 */
#pragma once

#include "engine/deck/SignalPath.h"

/** Reads and sets, for the tests, what the channel's commands set and what no command reports. */
struct SignalPathProbe
{
    // Mixer commands.
    static void setTargetGain(SignalPath& p, double g) { p.m_targetGain = g; }
    static double targetGain(SignalPath& p) { return p.m_targetGain.load(); }
    static void setChannelVolume(SignalPath& p, double v) { p.m_channelVolume = v; }
    static void setRackSendLevel(SignalPath& p, double s) { p.m_rackSendLevel = s; }
    static void setCueSelected(SignalPath& p, bool on) { p.m_cueSelected = on; }

    // Sync.
    static void setSlave(SignalPath& p, bool on) { p.m_slave = on; }
    static void setMaster(SignalPath& p, bool on) { p.m_masterDeck = on; }
    // Tempo and origin are overwritten even when on is false, so switching the line input off
    // still needs sensible values for both.
    static void setLineIn(SignalPath& p, bool on, double tempo, double origin)
    {
        p.m_lineInActive = on;
        p.m_lineInTempo = tempo;
        p.m_lineInBarOrigin = origin;
    }
    static double normalSpeed(SignalPath& p) { return p.m_normalSpeed; }

    // Vinyl control.
    static void setVinylSpeeds(SignalPath& p, double measured, double averaged)
    {
        p.m_measuredVinylSpeed = measured;
        p.m_averagedVinylSpeed = averaged;
    }
    // Leaves the averaged speed alone, so the two can differ: setVinylSpeeds(p, 1.0, 1.0), then
    // 0.5 here, gives measured 0.5 against averaged 1.0.
    static void setMeasuredSpeed(SignalPath& p, double speed) { p.m_measuredVinylSpeed = speed; }
    static void setTimeCodePosition(SignalPath& p, double position) { p.m_timeCodePosition = position; }
    static void setSkipSuspected(SignalPath& p, bool on) { p.m_skipSuspected = on; }
    static void setFreeWheeling(SignalPath& p, bool on) { p.m_freeWheeling = on; }
    // No setter here writes this field, so the value comes from the channel itself.
    static double smoothed(SignalPath& p) { return p.m_smoothedVinylSpeed.load(); }
    static int needleCounter(SignalPath& p) { return p.m_needleCounter; }
    static bool needleUp(SignalPath& p) { return p.m_needleUp; }
    static bool timeCodeWrapped(SignalPath& p) { return p.m_timeCodeWrapped; }
    // Returns the channel's own timer, not a copy; the pointer must already be set.
    static SkipProtectionTimer& skipTimer(SignalPath& p) { return *p.m_skipTimer; }
    static SkipProtectionTimer& needleTimer(SignalPath& p) { return *p.m_needleTimer; }
    static bool skipSuspected(SignalPath& p) { return p.m_skipSuspected; }
    static bool skipConfirmed(SignalPath& p) { return p.m_skipConfirmed; }
    static bool waiting(SignalPath& p) { return p.m_waitingForStableSignal; }
    static double testPosition(SignalPath& p) { return p.m_testPosition; }
    static void setReferenceSpeeds(SignalPath& p, double a, double b)
    {
        p.m_referenceSpeedA = a;
        p.m_referenceSpeedB = b;
    }
    /** Lets a protection timer's idle tick come just past its deadline. */
    static void expire(SkipProtectionTimer& timer) { timer.timeUpdate(timer.getDeadline() + 0.001, 0.001, nullptr); }
};

#pragma once
// What the engine offers the controller layer's MIDI devices: the receiver of incoming
// MIDI beat clock, which also takes the output that carries the outgoing clock.
#include "foundation/base/refcounted.h"

class MidiBeatClockSender;

/**
    Receives the MIDI beat clock of a MIDI input. A MIDI device calls it on its input
    thread for every system real-time message, and keeps a counted reference to it;
    when the device replaces its handler it tells the old one HandlerReplaced first.
*/
class MidiBeatClockHandler : public virtual zem::refcounted
{
public:
    /** What a MIDI input reported besides timing clocks. */
    enum Status
    {
        Start = 0,
        Stop = 1,
        Continue = 2,
        HandlerReplaced = 3
    };

    ~MidiBeatClockHandler() override = default;

    /** MIDI start, stop or continue received, or the device replaced this handler. */
    virtual void midiBeatClockStatus(Status status) = 0;
    /** One timing clock received; time is the message's time stamp in seconds, extra is
        ignored (devices pass 0). */
    virtual void midiBeatClock(double time, double extra) = 0;
    /** The output that carries the outgoing clock from now on; null for none. */
    virtual void setMidiBeatClockSender(MidiBeatClockSender* sender) = 0;
};

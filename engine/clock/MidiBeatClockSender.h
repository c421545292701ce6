#pragma once
// What the engine needs of a MIDI output that carries the outgoing beat clock.
#include "foundation/base/refcounted.h"

/**
    A MIDI output that can carry the beat clock; the controller layer's MIDI device
    implements it. Each call builds the MIDI real-time message (timing clock, start,
    stop) and sends it to the output.

    The interface is counted (it shares the implementing object's count through the
    virtual base), so the engine can keep the output alive for as long as its clock
    thread may still send to it, even when the controller layer drops the device.
*/
class MidiBeatClockSender : public virtual zem::Irefcounted
{
public:
    ~MidiBeatClockSender() override = default;

    /** Sends one timing clock (24 per quarter note). */
    virtual void sendMidiClock() = 0;
    /** Sends MIDI start. */
    virtual void sendMidiStart() = 0;
    /** Sends MIDI stop. */
    virtual void sendMidiStop() = 0;
};

#pragma once
#include "devices/model/zemDevice.h"

class zemDeviceCallback;
class zemMidiMessage;

/** A MIDI port. */
class zemMidiDevice : public zemDevice
{
public:
    virtual bool stop() = 0;
};

/** A MIDI input; its kind is always kMidiIn. */
class zemMidiInDevice : public zemMidiDevice
{
public:
    Type deviceType() final { return kMidiIn; }
    /** Opens the port and routes its messages to callback; false when it is open already or cannot be opened. */
    virtual bool start(zemDeviceCallback* callback) = 0;
    /** A fixed property of the back end. */
    virtual bool transformMessages() = 0;
};

/** A MIDI output; its kind is always kMidiOut. */
class zemMidiOutDevice : public zemMidiDevice
{
public:
    Type deviceType() final { return kMidiOut; }
    /** Sends one message at once. */
    virtual void sendMessage(const zemMidiMessage& message) = 0;
};

#pragma once
// What a MIDI worker thread needs of its device.

class MIDIInputBuffer;
class zemMidiMessage;

/**
    The owner of a MIDIWorkerThread: it hands the worker the buffer to drain and takes each
    message drained from it. Both are called on the worker thread only.
*/
class MIDIWorkerThreadListener
{
public:
    virtual ~MIDIWorkerThreadListener() {}

    /** Swaps the owner's buffers and returns the one to drain now; the worker drains it
        whole before asking again. */
    virtual MIDIInputBuffer* getCurrentMIDIReadBuffer() = 0;
    /** One message taken out of the read buffer, in read order. */
    virtual void processBufferedMIDIMessage(zemMidiMessage* message) = 0;
};

#pragma once
// What one MIDI input port's messages meet first: nothing while the port analysis sets
// up, the identity answers while it probes the outputs, the input's MIDI device after.
#include <atomic>
#include <cstdint>

class ControllerDeviceHandler;
class MIDIDevice;
class zemMidiInDevice;
class zemMidiMessage;

/**
    One per MIDI input port, owned by the controller device handler. The mode decides
    where a message goes: Ignore drops it, Normal hands it to the MIDI device set for the
    input (dropped while none is), Identification takes SysEx answers to the identity
    request of the current sender (an output index) and leaves the pairing to the handler.

    The MIDI read thread calls handleIncomingMidiMessage(); the analysis and activation
    set the mode, the sender and the device from other threads. Detaching the device
    (setMIDIDevice(nullptr)) waits until no message is on its way into the old one, so
    the caller may end it next; from inside such a message it cannot wait and does not.
*/
class MIDIListener
{
public:
    enum Mode : std::int32_t
    {
        Ignore = 0,
        Normal = 1,
        Identification = 2
    };

    explicit MIDIListener(ControllerDeviceHandler* handler);
    ~MIDIListener();
    MIDIListener(const MIDIListener&) = delete;
    MIDIListener& operator=(const MIDIListener&) = delete;

    void setMode(int mode);
    int mode() const { return m_mode.load(); }
    /** The output whose identity request is outstanding; -1 for none. */
    void setCurrentSender(int output);
    int currentSender() const { return m_currentSender.load(); }
    /** The device that Normal mode feeds; null detaches (see the class comment). */
    void setMIDIDevice(MIDIDevice* device);
    MIDIDevice* midiDevice() const { return m_device.load(); }

    /** One message of port (MIDI read thread). */
    void handleIncomingMidiMessage(zemMidiInDevice* device, const zemMidiMessage& message);

private:
    std::atomic<std::int32_t> m_currentSender {-1};
    ControllerDeviceHandler* m_handler;
    std::atomic<std::int32_t> m_mode {Ignore};
    std::atomic<MIDIDevice*> m_device {nullptr};
    // Messages inside handleIncomingMidiMessage now.
    std::atomic<int> m_inFlight {0};
};

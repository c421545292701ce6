#pragma once
#include "devices/coremidi/CoreMidiPacketParser.h"
#include "devices/model/zemMidiDevice.h"
#include "platform/coremidi/MidiTypes.h"

#include <string>

class CoreMidiDeviceEnumerator;
class zemDeviceCallback;

/**
    One MIDI source. start() opens an input port on the enumerator's client,
    connected to the source; every packet list that arrives is cut into
    messages, each handed to the callback on the MIDI read thread.
*/
class CoreMidiInDevice : public zemMidiInDevice
{
public:
    /** Opens nothing; the enumerator must outlive every start(). */
    CoreMidiInDevice(zem::midi::EndpointRef endpoint, CoreMidiDeviceEnumerator* enumerator, std::string name,
                     std::string internalName);
    /** Stops the port. */
    ~CoreMidiInDevice() override;

    std::string name() override { return m_name; }
    std::string internalName() override { return m_internalName; }
    /** Closes the port; true in every case. */
    bool stop() override;
    /** Opens the port with callback; false when it is open already or cannot be opened. */
    bool start(zemDeviceCallback* callback) override;
    bool transformMessages() override { return true; }

    /** The read procedure handed to the MIDI layer: readProcRefCon is the port object. */
    static void midiReadProc(const zem::midi::PacketList* list, void* readProcRefCon, void* srcConnRefCon);
    /** The packet parser, on the read thread. */
    void onMidi(const zem::midi::PacketList* list, void* srcConnRefCon);

    /** The MIDI source. */
    zem::midi::EndpointRef endpoint() const { return m_endpoint; }
    /** The input port; 0 while stopped. */
    zem::midi::PortRef port() const { return m_port; }

private:
    CoreMidiDeviceEnumerator* m_enumerator;
    zem::midi::EndpointRef m_endpoint;
    zem::midi::PortRef m_port = 0;
    zemDeviceCallback* m_callback = nullptr;
    std::string m_name;
    std::string m_internalName;
    CoreMidiPacketParser m_parser;
};

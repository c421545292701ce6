#pragma once
#include "devices/coremidi/CoreMidiClient.h"
#include "devices/model/zemMidiDevice.h"
#include "foundation/base/refptr.h"
#include "platform/coremidi/MidiTypes.h"

#include <string>

class CoreMidiDeviceEnumerator;

/**
    One MIDI destination. Its output port is opened at construction and lives
    as long as the object; each message goes out at once as one packet. The
    port object keeps the enumerator's MIDI client alive.
*/
class CoreMidiOutDevice : public zemMidiOutDevice
{
public:
    /** The largest message sendMessage takes: a packet's 16-bit byte count. */
    static constexpr int kMaxMessageLength = 65535;

    /** Opens an output port on the enumerator's client; a failure leaves it without one. */
    CoreMidiOutDevice(zem::midi::EndpointRef endpoint, CoreMidiDeviceEnumerator* enumerator, std::string name,
                      std::string internalName);
    /** Disposes of the port. */
    ~CoreMidiOutDevice() override;

    std::string name() override { return m_name; }
    std::string internalName() override { return m_internalName; }
    /** Nothing: the port lives as long as the object. */
    bool stop() override { return true; }
    /** Sends the message as one packet, at once; without a port nothing happens. Messages
        of up to 256 bytes allocate nothing; longer than kMaxMessageLength are refused. */
    void sendMessage(const zemMidiMessage& message) override;

    /** The MIDI destination. */
    zem::midi::EndpointRef endpoint() const { return m_endpoint; }
    /** The output port; 0 when none could be opened. */
    zem::midi::PortRef port() const { return m_port; }

private:
    zem::refptr<CoreMidiClient> m_client;
    zem::midi::EndpointRef m_endpoint;
    zem::midi::PortRef m_port = 0;
    std::string m_name;
    std::string m_internalName;
};

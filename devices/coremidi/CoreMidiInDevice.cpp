/*
 * Opens and closes the input port of one MIDI source and feeds what arrives to a parser. start()
 * stores the callback and clears the parser before connecting, since packets can come on the read
 * thread as soon as the source is connected. midiReadProc() turns its reference back into the
 * object, and the parser's state carries over between packet lists until the next start().
 */
#include "devices/coremidi/CoreMidiInDevice.h"

#include "devices/coremidi/CoreMidiDeviceEnumerator.h"
#include "platform/coremidi/MidiServices.h"

CoreMidiInDevice::CoreMidiInDevice(zem::midi::EndpointRef endpoint, CoreMidiDeviceEnumerator* enumerator,
                                   std::string name, std::string internalName)
    : m_enumerator(enumerator)
    , m_endpoint(endpoint)
    , m_name(std::move(name))
    , m_internalName(std::move(internalName))
{
}

CoreMidiInDevice::~CoreMidiInDevice()
{
    // Closes the port while the parser and the name that onMidi() uses still exist.
    stop();
}

bool CoreMidiInDevice::start(zemDeviceCallback* callback)
{
    // A second start() leaves the open port and its callback unchanged.
    if (m_port != 0)
        return false;
    m_callback = callback;
    // Nothing reads the parser while the port is closed; a message cut off by an earlier stop is forgotten.
    m_parser.reset();

    std::string portName;
    zem::midi::objectGetStringProperty(m_endpoint, zem::midi::PropertyName, &portName);
    const zem::midi::ClientRef client = m_enumerator != nullptr ? m_enumerator->midiClient() : 0;
    zem::midi::PortRef port = 0;
    if (!CoreMidiDeviceEnumerator::checkError(
            zem::midi::inputPortCreate(client, portName, &CoreMidiInDevice::midiReadProc, this, &port), __LINE__))
        return false;
    m_port = port;
    // An unconnected port is disposed of and m_port returns to 0, so start() can be tried again.
    if (!CoreMidiDeviceEnumerator::checkError(zem::midi::portConnectSource(m_port, m_endpoint, nullptr), __LINE__)) {
        zem::midi::portDispose(m_port);
        m_port = 0;
        return false;
    }
    return true;
}

bool CoreMidiInDevice::stop()
{
    if (m_port != 0) {
        CoreMidiDeviceEnumerator::checkError(zem::midi::portDisconnectSource(m_port, m_endpoint), __LINE__);
        CoreMidiDeviceEnumerator::checkError(zem::midi::portDispose(m_port), __LINE__);
        m_port = 0;
    }
    return true;
}

void CoreMidiInDevice::midiReadProc(const zem::midi::PacketList* list, void* readProcRefCon, void* srcConnRefCon)
{
    static_cast<CoreMidiInDevice*>(readProcRefCon)->onMidi(list, srcConnRefCon);
}

void CoreMidiInDevice::onMidi(const zem::midi::PacketList* list, void*)
{
    m_parser.parse(list, m_callback, this, m_name);
}

/*
 * Opens an output port at construction and sends each message through it as a list of one packet.
 * The port is made on the enumerator's client, which is held by count so that it outlasts the
 * port. sendMessage() picks a stack or heap buffer by length, lets the writer build the list in it
 * and sends it; a failed send is logged but not reported to the caller.
 */
#include "devices/coremidi/CoreMidiOutDevice.h"

#include "devices/coremidi/CoreMidiDeviceEnumerator.h"
#include "devices/midi/zemMidiMessage.h"
#include "devices/model/DevicesLog.h"
#include "platform/coremidi/MidiServices.h"

#include <QString>
#include <QtDebug>

#include <cstring>
#include <memory>

namespace {

/** Room for one packet of up to 256 bytes: the list and packet headers and the bytes. */
constexpr std::size_t kFixedListSize = 272;
// kFixedListSize leaves 272 - 256 = 16 bytes for the two headers, so both constants must change
// together.
constexpr std::size_t kFixedPayload = 256;

} // namespace

CoreMidiOutDevice::CoreMidiOutDevice(zem::midi::EndpointRef endpoint, CoreMidiDeviceEnumerator* enumerator,
                                     std::string name, std::string internalName)
    : m_client(enumerator != nullptr ? enumerator->client() : nullptr)
    , m_endpoint(endpoint)
    , m_name(std::move(name))
    , m_internalName(std::move(internalName))
{
    std::string portName;
    CoreMidiDeviceEnumerator::checkError(
        zem::midi::objectGetStringProperty(m_endpoint, zem::midi::PropertyName, &portName), __LINE__);
    if (m_client && m_client->ref() != 0) {
        zem::midi::PortRef port = 0;
        if (CoreMidiDeviceEnumerator::checkError(zem::midi::outputPortCreate(m_client->ref(), portName, &port),
                                                 __LINE__))
            m_port = port;
    }
}

CoreMidiOutDevice::~CoreMidiOutDevice()
{
    // The port goes first, because letting go of the client may dispose of it.
    if (m_port != 0)
        CoreMidiDeviceEnumerator::checkError(zem::midi::portDispose(m_port), __LINE__);
    m_client.reset();
}

void CoreMidiOutDevice::sendMessage(const zemMidiMessage& message)
{
    if (m_port == 0)
        return;
    const std::size_t length = std::size_t(message.length());
    if (length > std::size_t(kMaxMessageLength)) {
        qCWarning(lcDevices).noquote() << "Refused to send a MIDI message of" << length << "bytes (at most"
                                       << kMaxMessageLength
                                       << "fit one packet) to device:" << QString::fromStdString(m_name);
        return;
    }

    alignas(8) unsigned char fixed[kFixedListSize];
    std::unique_ptr<unsigned char[]> large;
    unsigned char* buffer = fixed;
    std::size_t size = sizeof fixed;
    // A message of 256 bytes still fits the stack buffer; one of 257 gets a heap buffer of 257
    // bytes plus both headers, which large frees on return.
    if (length > kFixedPayload) {
        size = length + zem::midi::PacketListHeaderSize + zem::midi::PacketHeaderSize;
        large.reset(new unsigned char[size]);
        buffer = large.get();
    }
    std::memset(buffer, 0, size);
    zem::midi::PacketListWriter writer(buffer, size);
    // A time stamp of 0 means "now" to CoreMIDI.
    writer.add(0, message.data(), length);
    CoreMidiDeviceEnumerator::checkError(zem::midi::send(m_port, m_endpoint, writer.list()), __LINE__);
}

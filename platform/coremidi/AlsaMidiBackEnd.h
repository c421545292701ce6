#pragma once
// The MIDI layer's real back end: the ALSA sequencer.
#include "platform/coremidi/MidiBackEnd.h"

#include <memory>

namespace zem {
namespace midi {

/**
    MIDI through the ALSA sequencer (libasound).

    A unit is a sequencer client, its one entity stands for the same client,
    and an endpoint is a port: sources are ports others can read and subscribe
    to, destinations ports others can write and subscribe to. Our own clients
    and the system client are never listed.

    Each client of this layer opens two sequencer handles: one subscribed to
    the system's announcements, read by a socket notifier on the creating
    thread (ports and clients coming and going become added and removed
    notifications), and one for its ports, whose events a read thread of the
    client decodes into one-packet lists stamped with the monotonic clock.
    Sending encodes the bytes into sequencer events and delivers them at once;
    the output buffer is allocated when the handle opens, so sending allocates
    nothing.

    On a machine without a sequencer (/dev/snd/seq) every list is empty and one
    line says so; clients can still be created.
*/
class AlsaMidiBackEnd : public MidiBackEnd
{
public:
    AlsaMidiBackEnd();
    ~AlsaMidiBackEnd() override;
    AlsaMidiBackEnd(const AlsaMidiBackEnd&) = delete;
    AlsaMidiBackEnd& operator=(const AlsaMidiBackEnd&) = delete;

    /** True when this machine has a sequencer device we may open. */
    static bool sequencerAvailable();

    Status clientCreate(const std::string& name, NotifyProc proc, void* refCon, ClientRef* client) override;
    Status clientDispose(ClientRef client) override;
    unsigned long numberOfSources() override;
    EndpointRef source(unsigned long index) override;
    unsigned long numberOfDestinations() override;
    EndpointRef destination(unsigned long index) override;
    Status objectGetStringProperty(ObjectRef object, StringProperty property, std::string* value) override;
    Status endpointGetEntity(EndpointRef endpoint, EntityRef* entity) override;
    Status entityGetDevice(EntityRef entity, DeviceRef* device) override;
    Status inputPortCreate(ClientRef client, const std::string& name, ReadProc proc, void* refCon,
                           PortRef* port) override;
    Status outputPortCreate(ClientRef client, const std::string& name, PortRef* port) override;
    Status portConnectSource(PortRef port, EndpointRef source, void* connRefCon) override;
    Status portDisconnectSource(PortRef port, EndpointRef source) override;
    Status portDispose(PortRef port) override;
    Status send(PortRef port, EndpointRef destination, const PacketList* list) override;

    /** Implementation, in the source file. */
    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace midi
} // namespace zem

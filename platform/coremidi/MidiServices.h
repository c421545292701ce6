#pragma once
// The calls of our CoreMIDI-shaped layer, forwarded to the current back end
// (platform/coremidi/MidiBackEnd.h).
#include "platform/coremidi/MidiTypes.h"

#include <string>

namespace zem {
namespace midi {

/** Creates a client named name. Its notifications reach proc (with refCon) from
    the event loop of the calling thread, which must run one. */
Status clientCreate(const std::string& name, NotifyProc proc, void* refCon, ClientRef* client);
/** Disposes of a client and every port it still has. */
Status clientDispose(ClientRef client);

/** The number of sources in the system, read afresh; source(i) reads that list. */
unsigned long numberOfSources();
/** The source at index of the last count; 0 when there is none. */
EndpointRef source(unsigned long index);
/** The number of destinations in the system, read afresh; destination(i) reads that list. */
unsigned long numberOfDestinations();
/** The destination at index of the last count; 0 when there is none. */
EndpointRef destination(unsigned long index);

/** A string property of a unit, entity or endpoint, as UTF-8. */
Status objectGetStringProperty(ObjectRef object, StringProperty property, std::string* value);
/** The entity of an endpoint; 0 (and NoError) when it has none. */
Status endpointGetEntity(EndpointRef endpoint, EntityRef* entity);
/** The unit of an entity; 0 (and NoError) when it has none. */
Status entityGetDevice(EntityRef entity, DeviceRef* device);

/** Creates an input port; the packets of its connected sources reach proc (with
    refCon and the connection's refCon) on the back end's read thread. */
Status inputPortCreate(ClientRef client, const std::string& name, ReadProc proc, void* refCon, PortRef* port);
/** Creates an output port. */
Status outputPortCreate(ClientRef client, const std::string& name, PortRef* port);
/** Routes a source's packets to an input port. */
Status portConnectSource(PortRef port, EndpointRef source, void* connRefCon);
/** Stops routing a source's packets to an input port. */
Status portDisconnectSource(PortRef port, EndpointRef source);
/** Disposes of a port. Once it returns, the port's read procedure is not running and is not called again. */
Status portDispose(PortRef port);

/** Sends every packet of list from an output port to a destination, at once;
    allocates nothing for lists that fit the back end's fixed buffers. */
Status send(PortRef port, EndpointRef destination, const PacketList* list);

} // namespace midi
} // namespace zem

#pragma once
// The one small interface behind the MIDI layer's calls (MidiServices.h): the
// ALSA sequencer in the program, an in-process fake in tests.
#include "platform/coremidi/MidiTypes.h"

#include <string>

namespace zem {
namespace midi {

/**
    What a MIDI back end provides. Every operation has the meaning of the
    function of the same name in MidiServices.h, which forwards to the current
    back end.
*/
class MidiBackEnd
{
public:
    virtual ~MidiBackEnd() = default;

    virtual Status clientCreate(const std::string& name, NotifyProc proc, void* refCon, ClientRef* client) = 0;
    virtual Status clientDispose(ClientRef client) = 0;

    virtual unsigned long numberOfSources() = 0;
    virtual EndpointRef source(unsigned long index) = 0;
    virtual unsigned long numberOfDestinations() = 0;
    virtual EndpointRef destination(unsigned long index) = 0;

    virtual Status objectGetStringProperty(ObjectRef object, StringProperty property, std::string* value) = 0;
    virtual Status endpointGetEntity(EndpointRef endpoint, EntityRef* entity) = 0;
    virtual Status entityGetDevice(EntityRef entity, DeviceRef* device) = 0;

    virtual Status inputPortCreate(ClientRef client, const std::string& name, ReadProc proc, void* refCon,
                                   PortRef* port) = 0;
    virtual Status outputPortCreate(ClientRef client, const std::string& name, PortRef* port) = 0;
    virtual Status portConnectSource(PortRef port, EndpointRef source, void* connRefCon) = 0;
    virtual Status portDisconnectSource(PortRef port, EndpointRef source) = 0;
    virtual Status portDispose(PortRef port) = 0;

    virtual Status send(PortRef port, EndpointRef destination, const PacketList* list) = 0;
};

/** The back end the calls go to: the one set with setBackEnd, else the ALSA sequencer. */
MidiBackEnd* backEnd();

/** Makes backEnd the current one (null: the ALSA sequencer again). Objects made
    through the previous back end must be gone before it changes. */
void setBackEnd(MidiBackEnd* backEnd);

/** Uses a back end for the lifetime of the object, then the previous one again. */
class ScopedBackEnd
{
public:
    explicit ScopedBackEnd(MidiBackEnd* backEnd);
    ~ScopedBackEnd();
    ScopedBackEnd(const ScopedBackEnd&) = delete;
    ScopedBackEnd& operator=(const ScopedBackEnd&) = delete;

private:
    MidiBackEnd* m_previous;
};

} // namespace midi
} // namespace zem

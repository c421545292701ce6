/*
 * Forwards each free MIDI function to the same-named method of one process-wide back end.
 * backEnd() reads an atomic pointer and falls back to a lazily built ALSA sequencer when it is
 * null; setBackEnd and ScopedBackEnd change that pointer. The choice is made afresh on each call,
 * so references obtained from one back end must not be carried across a switch.
 */
#include "platform/coremidi/MidiServices.h"

#include "platform/coremidi/AlsaMidiBackEnd.h"
#include "platform/coremidi/MidiBackEnd.h"

#include <atomic>

namespace zem {
namespace midi {

namespace {

// Null selects the ALSA sequencer. The pointer does not own its target, so whoever sets a back end
// must keep it alive while it is current.
std::atomic<MidiBackEnd*> g_current {nullptr};

MidiBackEnd* sequencer()
{
    // Lives to the end of the process: clients may be disposed from static destructors.
    static MidiBackEnd* const alsa = new AlsaMidiBackEnd;
    return alsa;
}

} // namespace

MidiBackEnd* backEnd()
{
    // Loaded once, so the value tested is the value returned even if another thread switches in
    // between. The acquire pairs with the release in setBackEnd: a thread that sees the pointer
    // also sees the object built before it was set.
    MidiBackEnd* current = g_current.load(std::memory_order_acquire);
    return current != nullptr ? current : sequencer();
}

void setBackEnd(MidiBackEnd* backEnd)
{
    g_current.store(backEnd, std::memory_order_release);
}

// Saves the raw pointer instead of calling backEnd(), so a null comes back as null and saving it
// does not construct the sequencer.
ScopedBackEnd::ScopedBackEnd(MidiBackEnd* backEnd)
    : m_previous(g_current.load(std::memory_order_acquire))
{
    setBackEnd(backEnd);
}

// Nested scopes must end in reverse order, since each one restores what it found.
ScopedBackEnd::~ScopedBackEnd()
{
    setBackEnd(m_previous);
}

Status clientCreate(const std::string& name, NotifyProc proc, void* refCon, ClientRef* client)
{
    return backEnd()->clientCreate(name, proc, refCon, client);
}

Status clientDispose(ClientRef client)
{
    return backEnd()->clientDispose(client);
}

unsigned long numberOfSources()
{
    return backEnd()->numberOfSources();
}

EndpointRef source(unsigned long index)
{
    return backEnd()->source(index);
}

unsigned long numberOfDestinations()
{
    return backEnd()->numberOfDestinations();
}

EndpointRef destination(unsigned long index)
{
    return backEnd()->destination(index);
}

Status objectGetStringProperty(ObjectRef object, StringProperty property, std::string* value)
{
    return backEnd()->objectGetStringProperty(object, property, value);
}

Status endpointGetEntity(EndpointRef endpoint, EntityRef* entity)
{
    return backEnd()->endpointGetEntity(endpoint, entity);
}

Status entityGetDevice(EntityRef entity, DeviceRef* device)
{
    return backEnd()->entityGetDevice(entity, device);
}

Status inputPortCreate(ClientRef client, const std::string& name, ReadProc proc, void* refCon, PortRef* port)
{
    return backEnd()->inputPortCreate(client, name, proc, refCon, port);
}

Status outputPortCreate(ClientRef client, const std::string& name, PortRef* port)
{
    return backEnd()->outputPortCreate(client, name, port);
}

Status portConnectSource(PortRef port, EndpointRef source, void* connRefCon)
{
    return backEnd()->portConnectSource(port, source, connRefCon);
}

Status portDisconnectSource(PortRef port, EndpointRef source)
{
    return backEnd()->portDisconnectSource(port, source);
}

Status portDispose(PortRef port)
{
    return backEnd()->portDispose(port);
}

Status send(PortRef port, EndpointRef destination, const PacketList* list)
{
    return backEnd()->send(port, destination, list);
}

} // namespace midi
} // namespace zem

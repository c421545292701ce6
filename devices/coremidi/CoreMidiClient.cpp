/*
 * Wraps a MIDI client so that its notifications pass through a forwarding step, which detach() can
 * cut while the client itself stays alive for its other holders.
 */
#include "devices/coremidi/CoreMidiClient.h"

#include "platform/coremidi/MidiServices.h"

CoreMidiClient::CoreMidiClient(const std::string& name, zem::midi::NotifyProc proc, void* refCon)
    : m_proc(proc)
    , m_refCon(refCon)
{
    // The status is not checked: without a client the ports report their own failures.
    zem::midi::clientCreate(name, &CoreMidiClient::notify, this, &m_ref);
}

CoreMidiClient::~CoreMidiClient()
{
    if (m_ref != 0)
        zem::midi::clientDispose(m_ref);
}

void CoreMidiClient::detach()
{
    m_proc = nullptr;
    m_refCon = nullptr;
}

void CoreMidiClient::notify(const zem::midi::Notification* notification, void* refCon)
{
    // This refCon is the object given to clientCreate(), not the creator's m_refCon.
    auto* self = static_cast<CoreMidiClient*>(refCon);
    if (self->m_proc != nullptr)
        self->m_proc(notification, self->m_refCon);
}

#pragma once
#include "foundation/base/refcounted.h"
#include "platform/coremidi/MidiTypes.h"

#include <string>

/**
    The one MIDI client of an enumerator, shared by the enumerator and its
    output ports: the client stays while any of them needs it, and is disposed
    of when the last one lets go. The enumerator detaches itself from the
    client's notifications when it goes.
*/
class CoreMidiClient : public zem::refcounted
{
public:
    /** Creates the client; its notifications reach proc with refCon on the calling thread. */
    CoreMidiClient(const std::string& name, zem::midi::NotifyProc proc, void* refCon);
    ~CoreMidiClient() override;
    CoreMidiClient(const CoreMidiClient&) = delete;
    CoreMidiClient& operator=(const CoreMidiClient&) = delete;

    /** The client reference; 0 when it could not be created. */
    zem::midi::ClientRef ref() const { return m_ref; }
    /** No notification is passed on after this. Call it on the creating thread. */
    void detach();

private:
    static void notify(const zem::midi::Notification* notification, void* refCon);

    zem::midi::ClientRef m_ref = 0;
    zem::midi::NotifyProc m_proc;
    void* m_refCon;
};

/*
 * Passes each audio hardware call on to a single back end, looked up anew for every call, so an
 * exchange of back ends takes effect from the next call. Calls that take a property address first
 * turn away null pointers they would have to dereference; the device calls go through unchecked.
 * While nothing is installed, the first call builds the machine's own system, which probes the
 * PCMs and picks the default devices, and later calls share it.
 */
#include "platform/coreaudio/AudioHardware.h"

#include "platform/coreaudio/AlsaPcmDriver.h"
#include "platform/coreaudio/HalSystem.h"
#include "platform/coreaudio/VirtualDriver.h"

#include <atomic>
#include <memory>

namespace zem::coreaudio {
namespace {
// Null means that no back end is installed and the system's own answers. The pointer is not owned:
// whoever installs a back end keeps it alive meanwhile.
std::atomic<HalBackEnd*> installed {nullptr};

HalBackEnd& systemBackEnd()
{
    // Built on first use, exactly once even when several threads arrive together. It is never
    // deleted, so it stays usable while other statics are destroyed at exit.
    static HalSystem* system = [] {
        auto* s = new HalSystem;
        // Works on the new system directly: going through backEnd() here would re-enter the
        // initialisation of this same static.
        addSystemDevices(*s);
        return s;
    }();
    return *system;
}
} // namespace

void addSystemDevices(HalSystem& system)
{
    // The virtual output first, so a machine without cards still has a device and the default
    // output falls back to it when the card that held it goes away (and returns once the card
    // answers again: the system probes lost devices).
    const AudioObjectID virtualId = system.addDevice(std::make_unique<VirtualDriver>());
    // Stays 0, the unknown object, unless the "default" PCM can capture; sound cards never become
    // a default here.
    AudioObjectID defaultIn = 0;
    AudioObjectID defaultOut = virtualId;
    for (std::unique_ptr<AlsaPcmDriver>& pcm : AlsaPcmDriver::probeAll()) {
        // These three are read before the driver is moved into the system, since pcm is null
        // afterwards.
        const bool isDefault = pcm->pcmName() == AlsaPcmDriver::kDefaultPcm;
        const bool hasIn = pcm->inputChannels() > 0;
        const bool hasOut = pcm->outputChannels() > 0;
        // The "default" PCM that does not answer yet waits, lost, for its sound server: the
        // default output moves to it once it answers.
        const AudioObjectID id = system.addDevice(std::move(pcm), hasIn || hasOut);
        if (isDefault && hasOut)
            defaultOut = id;
        if (isDefault && hasIn)
            defaultIn = id;
        if (isDefault && !hasIn && !hasOut)
            system.setPreferredOutput(id);
    }
    // Set last, when every candidate has its id. With a "default" PCM that only plays, the input
    // stays 0 and the output is that PCM.
    system.setDefaultDevices(defaultIn, defaultOut);
}

HalBackEnd& backEnd()
{
    // Loaded once, so the test and the dereference see the same pointer even if another thread
    // exchanges it in between.
    HalBackEnd* b = installed.load();
    return b ? *b : systemBackEnd();
}

// Swaps and remembers the previous back end in one atomic step. Nested scopes must end in reverse
// order, or an outer one's pointer would come back after its end. Null brings the system's own
// back end in for the scope.
ScopedBackEnd::ScopedBackEnd(HalBackEnd* backEnd)
    : previous(installed.exchange(backEnd))
{
}

ScopedBackEnd::~ScopedBackEnd()
{
    installed.store(previous);
}

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                        UInt32 qualifierSize, const void* qualifier, UInt32* size)
{
    if (!address || !size)
        return kAudioHardwareIllegalOperationError;
    return backEnd().getPropertyDataSize(object, *address, qualifierSize, qualifier, *size);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    UInt32 qualifierSize, const void* qualifier, UInt32* size, void* data)
{
    // A null data pointer passes only with a size of 0. The size goes on by reference, so the back
    // end can change the caller's value.
    if (!address || !size || (!data && *size > 0))
        return kAudioHardwareIllegalOperationError;
    return backEnd().getPropertyData(object, *address, qualifierSize, qualifier, *size, data);
}

// The qualifier is dropped here: the back end's write takes none. Null data is refused even when
// size is 0.
OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address, UInt32,
                                    const void*, UInt32 size, const void* data)
{
    if (!address || !data)
        return kAudioHardwareIllegalOperationError;
    return backEnd().setPropertyData(object, *address, size, data);
}

OSStatus AudioObjectAddPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                        AudioObjectPropertyListenerProc proc, void* clientData)
{
    if (!address)
        return kAudioHardwareIllegalOperationError;
    return backEnd().addPropertyListener(object, *address, proc, clientData);
}

OSStatus AudioObjectRemovePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                           AudioObjectPropertyListenerProc proc, void* clientData)
{
    if (!address)
        return kAudioHardwareIllegalOperationError;
    return backEnd().removePropertyListener(object, *address, proc, clientData);
}

OSStatus AudioDeviceCreateIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                   AudioDeviceIOProcID* id)
{
    return backEnd().createIOProcID(device, proc, clientData, id);
}

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id)
{
    return backEnd().destroyIOProcID(device, id);
}

OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID id)
{
    return backEnd().deviceStart(device, id);
}

OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID id)
{
    return backEnd().deviceStop(device, id);
}
} // namespace zem::coreaudio

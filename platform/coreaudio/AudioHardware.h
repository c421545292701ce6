#pragma once
// The audio hardware calls, answered by the installed back end.
#include "platform/coreaudio/CoreAudioTypes.h"

namespace zem::coreaudio {
class HalBackEnd;
class HalSystem;

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                        UInt32 qualifierSize, const void* qualifier, UInt32* size);
OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    UInt32 qualifierSize, const void* qualifier, UInt32* size, void* data);
OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    UInt32 qualifierSize, const void* qualifier, UInt32 size, const void* data);
OSStatus AudioObjectAddPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                        AudioObjectPropertyListenerProc proc, void* clientData);
OSStatus AudioObjectRemovePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                           AudioObjectPropertyListenerProc proc, void* clientData);
OSStatus AudioDeviceCreateIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                   AudioDeviceIOProcID* id);
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id);
OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID id);
OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID id);

/** Adds this machine's devices to a system, as the program's own back end has them: the virtual
    output, ALSA's "default" PCM (waiting, lost, for its sound server while it does not answer) and
    one device per sound card; the "default" PCM is the default output where it answers. */
void addSystemDevices(HalSystem& system);

/** The back end in use: the installed one, else the system's (virtual device and ALSA PCMs). */
HalBackEnd& backEnd();

/** Installs a back end for its lifetime (tests); the previous one returns afterwards. */
class ScopedBackEnd
{
public:
    explicit ScopedBackEnd(HalBackEnd* backEnd);
    ~ScopedBackEnd();
    ScopedBackEnd(const ScopedBackEnd&) = delete;
    ScopedBackEnd& operator=(const ScopedBackEnd&) = delete;

private:
    HalBackEnd* previous;
};
} // namespace zem::coreaudio

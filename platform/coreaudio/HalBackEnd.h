#pragma once
#include "platform/coreaudio/CoreAudioTypes.h"

namespace zem::coreaudio {
/** What answers the audio hardware calls: the real devices, or a fake in tests. */
class HalBackEnd
{
public:
    virtual ~HalBackEnd() = default;
    virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         UInt32 qualifierSize, const void* qualifier, UInt32& size) = 0;
    virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     UInt32 qualifierSize, const void* qualifier, UInt32& size, void* data) = 0;
    virtual OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 size,
                                     const void* data) = 0;
    virtual OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         AudioObjectPropertyListenerProc proc, void* clientData) = 0;
    virtual OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            AudioObjectPropertyListenerProc proc, void* clientData) = 0;
    virtual OSStatus createIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                    AudioDeviceIOProcID* id) = 0;
    virtual OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id) = 0;
    /** Starts calling the procedure on the device's I/O thread. */
    virtual OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID id) = 0;
    /** Stops the procedure; from another thread it returns once the procedure's running cycle ended. */
    virtual OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID id) = 0;
};
} // namespace zem::coreaudio

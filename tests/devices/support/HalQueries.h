#pragma once
// Plain reads of the audio hardware's properties, as the device tests check them.
#include "platform/coreaudio/AudioHardware.h"

#include <vector>

namespace devicetest {

using namespace zem::coreaudio;

/** A UInt32 property of object, or 0xFFFFFFFF when it cannot be read. */
inline UInt32 readValue(AudioObjectID object, AudioObjectPropertySelector selector)
{
    const AudioObjectPropertyAddress address {selector, kAudioObjectPropertyScopeGlobal,
                                              kAudioObjectPropertyElementMaster};
    UInt32 value = 0xFFFFFFFFu;
    UInt32 size = sizeof value;
    AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &value);
    return value;
}

/** The devices the system lists now. */
inline std::vector<AudioObjectID> deviceList()
{
    const AudioObjectPropertyAddress address {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                              kAudioObjectPropertyElementMaster};
    UInt32 size = 0;
    AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &address, 0, nullptr, &size);
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, ids.data());
    return ids;
}

} // namespace devicetest

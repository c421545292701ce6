/*
 * Reports the output side of a device: its channel count is read from the shared device object,
 * while the default check queries the system on every call.
 */
#include "devices/coreaudio/CoreAudioOutDevice.h"

#include "devices/coreaudio/CoreAudioHelper.h"

#include <cstring>

using namespace zem::coreaudio;

CoreAudioOutDevice::CoreAudioOutDevice(CoreAudioDevice* device)
    : CoreAudioDeviceBase(device)
{
}

CoreAudioOutDevice::~CoreAudioOutDevice() = default;

int CoreAudioOutDevice::numberOfChannels()
{
    return shared->numberOfOutputChannels();
}

bool CoreAudioOutDevice::isDefaultDevice()
{
    const std::vector<char> bytes = CoreAudioHelper::audioObjectGetPropertyData(
        kAudioObjectSystemObject, kAudioDevicePropertyScopeOutput, kAudioHardwarePropertyDefaultOutputDevice);
    // Without enough bytes the comparison below runs against 0, CoreAudio's unknown object.
    AudioObjectID id = 0;
    if (bytes.size() >= sizeof id)
        std::memcpy(&id, bytes.data(), sizeof id);
    return id == deviceId();
}

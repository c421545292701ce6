/*
 * Answers channel-count and default-device questions for a device's input side: the count comes
 * from the shared device object, the default from a fresh system query.
 */
#include "devices/coreaudio/CoreAudioInDevice.h"

#include "devices/coreaudio/CoreAudioHelper.h"

#include <cstring>

using namespace zem::coreaudio;

CoreAudioInDevice::CoreAudioInDevice(CoreAudioDevice* device)
    : CoreAudioDeviceBase(device)
{
}

CoreAudioInDevice::~CoreAudioInDevice() = default;

int CoreAudioInDevice::numberOfChannels()
{
    return shared->numberOfInputChannels();
}

bool CoreAudioInDevice::isDefaultDevice()
{
    const std::vector<char> bytes = CoreAudioHelper::audioObjectGetPropertyData(
        kAudioObjectSystemObject, kAudioDevicePropertyScopeInput, kAudioHardwarePropertyDefaultInputDevice);
    // A failed or short read leaves 0, which is CoreAudio's unknown object.
    AudioObjectID id = 0;
    if (bytes.size() >= sizeof id)
        std::memcpy(&id, bytes.data(), sizeof id);
    return id == deviceId();
}

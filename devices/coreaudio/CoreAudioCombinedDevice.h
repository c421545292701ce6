#pragma once
#include "devices/combined/zemCombinedDevice.h"
#include "devices/coreaudio/CoreAudioDeviceBase.h"

#include <map>

class CoreAudioAggregateDeviceManager;

/**
    The combined device over the audio hardware: remembers the chosen input and output
    face and runs either the one face (one direction chosen, or both faces of one device)
    or a private aggregate of the two devices.
*/
class CoreAudioCombinedDevice : public zemCombinedDevice
{
public:
    /** Creates the private aggregate at once; it lives as long as this device. */
    explicit CoreAudioCombinedDevice(zemDeviceCallback* callback);
    ~CoreAudioCombinedDevice() override;

    /** Chooses a face for its direction and rebuilds the member; false for a null device, a device
        that is no face, the face already chosen, or a pair that could not be combined (the previous
        choice then stays in place). */
    bool addDevice(zemDevice* device, bool master) override;
    std::list<zem::refptr<zemDevice>> outputDevices() override;
    /** The member's rates; none without member. */
    std::list<unsigned int> supportedSampleRates() override;
    /** The member's buffer sizes; none without member. */
    std::list<unsigned int> supportedBufferSizes() override;
    /** The first member that is a face of type and the system's default; null when none. */
    zemDevice* getDefaultDevice(const zemDevice::Type& type);

private:
    std::map<zemDevice::Type, zem::refptr<CoreAudioDeviceBase>> chosen;
    CoreAudioAggregateDeviceManager* aggregateManager;
};

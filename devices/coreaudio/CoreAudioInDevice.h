#pragma once
#include "devices/coreaudio/CoreAudioDeviceBase.h"

/** The input face of a CoreAudioDevice. */
class CoreAudioInDevice : public virtual CoreAudioDeviceBase, public zemAudioInDevice
{
public:
    explicit CoreAudioInDevice(CoreAudioDevice* device);
    ~CoreAudioInDevice() override;

    int numberOfChannels() override;
    /** Asks the hardware anew whether this is the system's default input device. */
    bool isDefaultDevice() override;
};

#pragma once
#include "devices/coreaudio/CoreAudioDeviceBase.h"

/** The output face of a CoreAudioDevice. */
class CoreAudioOutDevice : public virtual CoreAudioDeviceBase, public zemAudioOutDevice
{
public:
    explicit CoreAudioOutDevice(CoreAudioDevice* device);
    ~CoreAudioOutDevice() override;

    int numberOfChannels() override;
    /** Asks the hardware anew whether this is the system's default output device. */
    bool isDefaultDevice() override;
};

#pragma once
#include "devices/model/zemDevice.h"

#include <list>

/** An audio device: channels, sample rate and buffer size, started and stopped as a whole. */
class zemAudioDevice : public zemDevice
{
public:
    virtual int numberOfChannels() = 0;
    virtual unsigned int sampleRate() = 0;
    virtual unsigned int bufferSize() = 0;
    /** The rates the device accepts, in the back end's order. */
    virtual std::list<unsigned int> supportedSampleRates() = 0;
    /** The buffer sizes the device accepts, in the back end's order. */
    virtual std::list<unsigned int> supportedBufferSizes() = 0;
    virtual bool setSampleRate(unsigned int rate) = 0;
    virtual bool setBufferSize(unsigned int frames) = 0;
    /** Starts the device's I/O; audio callbacks follow until stop() returns. */
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isDefaultDevice() = 0;
    virtual void setIsDefaultDevice(bool isDefault) = 0;
};

/** The input face of an audio device; its kind is always kAudioIn. */
class zemAudioInDevice : public virtual zemAudioDevice
{
public:
    Type deviceType() final { return kAudioIn; }
};

/** The output face of an audio device; its kind is always kAudioOut. */
class zemAudioOutDevice : public virtual zemAudioDevice
{
public:
    Type deviceType() final { return kAudioOut; }
};

/*
 * Forwards names, rates, buffer sizes, start, stop and the callback to the one CoreAudioDevice
 * held in shared, so a change made through one face shows in the other face of that device. Only
 * the default flag and the device info stay with the face.
 */
#include "devices/coreaudio/CoreAudioDeviceBase.h"

#include <string>

CoreAudioDeviceBase::CoreAudioDeviceBase(CoreAudioDevice* device)
    : shared(device)
{
    setDeviceInfo("SUBSYSTEM", std::string("CoreAudio"));
}

CoreAudioDeviceBase::~CoreAudioDeviceBase() = default;

std::string CoreAudioDeviceBase::name()
{
    return shared->name();
}

std::string CoreAudioDeviceBase::internalName()
{
    // The face has no separate internal name: this gives the same string as name().
    return shared->name();
}

unsigned int CoreAudioDeviceBase::sampleRate()
{
    return shared->sampleRate();
}

unsigned int CoreAudioDeviceBase::bufferSize()
{
    return shared->bufferSize();
}

std::list<unsigned int> CoreAudioDeviceBase::supportedSampleRates()
{
    return shared->supportedSampleRates();
}

std::list<unsigned int> CoreAudioDeviceBase::supportedBufferSizes()
{
    return shared->supportedBufferSizes();
}

bool CoreAudioDeviceBase::setSampleRate(unsigned int rate)
{
    return shared->setSampleRate(rate);
}

bool CoreAudioDeviceBase::setBufferSize(unsigned int frames)
{
    return shared->setBufferSize(frames);
}

zem::coreaudio::AudioObjectID CoreAudioDeviceBase::deviceId()
{
    return shared->deviceId();
}

bool CoreAudioDeviceBase::start()
{
    return shared->start();
}

void CoreAudioDeviceBase::stop()
{
    // Stops the I/O of the shared device, so the other face stops with it.
    shared->stop();
}

void CoreAudioDeviceBase::setIsDefaultDevice(bool value)
{
    // Kept in the face because CoreAudioDevice ignores this call and reports false as its own
    // default state.
    isDefault = value;
}

void CoreAudioDeviceBase::setCallback(zemDeviceCallback* callback)
{
    shared->setCallback(callback);
}

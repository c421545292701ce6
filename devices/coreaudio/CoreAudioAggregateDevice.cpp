/*
 * Presents an output and an input device as one audio device. Nearly every call is forwarded to a
 * CoreAudioDevice opened on the manager's aggregate ID; the two halves are asked only for the
 * device type, which is the output's, and for the sample rates, which must suit both.
 */
#include "devices/coreaudio/CoreAudioAggregateDevice.h"

#include "devices/coreaudio/CoreAudioAggregateDeviceManager.h"
#include "devices/coreaudio/CoreAudioHelper.h"

#include <algorithm>
#include <iterator>

using namespace zem::coreaudio;

// The manager is used only here, to read the ID, and is not kept. Both halves must be non-null,
// since deviceType() and supportedSampleRates() dereference them unchecked.
CoreAudioAggregateDevice::CoreAudioAggregateDevice(CoreAudioAggregateDeviceManager* manager, CoreAudioOutDevice* out,
                                                   CoreAudioInDevice* in, zemDeviceCallback* callback)
    : out(out)
    , in(in)
    , device(new CoreAudioDevice(manager->getAudioDeviceID(), callback))
{
}

CoreAudioAggregateDevice::~CoreAudioAggregateDevice()
{
    // Sets the release order: output, input, then the aggregate's device. Leaving it to member
    // destruction would reverse it.
    out = nullptr;
    in = nullptr;
    device = nullptr;
}

std::string CoreAudioAggregateDevice::name()
{
    return device->name();
}

std::string CoreAudioAggregateDevice::internalName()
{
    return device->internalName();
}

zemDevice::Type CoreAudioAggregateDevice::deviceType()
{
    return out->deviceType();
}

int CoreAudioAggregateDevice::numberOfChannels()
{
    return device->numberOfChannels();
}

unsigned int CoreAudioAggregateDevice::sampleRate()
{
    return device->sampleRate();
}

unsigned int CoreAudioAggregateDevice::bufferSize()
{
    return device->bufferSize();
}

std::list<unsigned int> CoreAudioAggregateDevice::supportedSampleRates()
{
    const std::set<std::uint32_t> inRates =
        CoreAudioHelper::fetchSupportedSampleRatesFor(in->deviceId(), kAudioDevicePropertyScopeInput);
    const std::set<std::uint32_t> outRates =
        CoreAudioHelper::fetchSupportedSampleRatesFor(out->deviceId(), kAudioDevicePropertyScopeOutput);
    std::list<unsigned int> common;
    // Needs both inputs sorted, which std::set ensures, and so yields ascending rates: {44100,
    // 48000} and {48000, 96000} leave only 48000.
    std::set_intersection(inRates.begin(), inRates.end(), outRates.begin(), outRates.end(), std::back_inserter(common));
    return common;
}

std::list<unsigned int> CoreAudioAggregateDevice::supportedBufferSizes()
{
    return device->supportedBufferSizes();
}

bool CoreAudioAggregateDevice::setSampleRate(unsigned int rate)
{
    // The rate is not compared with supportedSampleRates() here; the result is whatever the
    // aggregate's device answers.
    return device->setSampleRate(rate);
}

bool CoreAudioAggregateDevice::setBufferSize(unsigned int frames)
{
    return device->setBufferSize(frames);
}

bool CoreAudioAggregateDevice::start()
{
    return device->start();
}

void CoreAudioAggregateDevice::stop()
{
    device->stop();
}

bool CoreAudioAggregateDevice::isDefaultDevice()
{
    return device->isDefaultDevice();
}

void CoreAudioAggregateDevice::setIsDefaultDevice(bool isDefault)
{
    device->setIsDefaultDevice(isDefault);
}

int CoreAudioAggregateDevice::numberOfInputChannels()
{
    return device->numberOfInputChannels();
}

int CoreAudioAggregateDevice::numberOfOutputChannels()
{
    return device->numberOfOutputChannels();
}

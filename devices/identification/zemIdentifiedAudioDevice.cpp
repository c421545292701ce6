/*
 * Answers questions about a unit's audio by asking the combined device it holds, afresh on each
 * call. Sample rates and buffer sizes pass straight through in both directions, while the shown
 * name and the output channel count come from the first entry of the device's output list. Without
 * a combined device the answers fall back to 0, false or an empty value, so callers need no null
 * check of their own.
 */
#include "devices/identification/zemIdentifiedAudioDevice.h"

#include "devices/combined/zemCombinedDevice.h"
#include "devices/manager/zemDeviceManagerLegacyHelper.h"
#include "devices/model/zemAudioDevice.h"

#include <utility>

namespace {

/** The combined device's first output (counted); null when there is none. */
zem::refptr<zemDevice> firstOutput(zemCombinedDevice* combined)
{
    if (!combined)
        return nullptr;
    // The list is a local copy; the counted pointer returned keeps the output alive after that
    // copy is gone.
    const std::list<zem::refptr<zemDevice>> outputs = combined->outputDevices();
    return outputs.empty() ? nullptr : outputs.front();
}

} // namespace

zemIdentifiedAudioDevice::zemIdentifiedAudioDevice(zemCombinedDevice* combined, std::string internalName)
    : combined(combined)
    , m_internalName(std::move(internalName))
{
}

zemIdentifiedAudioDevice::~zemIdentifiedAudioDevice() = default;

int zemIdentifiedAudioDevice::numberOfInputChannels()
{
    return 0;
}

int zemIdentifiedAudioDevice::numberOfOutputChannels()
{
    const zem::refptr<zemDevice> output = firstOutput(combined.get());
    // An output that is no zemAudioDevice makes the cast null, and the count is then 0, as with no
    // output.
    zem::refptr<zemAudioDevice> audio(dynamic_cast<zemAudioDevice*>(output.get()));
    return audio ? zemDeviceManagerLegacyHelper::getNumberOfOutputChannelsFromAudioDevice(audio) : 0;
}

std::list<unsigned int> zemIdentifiedAudioDevice::supportedSampleRates()
{
    return combined ? combined->supportedSampleRates() : std::list<unsigned int>();
}

std::list<unsigned int> zemIdentifiedAudioDevice::supportedBufferSizes()
{
    return combined ? combined->supportedBufferSizes() : std::list<unsigned int>();
}

bool zemIdentifiedAudioDevice::setSampleRate(unsigned int rate)
{
    // False also stands for a missing combined device, so a caller cannot tell the two cases
    // apart.
    return combined ? combined->setSampleRate(rate) : false;
}

bool zemIdentifiedAudioDevice::setBufferSize(unsigned int size)
{
    return combined ? combined->setBufferSize(size) : false;
}

unsigned int zemIdentifiedAudioDevice::sampleRate()
{
    return combined ? combined->sampleRate() : 0;
}

unsigned int zemIdentifiedAudioDevice::bufferSize()
{
    return combined ? combined->bufferSize() : 0;
}

std::list<std::string> zemIdentifiedAudioDevice::inChannels()
{
    std::list<std::string> channels;
    const int count = numberOfInputChannels();
    // A count of 2 would give "0" and "1"; the present count of 0 leaves the list empty.
    for (int i = 0; i < count; ++i)
        channels.push_back(std::to_string(i));
    return channels;
}

bool zemIdentifiedAudioDevice::dirty()
{
    return false;
}

std::string zemIdentifiedAudioDevice::name()
{
    const zem::refptr<zemDevice> output = firstOutput(combined.get());
    return output ? output->name() : std::string();
}

std::string zemIdentifiedAudioDevice::internalName()
{
    // The stored name is held back without a combined device, so it comes out empty just as name()
    // does.
    return combined ? m_internalName : std::string();
}

bool zemIdentifiedAudioDevice::start(zemDeviceCallback*)
{
    return false;
}

bool zemIdentifiedAudioDevice::resume()
{
    return false;
}

void zemIdentifiedAudioDevice::stop() {}

/*
 * Stores the two names a unit is built with and swaps its audio part through a counted pointer,
 * releasing the part replaced.
 */
#include "devices/identification/zemIdentifiedDevice.h"

#include <utility>

zemIdentifiedDevice::zemIdentifiedDevice(std::string name, std::string internalName)
    : m_name(std::move(name))
    , m_internalName(std::move(internalName))
{
}

zemIdentifiedDevice::~zemIdentifiedDevice() = default;

std::string zemIdentifiedDevice::name()
{
    return m_name;
}

void zemIdentifiedDevice::setAudio(zemIdentifiedAudioDevice* part)
{
    audio = part;
}

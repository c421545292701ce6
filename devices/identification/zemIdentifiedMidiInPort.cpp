/*
 * Builds an input port record from its name and a weakly held device.
 */
#include "devices/identification/zemIdentifiedMidiInPort.h"

#include <utility>

zemIdentifiedMidiInPort::zemIdentifiedMidiInPort(std::string name, zemMidiInDevice* device)
    : name(std::move(name))
    , device(device)
{
}

zemIdentifiedMidiInPort::~zemIdentifiedMidiInPort() = default;

/*
 * Builds an output port record whose weak reference leaves the device's lifetime to others.
 */
#include "devices/identification/zemIdentifiedMidiOutPort.h"

#include <utility>

zemIdentifiedMidiOutPort::zemIdentifiedMidiOutPort(std::string name, zemMidiOutDevice* device)
    : name(std::move(name))
    , device(device)
{
}

zemIdentifiedMidiOutPort::~zemIdentifiedMidiOutPort() = default;

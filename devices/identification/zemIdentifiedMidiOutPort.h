#pragma once
#include "devices/model/zemMidiDevice.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/weakptr.h"

#include <string>

/** One MIDI output of an identified unit; never keeps its port alive. */
class zemIdentifiedMidiOutPort : public virtual zem::refcounted
{
public:
    zemIdentifiedMidiOutPort(std::string name, zemMidiOutDevice* device);
    ~zemIdentifiedMidiOutPort() override;

    /** The port's name within its unit. */
    std::string name;
    /** The port; null once it has gone. */
    zem::weakptr<zemMidiOutDevice> device;
};

#pragma once
#include "devices/model/zemMidiDevice.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/weakptr.h"

#include <string>

/** One MIDI input of an identified unit; never keeps its port alive. */
class zemIdentifiedMidiInPort : public virtual zem::refcounted
{
public:
    zemIdentifiedMidiInPort(std::string name, zemMidiInDevice* device);
    ~zemIdentifiedMidiInPort() override;

    /** The port's name within its unit. */
    std::string name;
    /** The port; null once it has gone. */
    zem::weakptr<zemMidiInDevice> device;
};

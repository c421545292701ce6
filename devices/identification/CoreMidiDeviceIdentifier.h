#pragma once
#include "devices/identification/zemDeviceDescription.h"
#include "devices/identification/zemIdentifiedDevice.h"
#include "foundation/base/refptr.h"

#include <vector>

class zemDeviceManager;

/** Groups the manager's MIDI ports into identified units, named from the known MIDI units. */
class CoreMidiDeviceIdentifier
{
public:
    /** Keeps the MIDI descriptions; manager is not owned. */
    CoreMidiDeviceIdentifier(zemDeviceManager* manager,
                             std::vector<zem::refptr<zemDeviceDescription>> midiDescriptions);

    /** One identified unit per unit key, in the order of its first port; empty without a manager. */
    std::vector<zem::refptr<zemIdentifiedDevice>> devices();

private:
    zemDeviceManager* m_manager;
    std::vector<zem::refptr<zemDeviceDescription>> m_descriptions;
};

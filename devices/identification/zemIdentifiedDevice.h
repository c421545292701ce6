#pragma once
#include "devices/identification/zemDeviceDescription.h"
#include "devices/identification/zemIdentifiedAudioDevice.h"
#include "devices/identification/zemIdentifiedMidiInPort.h"
#include "devices/identification/zemIdentifiedMidiOutPort.h"
#include "foundation/base/refcounted.h"
#include "foundation/base/refptr.h"

#include <string>
#include <vector>

/**
    One hardware unit as the user sees it: its shown name, its MIDI ports, its
    audio part when it has one, and what the known-device list says of it.
*/
class zemIdentifiedDevice : public virtual zem::refcounted
{
public:
    zemIdentifiedDevice(std::string name, std::string internalName);
    ~zemIdentifiedDevice() override;

    /** The name shown. */
    virtual std::string name();
    /** Replaces the audio part (null clears it). */
    void setAudio(zemIdentifiedAudioDevice* audio);

    /** The name shown. */
    std::string m_name;
    /** The audio device's own name, or the key its MIDI ports are grouped by. */
    std::string m_internalName;
    std::vector<zem::refptr<zemIdentifiedMidiInPort>> midiInPorts;
    std::vector<zem::refptr<zemIdentifiedMidiOutPort>> midiOutPorts;
    /** Null when the unit has none. */
    zem::refptr<zemIdentifiedAudioDevice> audio;
    /** Copies of the matched description's maps; empty when nothing matched. */
    zemDeviceDescription::PropertyMap info;
    zemDeviceDescription::ClassPropertyMap classProperties;
};

#pragma once
#include "foundation/base/refptr.h"

#include <list>
#include <string>

class zemAudioDevice;
class zemDeviceManager;

/** Name lists and lookups over a zemDeviceManager; names are compared byte for byte. */
class zemDeviceManagerLegacyHelper
{
public:
    virtual ~zemDeviceManagerLegacyHelper() = default;

    /** The device's channels when it is an input, else 0. */
    static int getNumberOfInputChannelsFromAudioDevice(const zem::refptr<zemAudioDevice>& device);
    /** The device's channels when it is an output, else 0. */
    static int getNumberOfOutputChannelsFromAudioDevice(const zem::refptr<zemAudioDevice>& device);
    /** The first audio output of that name (borrowed); null when none. */
    static zemAudioDevice* getAudioDeviceByNameFromDeviceManager(zemDeviceManager* manager, std::string& name);
    /** The names of the audio outputs, in order. */
    static std::list<std::string> getAudioDeviceNameListFromDeviceManager(zemDeviceManager* manager);
    /** The names of the MIDI inputs, then those of the MIDI outputs. */
    static std::list<std::string> getMIDIDeviceNameListFromDeviceManager(zemDeviceManager* manager);
    /** The MIDI names that begin with "Midi::In", in order. */
    static std::list<std::string> getMIDIInDeviceNameListFromDeviceManager(zemDeviceManager* manager);
    /** True when the name does not begin with "Midi::In". */
    static bool isNotMidiIn(const std::string& name);
    /** The MIDI names that begin with "Midi::Out", in order. */
    static std::list<std::string> getMIDIOutDeviceNameListFromDeviceManager(zemDeviceManager* manager);
    /** True when the name does not begin with "Midi::Out". */
    static bool isNotMidiOut(const std::string& name);
};

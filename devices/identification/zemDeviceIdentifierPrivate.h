#pragma once
#include "devices/identification/CoreMidiDeviceIdentifier.h"
#include "devices/identification/zemDeviceDescription.h"
#include "devices/identification/zemIdentifiedDevice.h"
#include "foundation/base/refptr.h"

#include <QString>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class zemDeviceManager;

/** The audio-class "macOSXDriverNamePattern" of a description; empty when it has none. */
std::string get_macOSX_driver_name_pattern(const zem::refptr<zemDeviceDescription>& description);

/** The known-device list and the name bookkeeping behind a zemDeviceIdentifier. */
class zemDeviceIdentifierPrivate
{
public:
    zemDeviceIdentifierPrivate(zemDeviceManager* manager, const QString& knownDeviceListPath);
    ~zemDeviceIdentifierPrivate();

    /** Fills the descriptions from the known-device file; a problem is logged and leaves them empty. */
    void parseKnownDevices(const QString& path);
    /** The descriptions with a MIDI class, in file order. */
    std::vector<zem::refptr<zemDeviceDescription>> knownMidiDeviceDescription() const;
    /** The own name recorded for a name shown, or the name itself. */
    std::string oldName(const std::string& name) const;
    /** The known name for a driver's internal name, recorded as standing for it. */
    std::string realName(const std::string& internalName);
    /** The known name of the first description with both ids; empty when none. */
    std::string realNameById(unsigned int vendorId, unsigned int deviceId) const;
    /** One identified device per name, named from the known audio units. */
    std::vector<zem::refptr<zemIdentifiedDevice>> identifyAudioDevicesFromNamesList(std::list<std::string> names,
                                                                                    zemDeviceManager* manager);
    /** identifyAudioDevicesFromNamesList over the manager's audio outputs. */
    std::vector<zem::refptr<zemIdentifiedDevice>> identifyAudioDevices(zemDeviceManager* manager);
    /** Gives each MIDI unit the audio part of the audio device of its name (taking that device
        out of audio), then appends the rest of audio; returns a copy of the result. */
    std::vector<zem::refptr<zemIdentifiedDevice>>
    aggregateDevices(std::vector<zem::refptr<zemIdentifiedDevice>>& midi,
                     std::vector<zem::refptr<zemIdentifiedDevice>>& audio);

    /** Where a "vfs:" name lies while no virtual file system serves it: the same name below the
        resource folder. Other paths are returned unchanged. */
    static QString resolveKnownDeviceListPath(const QString& path);

    std::unique_ptr<CoreMidiDeviceIdentifier> midiIdentifier;
    std::vector<zem::refptr<zemDeviceDescription>> descriptions;
    /** Name shown -> the device's own name. */
    std::map<std::string, std::string> oldNames;
    zemDeviceManager* manager;
};

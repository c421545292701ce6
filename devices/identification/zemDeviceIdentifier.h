#pragma once
#include "devices/identification/zemIdentifiedDevice.h"
#include "foundation/base/refptr.h"

#include <string>
#include <vector>

class zemDeviceIdentifierPrivate;
class zemDeviceManager;

/**
    Identifies the device manager's audio devices and MIDI ports against the
    known-device list: ports of one unit are grouped, a unit's MIDI and audio
    parts merged under one name, and the names shown map back to the names
    the manager knows. Main thread only.
*/
class zemDeviceIdentifier
{
public:
    /** Reads the known-device list at knownDeviceListPath (UTF-8); a missing or broken
        file leaves the list empty. manager is not owned. */
    zemDeviceIdentifier(zemDeviceManager* manager, const std::string& knownDeviceListPath);
    virtual ~zemDeviceIdentifier();
    zemDeviceIdentifier(const zemDeviceIdentifier&) = delete;
    zemDeviceIdentifier& operator=(const zemDeviceIdentifier&) = delete;

    /** Identifies afresh: the MIDI units (in the order of their first port), then the
        audio devices no MIDI unit took. The list is also kept as the last list. */
    std::vector<zem::refptr<zemIdentifiedDevice>> devices();
    /** The device's own name for a name shown; a name never shown maps to itself. */
    std::string originalName(const std::string& name);
    /** Identifies audio devices of the given own names, in order. */
    std::vector<zem::refptr<zemIdentifiedDevice>> identifyByNames(std::vector<std::string> names);
    /** The identified unit whose audio part plays the default output; null when none.
        It lives as long as the last list. */
    zemIdentifiedDevice* currentAudioDevice();
    /** Adds the unit's audio output to the running device as master; false for null or a unit
        without an audio output. */
    bool changeAudioDevice(zemIdentifiedDevice* device);
    /** Stops the manager's running device. */
    void stopCurrentAudioDevice();
    /** The known name for a driver's internal name (see zemDeviceIdentifierPrivate::realName). */
    std::string realName(const std::string& internalName);
    /** The known name of the first unit with both ids; empty when none. */
    std::string realNameById(unsigned int vendorId, unsigned int deviceId);

private:
    zemDeviceIdentifierPrivate* d;
    zemDeviceManager* m_manager;
    std::vector<zem::refptr<zemIdentifiedDevice>> m_lastDevices;
};

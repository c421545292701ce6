/*
 * Turns the manager's flat list of MIDI port names into one identified device per unit, with its
 * input and output ports attached. For each port it looks up the manager's device info, seeks a
 * known description whose pattern occurs in the device name, then finds or creates the unit by its
 * unique name and adds the port. The result is not cached, so each call starts from the names the
 * manager gives at that moment.
 */
#include "devices/identification/CoreMidiDeviceIdentifier.h"

#include "devices/coremidi/CoreMidiDeviceEnumerator.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/manager/zemDeviceManagerLegacyHelper.h"

#include <utility>

CoreMidiDeviceIdentifier::CoreMidiDeviceIdentifier(zemDeviceManager* manager,
                                                   std::vector<zem::refptr<zemDeviceDescription>> midiDescriptions)
    : m_manager(manager)
    , m_descriptions(std::move(midiDescriptions))
{
}

std::vector<zem::refptr<zemIdentifiedDevice>> CoreMidiDeviceIdentifier::devices()
{
    std::vector<zem::refptr<zemIdentifiedDevice>> result;
    if (!m_manager)
        return result;
    const std::list<std::string> names =
        zemDeviceManagerLegacyHelper::getMIDIDeviceNameListFromDeviceManager(m_manager);
    result.reserve(names.size());
    for (const std::string& midiName : names) {
        const zemDeviceInfo info = m_manager->deviceInfo(midiName);
        std::string deviceName = info.deviceName;
        const zemDeviceDescription* matched = nullptr;
        for (const zem::refptr<zemDeviceDescription>& description : m_descriptions) {
            // The known name is itself the search text unless the description's MIDI class carries
            // a driverNamePattern.
            std::string pattern = description->knownName;
            const auto midiClass = description->classProperties.find(zemDeviceDescription::kClassMidi);
            if (midiClass != description->classProperties.end()) {
                const auto it = midiClass->second.find("driverNamePattern");
                if (it != midiClass->second.end())
                    pattern = it->second;
            }
            // A substring is enough and the first description that fits wins, so a more specific
            // pattern must stand earlier in the known list.
            if (deviceName.find(pattern) != std::string::npos) {
                matched = description.get();
                deviceName = description->knownName;
                break;
            }
        }

        zemIdentifiedDevice* unit = nullptr;
        for (const zem::refptr<zemIdentifiedDevice>& existing : result) {
            // Compares the unique name, not the shown one, so two units that match the same
            // description stay apart.
            if (existing->m_internalName == info.uniqueDeviceName) {
                unit = existing.get();
                break;
            }
        }
        if (!unit) {
            // Only a unit's first port names it and sets its properties; later ports just join it.
            zem::refptr<zemIdentifiedDevice> created(new zemIdentifiedDevice(deviceName, info.uniqueDeviceName));
            if (matched) {
                created->info = matched->info;
                created->classProperties = matched->classProperties;
            }
            result.push_back(created);
            unit = created.get();
        }

        // The output prefix decides the direction; a name without it counts as an input.
        if (midiName.compare(0, CoreMidiDeviceEnumerator::s_devicePrefixOut.size(),
                             CoreMidiDeviceEnumerator::s_devicePrefixOut)
            == 0) {
            unit->midiOutPorts.push_back(zem::refptr<zemIdentifiedMidiOutPort>(
                new zemIdentifiedMidiOutPort(info.portName, m_manager->midiOutDevice(midiName))));
        } else {
            unit->midiInPorts.push_back(zem::refptr<zemIdentifiedMidiInPort>(
                new zemIdentifiedMidiInPort(info.portName, m_manager->midiInDevice(midiName))));
        }
    }
    return result;
}

/*
 * Answers simple questions about devices by asking the manager for its device list again on each
 * call, so nothing is cached and a hot-plugged device shows up in the next answer. The name lists
 * share namesOf(), and the MIDI input and output lists are cut by name prefix from the combined
 * MIDI list. A null manager gives an empty list or a null device.
 */
#include "devices/manager/zemDeviceManagerLegacyHelper.h"

#include "devices/manager/zemDeviceManager.h"
#include "devices/model/zemAudioDevice.h"

namespace {

std::list<std::string> namesOf(zemDeviceManager* manager, zemDevice::Type type)
{
    std::list<std::string> names;
    if (!manager)
        return names;
    for (const zem::refptr<zemDevice>& device : manager->devices(type))
        names.push_back(device->name());
    return names;
}

} // namespace

int zemDeviceManagerLegacyHelper::getNumberOfInputChannelsFromAudioDevice(const zem::refptr<zemAudioDevice>& device)
{
    // A null device counts as having no channels.
    return device && device->deviceType() == zemDevice::kAudioIn ? device->numberOfChannels() : 0;
}

int zemDeviceManagerLegacyHelper::getNumberOfOutputChannelsFromAudioDevice(const zem::refptr<zemAudioDevice>& device)
{
    return device && device->deviceType() == zemDevice::kAudioOut ? device->numberOfChannels() : 0;
}

zemAudioDevice* zemDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(zemDeviceManager* manager,
                                                                                    std::string& name)
{
    if (!manager)
        return nullptr;
    // The list's references end with this call, so the caller may use the returned pointer only
    // while another owner keeps the device alive.
    for (const zem::refptr<zemDevice>& device : manager->devices(zemDevice::kAudioOut)) {
        if (device->name() == name)
            return dynamic_cast<zemAudioDevice*>(device.get());
    }
    return nullptr;
}

std::list<std::string> zemDeviceManagerLegacyHelper::getAudioDeviceNameListFromDeviceManager(zemDeviceManager* manager)
{
    return namesOf(manager, zemDevice::kAudioOut);
}

std::list<std::string> zemDeviceManagerLegacyHelper::getMIDIDeviceNameListFromDeviceManager(zemDeviceManager* manager)
{
    std::list<std::string> names = namesOf(manager, zemDevice::kMidiIn);
    // Moves the output names behind the inputs without copying the strings.
    names.splice(names.end(), namesOf(manager, zemDevice::kMidiOut));
    return names;
}

std::list<std::string> zemDeviceManagerLegacyHelper::getMIDIInDeviceNameListFromDeviceManager(zemDeviceManager* manager)
{
    std::list<std::string> names = getMIDIDeviceNameListFromDeviceManager(manager);
    names.remove_if(&zemDeviceManagerLegacyHelper::isNotMidiIn);
    return names;
}

bool zemDeviceManagerLegacyHelper::isNotMidiIn(const std::string& name)
{
    // A name shorter than the prefix compares unequal and is filtered out, while "Midi::In 1"
    // stays.
    return name.compare(0, 8, "Midi::In") != 0;
}

std::list<std::string>
zemDeviceManagerLegacyHelper::getMIDIOutDeviceNameListFromDeviceManager(zemDeviceManager* manager)
{
    std::list<std::string> names = getMIDIDeviceNameListFromDeviceManager(manager);
    names.remove_if(&zemDeviceManagerLegacyHelper::isNotMidiOut);
    return names;
}

bool zemDeviceManagerLegacyHelper::isNotMidiOut(const std::string& name)
{
    return name.compare(0, 9, "Midi::Out") != 0;
}

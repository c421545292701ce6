/*
 * Joins the MIDI and audio identification of the private part into one device list and carries a
 * choice from that list back to the device manager. Each devices() call identifies afresh and
 * replaces the kept list, which is what keeps the raw pointer handed out by currentAudioDevice()
 * alive. Finding the current device, changing it and stopping it check for a null manager first.
 */
#include "devices/identification/zemDeviceIdentifier.h"

#include "devices/combined/zemCombinedDevice.h"
#include "devices/identification/zemDeviceIdentifierPrivate.h"
#include "devices/manager/zemDeviceManager.h"
#include "devices/manager/zemDeviceManagerLegacyHelper.h"
#include "devices/model/zemAudioDevice.h"

#include <list>

zemDeviceIdentifier::zemDeviceIdentifier(zemDeviceManager* manager, const std::string& knownDeviceListPath)
    : d(new zemDeviceIdentifierPrivate(manager,
                                       QString::fromUtf8(knownDeviceListPath.c_str(), int(knownDeviceListPath.size()))))
    , m_manager(manager)
{
}

zemDeviceIdentifier::~zemDeviceIdentifier()
{
    delete d;
    m_lastDevices.clear();
}

std::vector<zem::refptr<zemIdentifiedDevice>> zemDeviceIdentifier::devices()
{
    std::vector<zem::refptr<zemIdentifiedDevice>> midi = d->midiIdentifier->devices();
    std::vector<zem::refptr<zemIdentifiedDevice>> audio = d->identifyAudioDevices(m_manager);
    // Merges into the MIDI units, so on return midi already holds the full list and audio just
    // what no unit took.
    m_lastDevices = d->aggregateDevices(midi, audio);
    return m_lastDevices;
}

std::string zemDeviceIdentifier::originalName(const std::string& name)
{
    return d->oldName(name);
}

std::vector<zem::refptr<zemIdentifiedDevice>> zemDeviceIdentifier::identifyByNames(std::vector<std::string> names)
{
    // Leaves the last list alone, but the private part still learns the shown names for
    // originalName().
    return d->identifyAudioDevicesFromNamesList(std::list<std::string>(names.begin(), names.end()), m_manager);
}

zemIdentifiedDevice* zemDeviceIdentifier::currentAudioDevice()
{
    zemDevice* defaultOutput = m_manager ? m_manager->defaultDevice(zemDevice::kAudioOut) : nullptr;
    if (!defaultOutput)
        return nullptr;
    const std::string defaultName = defaultOutput->name();
    // Identifies anew and so drops the previous list; the pointer returned stays valid until the
    // next such call.
    for (const zem::refptr<zemIdentifiedDevice>& device : devices()) {
        if (!device->audio || !device->audio->combined)
            continue;
        const std::list<zem::refptr<zemDevice>> outputs = device->audio->combined->outputDevices();
        if (outputs.empty())
            continue;
        // Only the first output is compared with the default one, by name.
        if (outputs.front()->name() == defaultName)
            return device.get();
    }
    return nullptr;
}

bool zemDeviceIdentifier::changeAudioDevice(zemIdentifiedDevice* device)
{
    if (!device || !device->audio || !m_manager)
        return false;
    // The unit's own device name: the part's name() is that of whatever output runs now.
    std::string name = device->audio->m_internalName;
    zemAudioDevice* output = zemDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(m_manager, name);
    // Without an output of that name the running device is left as it was.
    if (!output)
        return false;
    return m_manager->addDevice(output, true);
}

void zemDeviceIdentifier::stopCurrentAudioDevice()
{
    if (!m_manager)
        return;
    if (zemCombinedDevice* current = m_manager->currentAudioDevice())
        current->stop();
}

std::string zemDeviceIdentifier::realName(const std::string& internalName)
{
    return d->realName(internalName);
}

std::string zemDeviceIdentifier::realNameById(unsigned int vendorId, unsigned int deviceId)
{
    return d->realNameById(vendorId, deviceId);
}

/*
 * Keeps a list of port objects in step with the MIDI sources and destinations the system reports.
 * A scan names the endpoints of each direction and compares the names with those recorded before:
 * new names get a port object, missing ones lose theirs. The first scan runs in the constructor;
 * later ones follow a notification by way of a timer, and observers are told when something
 * changed. Lookups by name read the list and maps the scans leave behind. Unique names are
 * remembered by unit or endpoint, so they hold from scan to scan.
 */
#include "devices/coremidi/CoreMidiDeviceEnumerator.h"

#include "devices/coremidi/CoreMidiDeviceEnumeratorPrivate.h"
#include "devices/coremidi/CoreMidiInDevice.h"
#include "devices/coremidi/CoreMidiOutDevice.h"
#include "devices/model/DevicesLog.h"
#include "platform/coremidi/MidiServices.h"

#include <QString>
#include <QtDebug>

#include <vector>

const std::string CoreMidiDeviceEnumerator::s_devicePrefix = "Midi::";
// Built from s_devicePrefix, so it must stay below it: these statics are initialised in the order
// of their definitions.
const std::string CoreMidiDeviceEnumerator::s_devicePrefixIn = CoreMidiDeviceEnumerator::s_devicePrefix + "In::";
const std::string CoreMidiDeviceEnumerator::s_devicePrefixOut = CoreMidiDeviceEnumerator::s_devicePrefix + "Out::";

namespace {

/** The name of an object as UTF-8 up to its first NUL; false when it cannot be read. */
bool nameOf(zem::midi::ObjectRef object, std::string* name)
{
    // Read into a local, so *name is left alone on failure and endpointInfo() goes on with its own
    // empty string.
    std::string value;
    if (zem::midi::objectGetStringProperty(object, zem::midi::PropertyName, &value) != zem::midi::NoError)
        return false;
    const std::size_t nul = value.find('\0');
    if (nul != std::string::npos)
        value.resize(nul);
    *name = value;
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare() stops at the end of text, so a text shorter than the prefix is simply unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

CoreMidiDeviceEnumeratorPrivate::CoreMidiDeviceEnumeratorPrivate(CoreMidiDeviceEnumerator* enumerator,
                                                                 zemTimerSource* timers)
    : enumerator(enumerator)
{
    client = new CoreMidiClient("zemDeviceManager", &CoreMidiDeviceEnumeratorPrivate::procCallback, this);
    updateTimer = std::make_unique<zemSingleShotTimer>(
        CoreMidiDeviceEnumerator::kRescanDelay, this, [this] { updateDevices(); }, timers);
}

CoreMidiDeviceEnumeratorPrivate::~CoreMidiDeviceEnumeratorPrivate()
{
    // The client can outlive this object when an output port is held elsewhere; without detach()
    // its notifications would then call into freed memory. It also has to precede the timer's
    // reset, since procCallback() uses the timer.
    client->detach();
    // The ports go before the client, so closing them finds the client still there.
    devices.clear();
    client.reset();
    updateTimer.reset();
    deviceInInfos.clear();
    deviceOutInfos.clear();
    deviceInternalNames.clear();
}

void CoreMidiDeviceEnumeratorPrivate::procCallback(const zem::midi::Notification* notification, void* refCon)
{
    auto* self = static_cast<CoreMidiDeviceEnumeratorPrivate*>(refCon);
    if (self == nullptr || notification == nullptr)
        return;
    // A running timer is left alone, so a burst leads to one rescan: notifications at 0, 100 and
    // 250 ms are all served by the scan at about 300 ms.
    if (notification->messageID == zem::midi::NotificationObjectAdded
        || notification->messageID == zem::midi::NotificationObjectRemoved) {
        if (!self->updateTimer->isActive())
            self->updateTimer->start();
    }
}

void CoreMidiDeviceEnumeratorPrivate::updateDevices()
{
    // Both scans run before the test; calling them inside the || would skip the outputs whenever
    // an input changed.
    const bool inputsChanged = updateInputDevices();
    const bool outputsChanged = updateOutputDevices();
    if (inputsChanged || outputsChanged)
        enumerator->notifyObservers(kMidiDeviceListChanged);
}

bool CoreMidiDeviceEnumeratorPrivate::updateInputDevices()
{
    return updateDirection(true);
}

bool CoreMidiDeviceEnumeratorPrivate::updateOutputDevices()
{
    return updateDirection(false);
}

std::string CoreMidiDeviceEnumeratorPrivate::freeName(const std::string& base) const
{
    // Searches the names of units and of endpoints alike, so a free name is unique across both
    // maps.
    auto held = [this](const std::string& name) {
        for (const auto& entry : deviceInternalNames) {
            if (entry.second == name)
                return true;
        }
        for (const auto& entry : endpointInternalNames) {
            if (entry.second == name)
                return true;
        }
        return false;
    };
    if (!held(base))
        return base;
    // Counting starts at 2 because the bare base is the first: with "Piano" and "2- Piano" held,
    // the result is "3- Piano". The loop ends because only finitely many names are held.
    for (int n = 2;; ++n) {
        const std::string candidate = std::to_string(n) + "- " + base;
        if (!held(candidate))
            return candidate;
    }
}

PortInfo CoreMidiDeviceEnumeratorPrivate::endpointInfo(zem::midi::EndpointRef endpoint)
{
    PortInfo result;
    result.endpoint = endpoint;

    std::string endpointName;
    nameOf(endpoint, &endpointName);
    // entity and unit start at 0, and the steps that need them are skipped while they are 0, as
    // for a virtual endpoint, which belongs to no entity.
    zem::midi::EntityRef entity = 0;
    zem::midi::endpointGetEntity(endpoint, &entity);
    std::string entityName;
    if (entity != 0)
        nameOf(entity, &entityName);
    result.info.portName = endpointName.empty() ? entityName : endpointName;

    zem::midi::DeviceRef unit = 0;
    if (entity != 0)
        zem::midi::entityGetDevice(entity, &unit);
    std::string unitName;
    if (unit != 0 && nameOf(unit, &unitName) && !unitName.empty()) {
        result.info.deviceName = unitName;
        if (!endpointName.empty()) {
            // Drops the start that the endpoint name shares with the unit name: "Piano" and "Piano
            // Out" match for m = 5, so the port name becomes " Out", space included. If the names
            // are equal nothing would remain, and the full name is kept. The second loop handles
            // UTF-8: "è" (C3 A8) and "é" (C3 A9) share their first byte, so m steps back to the
            // start of the character.
            std::size_t m = 0;
            while (m < unitName.size() && m < endpointName.size() && unitName[m] == endpointName[m])
                ++m;
            // Cut between characters, never inside one.
            while (m > 0 && m < endpointName.size() && (static_cast<unsigned char>(endpointName[m]) & 0xC0) == 0x80)
                --m;
            if (m >= 1 && endpointName.size() > m)
                result.info.portName = endpointName.substr(m);
        }
        // Keyed by the unit's reference, so its sources and destinations share one name and a
        // rescan finds it again. Names are not released when a unit goes: another unit of the same
        // name under a new reference gets the next number.
        auto known = deviceInternalNames.find(unit);
        if (known != deviceInternalNames.end()) {
            result.info.uniqueDeviceName = known->second;
        } else {
            result.info.uniqueDeviceName = freeName(unitName);
            deviceInternalNames[unit] = result.info.uniqueDeviceName;
        }
    } else {
        // Endpoints without a named unit are told apart like units of one empty name:
        // the first stays nameless, the next are "2- ", "3- " ...
        auto known = endpointInternalNames.find(endpoint);
        if (known != endpointInternalNames.end()) {
            result.info.uniqueDeviceName = known->second;
        } else {
            result.info.uniqueDeviceName = freeName(std::string());
            endpointInternalNames[endpoint] = result.info.uniqueDeviceName;
        }
    }
    return result;
}

std::string CoreMidiDeviceEnumeratorPrivate::generateWindowsStyleDeviceName(const PortInfo& info) const
{
    const std::string& unit = info.info.uniqueDeviceName;
    const std::string& port = info.info.portName;
    // A port named like its unit adds nothing, so the unit's name stands alone; otherwise "Piano"
    // and "Out" give "Piano Out".
    if (port.empty() || port == unit)
        return unit;
    return unit + " " + port;
}

// Works in three passes: name the endpoints, add the names not yet recorded, then drop the
// recorded names that were not found. Ports are matched by name, so a name already recorded keeps
// its existing port object.
bool CoreMidiDeviceEnumeratorPrivate::updateDirection(bool inputs)
{
    std::map<std::string, PortInfo>& infos = inputs ? deviceInInfos : deviceOutInfos;
    const std::string& prefix =
        inputs ? CoreMidiDeviceEnumerator::s_devicePrefixIn : CoreMidiDeviceEnumerator::s_devicePrefixOut;

    const unsigned long count = inputs ? zem::midi::numberOfSources() : zem::midi::numberOfDestinations();
    std::vector<zem::midi::EndpointRef> endpoints(count);
    std::vector<PortInfo> found(count);
    std::vector<std::string> names(count);
    for (unsigned long i = 0; i < count; ++i) {
        endpoints[i] = inputs ? zem::midi::source(i) : zem::midi::destination(i);
        const PortInfo info = endpointInfo(endpoints[i]);
        // With an empty unique name, found[i] and names[i] stay blank; the port is still listed,
        // under the bare prefix.
        if (!info.info.uniqueDeviceName.empty()) {
            found[i] = info;
            names[i] = generateWindowsStyleDeviceName(info);
        }
    }

    bool changed = false;
    for (unsigned long i = 0; i < count; ++i) {
        // Also skips a second endpoint of the same name within this scan, since the first one was
        // recorded a few lines below.
        if (infos.count(names[i]) != 0)
            continue;
        // The maps are keyed without the prefix, while the port objects carry it in both of their
        // names.
        const std::string name = prefix + names[i];
        qCDebug(lcDevices).noquote() << (inputs ? "Adding new input device:" : "Adding new output device:")
                                     << QString::fromStdString(name);
        infos[names[i]] = found[i];
        zem::refptr<zemDevice> device;
        if (inputs)
            device = new CoreMidiInDevice(endpoints[i], enumerator, name, name);
        else
            device = new CoreMidiOutDevice(endpoints[i], enumerator, name, name);
        devices.push_back(device);
        changed = true;
    }

    // The loop header does not advance key, because erase() already returns the next entry.
    for (auto key = infos.begin(); key != infos.end();) {
        bool present = false;
        for (const std::string& name : names) {
            if (name == key->first) {
                present = true;
                break;
            }
        }
        if (present) {
            ++key;
            continue;
        }
        const std::string name = prefix + key->first;
        // Inputs and outputs share this one list, and the prefix in the name keeps a source from
        // being taken for a destination. Erasing invalidates the iterator, hence the break right
        // after it.
        for (auto device = devices.begin(); device != devices.end(); ++device) {
            if ((*device)->name() == name) {
                qCDebug(lcDevices).noquote() << "Removing :" << QString::fromStdString(name);
                devices.erase(device);
                break;
            }
        }
        key = infos.erase(key);
        changed = true;
    }
    return changed;
}

// ---------------------------------------------------------------------------------------------

CoreMidiDeviceEnumerator::CoreMidiDeviceEnumerator(zemTimerSource* timers)
    : d(new CoreMidiDeviceEnumeratorPrivate(this, timers))
{
    // Must wait until d is set: the scan builds output ports, whose constructor calls client() on
    // this enumerator, and that reads d.
    d->updateDevices();
}

CoreMidiDeviceEnumerator::~CoreMidiDeviceEnumerator()
{
    delete d;
}

std::list<zem::refptr<zemDevice>> CoreMidiDeviceEnumerator::devices()
{
    // The caller gets a copy whose counted pointers keep the ports alive even if a later rescan
    // drops them from the list.
    return d->devices;
}

int CoreMidiDeviceEnumerator::enumeratorType()
{
    return kCoreMidiEnumerator;
}

zemDevice* CoreMidiDeviceEnumerator::getDefaultDevice(zemDevice::Type)
{
    return nullptr;
}

zemDevice* CoreMidiDeviceEnumerator::createDevice(std::string name)
{
    if (!startsWith(name, s_devicePrefix))
        return nullptr;
    // The pointer returned is not counted for the caller, so a rescan that removes the port can
    // end its life; a caller that keeps it needs its own refptr.
    for (const zem::refptr<zemDevice>& device : d->devices) {
        if (device->internalName() == name)
            return device.get();
    }
    return nullptr;
}

zemDeviceInfo CoreMidiDeviceEnumerator::deviceInfo(std::string name)
{
    const std::map<std::string, PortInfo>* infos = nullptr;
    std::string rest;
    // The prefix picks the map and is cut off to give the key: "Midi::In::Piano" looks up "Piano"
    // among the inputs.
    if (startsWith(name, s_devicePrefixIn)) {
        infos = &d->deviceInInfos;
        rest = name.substr(s_devicePrefixIn.size());
    } else if (startsWith(name, s_devicePrefixOut)) {
        infos = &d->deviceOutInfos;
        rest = name.substr(s_devicePrefixOut.size());
    }
    if (infos == nullptr)
        return zemDeviceInfo();
    auto it = infos->find(rest);
    return it != infos->end() ? it->second.info : zemDeviceInfo();
}

zem::midi::ClientRef CoreMidiDeviceEnumerator::midiClient() const
{
    return d != nullptr && d->client ? d->client->ref() : 0;
}

zem::refptr<CoreMidiClient> CoreMidiDeviceEnumerator::client() const
{
    return d != nullptr ? d->client : zem::refptr<CoreMidiClient>();
}

bool CoreMidiDeviceEnumerator::checkError(int status, int line)
{
    if (status == 0)
        return true;
    // A negative status is shown as a sign and its magnitude, so -50 is logged as "-32". It is
    // widened to 64 bits first because negating the smallest int would overflow.
    const QString hex =
        status < 0 ? QStringLiteral("-") + QString::number(-qint64(status), 16) : QString::number(status, 16);
    qCWarning(lcDevices).noquote() << "CoreMidi error occured:" << hex << "on line:" << line;
    return false;
}

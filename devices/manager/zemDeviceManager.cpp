#include "devices/manager/zemDeviceManager.h"

#include "devices/coreaudio/CoreAudioCombinedDevice.h"
#include "devices/coreaudio/CoreAudioEnumerator.h"
#include "devices/coremidi/CoreMidiDeviceEnumerator.h"
#include "devices/manager/zemDeviceManagerPrivate.h"
#include "devices/model/zemMidiDevice.h"

#include <QtDebug>

#include <boost/any.hpp>

zemDeviceManagerPrivate::zemDeviceManagerPrivate(zemDeviceManager* owner, zemTimerSource* timers)
    : owner(owner)
    , hotPlugger(new zemDeviceHotPlugger(timers))
{
}

zemDeviceManagerPrivate::~zemDeviceManagerPrivate()
{
    hotPlugger.reset();
    defaultOut.reset();
    defaultIn.reset();
    while (!enumerators.empty())
        enumerators.pop_front();
    current.reset();
}

zemDevice* zemDeviceManagerPrivate::getPartnerDevice(zemDevice* device)
{
    zemDevice* partner = nullptr;
    const std::string name = device->name();
    const zemDevice::Type type = device->deviceType();
    for (const zem::refptr<zemDeviceEnumerator>& enumerator : enumerators) {
        for (const zem::refptr<zemDevice>& candidate : enumerator->devices()) {
            if (candidate->name() == name && candidate->deviceType() != type) {
                // The list is a copy, but the back end keeps the device: the pointer stays valid.
                partner = candidate.get();
                break;
            }
        }
    }
    return partner;
}

// ---------------------------------------------------------------------------------------------

zemDeviceManager::zemDeviceManager(zemDeviceCallback* callback, zemTimerSource* timers)
    : callback(callback)
    , d(new zemDeviceManagerPrivate(this, timers))
{
    zem::refptr<CoreAudioEnumerator> audio(new CoreAudioEnumerator());
    addEnumerator(audio.get());

    zem::refptr<CoreAudioCombinedDevice> combined(new CoreAudioCombinedDevice(callback));
    combined->addDevice(audio->getDefaultDevice(zemDevice::kAudioOut), true);
    d->defaultIn = combined->getDefaultDevice(zemDevice::kAudioIn);
    d->defaultOut = combined->getDefaultDevice(zemDevice::kAudioOut);
    d->current = combined.get();

    zem::refptr<CoreMidiDeviceEnumerator> midi(new CoreMidiDeviceEnumerator(timers));
    addEnumerator(midi.get());
}

zemDeviceManager::~zemDeviceManager()
{
    if (d->current)
        d->current->stop();
    delete d;
}

void zemDeviceManager::addEnumerator(zemDeviceEnumerator* e)
{
    e->addObserver(this);
    d->enumerators.push_back(zem::refptr<zemDeviceEnumerator>(e));
}

void zemDeviceManager::notifyObserver(zemDeviceListObserverEventType event,
                                      zemObservable<zemDeviceListObserverEventType>* source)
{
    qDebug() << "zemDeviceManager::notifyObserver called means the device list changed";
    auto* enumerator = dynamic_cast<zemDeviceEnumerator*>(source);
    if (static_cast<unsigned int>(event) > 3u) {
        qDebug().nospace() << "zemDeviceManager::notifyObserver unhandled zemObserver::_enum_type " << int(event);
    } else {
        d->defaultOut = enumerator ? enumerator->getDefaultDevice(zemDevice::kAudioOut) : nullptr;
        d->defaultIn = enumerator ? enumerator->getDefaultDevice(zemDevice::kAudioIn) : nullptr;
    }
    notifyObservers(event);
}

std::list<zem::refptr<zemDevice>> zemDeviceManager::devices(zemDevice::Type type)
{
    std::list<zem::refptr<zemDevice>> result;
    for (const zem::refptr<zemDeviceEnumerator>& enumerator : d->enumerators) {
        for (const zem::refptr<zemDevice>& device : enumerator->devices()) {
            if (device->deviceType() == type)
                result.push_back(device);
        }
    }
    return result;
}

namespace {

CoreMidiDeviceEnumerator* midiEnumerator(const std::list<zem::refptr<zemDeviceEnumerator>>& enumerators)
{
    for (const zem::refptr<zemDeviceEnumerator>& enumerator : enumerators) {
        if (enumerator->enumeratorType() == zemDeviceEnumerator::kCoreMidiEnumerator)
            return dynamic_cast<CoreMidiDeviceEnumerator*>(enumerator.get());
    }
    return nullptr;
}

} // namespace

zemMidiInDevice* zemDeviceManager::midiInDevice(std::string name)
{
    CoreMidiDeviceEnumerator* midi = midiEnumerator(d->enumerators);
    return midi ? dynamic_cast<zemMidiInDevice*>(midi->createDevice(name)) : nullptr;
}

zemMidiOutDevice* zemDeviceManager::midiOutDevice(std::string name)
{
    CoreMidiDeviceEnumerator* midi = midiEnumerator(d->enumerators);
    return midi ? dynamic_cast<zemMidiOutDevice*>(midi->createDevice(name)) : nullptr;
}

zemDeviceInfo zemDeviceManager::deviceInfo(const std::string& name)
{
    // Identification groups MIDI ports by what the MIDI back end knows of their units.
    CoreMidiDeviceEnumerator* midi = midiEnumerator(d->enumerators);
    return midi ? midi->deviceInfo(name) : zemDeviceInfo();
}

zemCombinedDevice* zemDeviceManager::currentAudioDevice()
{
    return d->current.get();
}

bool zemDeviceManager::addDevice(zemDevice* device, bool flag)
{
    if (!d->current)
        return false;
    std::string subsystem;
    if (device) {
        // A device without a subsystem text is simply not an ASIO one.
        const boost::any info = device->deviceInfo("SUBSYSTEM");
        if (const std::string* text = boost::any_cast<std::string>(&info))
            subsystem = *text;
    }
    const bool result = d->current->addDevice(device, flag);
    if (device && subsystem == "ASIO") {
        if (zemDevice* partner = d->getPartnerDevice(device))
            d->current->addDevice(partner, false);
    }
    return result;
}

zemDevice* zemDeviceManager::defaultDevice(zemDevice::Type type)
{
    switch (type) {
    case zemDevice::kAudioOut:
        return d->defaultOut.get();
    case zemDevice::kAudioIn:
        return d->defaultIn.get();
    default:
        return nullptr;
    }
}

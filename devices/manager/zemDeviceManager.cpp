/*
 * Keeps the audio and MIDI enumerators together with the combined device that plays, and tells
 * observers when the device list or a default changes. Hardware notifications only set bits;
 * deliverHardwareEvents takes those bits later, publishes new devices, lets go of lost ones and
 * calls notifyObserver, which refreshes the defaults and passes the event on. Enumerators report
 * their own changes through that same method. Until deliverHardwareEvents is called, hardware
 * changes stay pending. Listening starts before the enumerators are built and ends before the
 * private part is deleted.
 */
#include "devices/manager/zemDeviceManager.h"

#include "devices/coreaudio/CoreAudioCombinedDevice.h"
#include "devices/coreaudio/CoreAudioEnumerator.h"
#include "devices/coreaudio/CoreAudioHelper.h"
#include "devices/coremidi/CoreMidiDeviceEnumerator.h"
#include "devices/manager/zemDeviceManagerPrivate.h"
#include "devices/model/DevicesLog.h"
#include "devices/model/zemMidiDevice.h"
#include "platform/coreaudio/AudioHardware.h"

#include <QString>
#include <QtDebug>

#include <boost/any.hpp>

#include <cstring>
#include <iterator>

using namespace zem::coreaudio;

namespace {

// Adding and removing listeners both walk this table, so they cover the same properties. A new
// selector also needs a case in hardwareListener and a branch in deliverHardwareEvents, or it has
// no effect.
constexpr AudioObjectPropertySelector kHardwareSelectors[] = {
    kAudioHardwarePropertyDevices, kAudioHardwarePropertyDefaultOutputDevice, kAudioHardwarePropertyDefaultInputDevice};

/** True when the hardware says the device went away; a device it cannot answer for is not taken as gone. */
bool isLost(AudioObjectID id)
{
    const std::vector<char> bytes = CoreAudioHelper::audioObjectGetPropertyData(id, kAudioObjectPropertyScopeGlobal,
                                                                                kAudioDevicePropertyDeviceIsAlive);
    // Starting from 1 makes an empty or short reply count as alive: 2 bytes fail the size check
    // and the device is kept, while 4 zero bytes mark it as lost.
    UInt32 alive = 1;
    if (bytes.size() >= sizeof alive)
        std::memcpy(&alive, bytes.data(), sizeof alive);
    return alive == 0;
}

bool isLostDevice(zemDevice* device)
{
    // Devices that are not Core Audio ones, MIDI ports among them, fail the cast and so never
    // count as lost; a null device does the same.
    auto* face = dynamic_cast<CoreAudioDeviceBase*>(device);
    return face && isLost(face->deviceId());
}

zemDeviceEnumerator* enumeratorOfType(const std::list<zem::refptr<zemDeviceEnumerator>>& enumerators, int type)
{
    // The first match in the order of adding wins. The pointer is borrowed from the list, which
    // keeps the enumerator alive.
    for (const zem::refptr<zemDeviceEnumerator>& enumerator : enumerators) {
        if (enumerator->enumeratorType() == type)
            return enumerator.get();
    }
    return nullptr;
}

} // namespace

zemDeviceManagerPrivate::zemDeviceManagerPrivate(zemDeviceManager* owner, zemTimerSource* timers)
    : owner(owner)
    , hotPlugger(new zemDeviceHotPlugger(timers))
{
}

zemDeviceManagerPrivate::~zemDeviceManagerPrivate()
{
    // The release order is spelled out here instead of being left to the order of the members:
    // first the hot plugger, then the defaults, then the enumerators from the oldest on, and the
    // combined device last.
    hotPlugger.reset();
    defaultOut.reset();
    defaultIn.reset();
    while (!enumerators.empty())
        enumerators.pop_front();
    current.reset();
}

OSStatus zemDeviceManagerPrivate::hardwareListener(AudioObjectID, UInt32 count,
                                                   const AudioObjectPropertyAddress* addresses, void* clientData)
{
    // The client data is the pointer listenToHardware registered, so this object must outlive the
    // registration. Core Audio may call from a thread of its own, which is why nothing but atomic
    // bits is touched here.
    auto* self = static_cast<zemDeviceManagerPrivate*>(clientData);
    // One notification can carry several addresses. Repeats of the same change merge into one bit,
    // so three device changes before the next delivery cause a single pass.
    for (UInt32 i = 0; i < count; ++i) {
        switch (addresses[i].mSelector) {
        case kAudioHardwarePropertyDevices: self->hardwareChanges.fetch_or(kDevicesChanged); break;
        case kAudioHardwarePropertyDefaultOutputDevice: self->hardwareChanges.fetch_or(kDefaultOutputMoved); break;
        case kAudioHardwarePropertyDefaultInputDevice: self->hardwareChanges.fetch_or(kDefaultInputMoved); break;
        default: break;
        }
    }
    return 0;
}

bool zemDeviceManagerPrivate::listenToHardware(bool listen)
{
    bool ok = true;
    for (AudioObjectPropertySelector selector : kHardwareSelectors) {
        const AudioObjectPropertyAddress address {selector, kAudioObjectPropertyScopeGlobal,
                                                  kAudioObjectPropertyElementMaster};
        // Removal matches on the same address, function and client data that were used for adding;
        // changing one of them in only one branch would leave the listener registered.
        const OSStatus status = listen
            ? AudioObjectAddPropertyListener(kAudioObjectSystemObject, &address, &hardwareListener, this)
            : AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &address, &hardwareListener, this);
        // A failure is remembered but does not end the loop, so the remaining selectors are still
        // added or removed.
        ok = ok && status == 0;
    }
    return ok;
}

void zemDeviceManagerPrivate::letGoOfLostDevices()
{
    // This can turn true only inside the check for current, which is why the stop further down
    // needs no null check.
    bool playingOnLost = false;
    if (current) {
        for (const zem::refptr<zemDevice>& member : current->outputDevices())
            playingOnLost = playingOnLost || isLostDevice(member.get());
        for (const zem::refptr<zemDevice>& member : current->inputDevices())
            playingOnLost = playingOnLost || isLostDevice(member.get());
    }
    // A stream that ended by itself must not pass for running: nothing would restart it.
    if (playingOnLost)
        current->stop();

    // A device that answers again (the hardware said so in a line of its own) is reported anew when it goes.
    for (auto it = reportedLost.begin(); it != reportedLost.end();)
        it = isLost(*it) ? std::next(it) : reportedLost.erase(it);

    // Looked up only after the stop and the clean-up of reportedLost, so both happen even without
    // an audio enumerator.
    zemDeviceEnumerator* audio = enumeratorOfType(enumerators, zemDeviceEnumerator::kCoreAudioEnumerator);
    if (!audio)
        return;
    // Asked once for all the lines logged below; null selects the wording that no output is left.
    zemDevice* fallback = audio->getDefaultDevice(zemDevice::kAudioOut);
    for (const zem::refptr<zemDevice>& device : audio->devices()) {
        auto* face = dynamic_cast<CoreAudioDeviceBase*>(device.get());
        // Both faces of a duplex device share its id: one line per device.
        if (!face || !isLost(face->deviceId()) || !reportedLost.insert(face->deviceId()).second)
            continue;
        const QString name = QString::fromStdString(face->name());
        if (fallback) {
            qCWarning(lcDevices).noquote()
                << QStringLiteral("Audio device \"%1\" went away; the default output is now \"%2\"")
                       .arg(name, QString::fromStdString(fallback->name()));
        } else {
            qCWarning(lcDevices).noquote()
                << QStringLiteral("Audio device \"%1\" went away; there is no output left to play on").arg(name);
        }
    }
}

zemDevice* zemDeviceManagerPrivate::getPartnerDevice(zemDevice* device)
{
    // A partner carries the same name but another type, such as the input face belonging to an
    // output; null means there is none.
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
    : d(new zemDeviceManagerPrivate(this, timers))
{
    // Before the devices are read, so that no change falls between reading and listening.
    if (!d->listenToHardware(true))
        qCWarning(lcDevices) << "The audio hardware refused the manager's listeners: devices that go away go unnoticed";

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
    // Returns once a notification under way has ended: none reaches the private part after this.
    d->listenToHardware(false);
    // The private destructor has no stop call of its own, so playing is ended here while the
    // enumerators are still held.
    if (d->current)
        d->current->stop();
    delete d;
}

void zemDeviceManager::addEnumerator(zemDeviceEnumerator* e)
{
    // Observing routes the enumerator's changes into notifyObserver, and the counted entry in the
    // list keeps it alive once the caller drops its own reference. The pointer must not be null.
    e->addObserver(this);
    d->enumerators.push_back(zem::refptr<zemDeviceEnumerator>(e));
}

void zemDeviceManager::notifyObserver(zemDeviceListObserverEventType event,
                                      zemObservable<zemDeviceListObserverEventType>* source)
{
    qCDebug(lcDevices) << "zemDeviceManager::notifyObserver called means the device list changed";
    // A null source, or one that is no enumerator, gives null here, and both defaults are then
    // cleared.
    auto* enumerator = dynamic_cast<zemDeviceEnumerator*>(source);
    // The unsigned cast lets one comparison catch negative values too: -1 becomes a very large
    // number. Events beyond 3 leave the defaults alone but are still passed on below.
    if (static_cast<unsigned int>(event) > 3u) {
        qCDebug(lcDevices).nospace() << "zemDeviceManager::notifyObserver unhandled zemObserver::_enum_type "
                                     << int(event);
    } else {
        d->defaultOut = enumerator ? enumerator->getDefaultDevice(zemDevice::kAudioOut) : nullptr;
        d->defaultIn = enumerator ? enumerator->getDefaultDevice(zemDevice::kAudioIn) : nullptr;
    }
    // Comes after the defaults are set, so an observer that calls defaultDevice from its handler
    // gets the new ones.
    notifyObservers(event);
}

std::list<zem::refptr<zemDevice>> zemDeviceManager::devices(zemDevice::Type type)
{
    std::list<zem::refptr<zemDevice>> result;
    for (const zem::refptr<zemDeviceEnumerator>& enumerator : d->enumerators) {
        for (const zem::refptr<zemDevice>& device : enumerator->devices()) {
            // The audio back end lists what it found at start; a device unplugged since is no choice.
            if (device->deviceType() == type && !isLostDevice(device.get()))
                result.push_back(device);
        }
    }
    return result;
}

void zemDeviceManager::deliverHardwareEvents()
{
    // Reading and clearing in one atomic step loses nothing: a change that arrives during the work
    // below sets its bit again and waits for the next call.
    const unsigned int changes = d->hardwareChanges.exchange(0);
    if (changes == 0)
        return;
    zemDeviceEnumerator* audio = enumeratorOfType(d->enumerators, zemDeviceEnumerator::kCoreAudioEnumerator);
    if (changes & zemDeviceManagerPrivate::kDevicesChanged) {
        // A device that was not there when the devices were first read (a sound server started
        // after the program) becomes a choice, and the default it may have taken can be found.
        if (auto* coreAudio = dynamic_cast<CoreAudioEnumerator*>(audio))
            coreAudio->publishNewDevices();
        // Runs after the new devices are published, so the fallback named in the log can be one of
        // them, and before observers are told, so they find playback on a lost device already
        // stopped.
        d->letGoOfLostDevices();
        notifyObserver(kAudioDeviceListChanged, audio);
    }
    if (changes & zemDeviceManagerPrivate::kDefaultOutputMoved)
        notifyObserver(kDefaultAudioOutputChanged, audio);
    if (changes & zemDeviceManagerPrivate::kDefaultInputMoved)
        notifyObserver(kDefaultAudioInputChanged, audio);
}

namespace {

CoreMidiDeviceEnumerator* midiEnumerator(const std::list<zem::refptr<zemDeviceEnumerator>>& enumerators)
{
    return dynamic_cast<CoreMidiDeviceEnumerator*>(
        enumeratorOfType(enumerators, zemDeviceEnumerator::kCoreMidiEnumerator));
}

} // namespace

zemMidiInDevice* zemDeviceManager::midiInDevice(std::string name)
{
    CoreMidiDeviceEnumerator* midi = midiEnumerator(d->enumerators);
    // The cast also gives null when the device created for this name is not a MIDI input.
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
    // Without a MIDI enumerator the caller gets a default-constructed info, not an error.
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
        // The pointer form of any_cast gives null for an empty or differently typed value, where
        // the value form would throw.
        if (const std::string* text = boost::any_cast<std::string>(&info))
            subsystem = *text;
    }
    const bool result = d->current->addDevice(device, flag);
    // For an ASIO device the partner is added as well, with the flag false whatever the caller
    // passed. The partner's result is dropped: the value returned speaks only for the device asked
    // for.
    if (device && subsystem == "ASIO") {
        if (zemDevice* partner = d->getPartnerDevice(device))
            d->current->addDevice(partner, false);
    }
    return result;
}

zemDevice* zemDeviceManager::defaultDevice(zemDevice::Type type)
{
    // Only the two audio types have a default here; the others give null. The pointer is borrowed
    // and can be replaced by the next notification.
    switch (type) {
    case zemDevice::kAudioOut: return d->defaultOut.get();
    case zemDevice::kAudioIn: return d->defaultIn.get();
    default: return nullptr;
    }
}

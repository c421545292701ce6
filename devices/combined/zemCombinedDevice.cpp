/*
 * Drives a list of member devices as one: start, stop, sample rate and buffer size go out to the
 * members, while the rate and size reported back come from the master. The members, the master and
 * the running flag sit in one private object. Both setters take the same path: check that the
 * value is supported, return early if it is the current one, stop if running, apply it, start
 * again. No lock is taken here, so calls from several threads must be ordered by the callers.
 */
#include "devices/combined/zemCombinedDevice.h"

#include "devices/model/DevicesLog.h"
#include "devices/model/zemAudioDevice.h"

#include <QDebug>
#include <QString>

#include <algorithm>

/** The members, the master and the running flag of a zemCombinedDevice. */
class zemCombinedDevicePrivate
{
public:
    std::list<zem::refptr<zemDevice>> members;
    // Counted separately from the list: setMaster() can name a device that is not a member.
    zem::refptr<zemDevice> master;
    bool running = false;
};

zemCombinedDevice::zemCombinedDevice(zemDeviceCallback* callback)
    : deviceCallback(callback)
    , d(new zemCombinedDevicePrivate)
{
}

zemCombinedDevice::~zemCombinedDevice()
{
    delete d;
}

std::list<zem::refptr<zemDevice>> zemCombinedDevice::outputDevices()
{
    return devicesByType(zemDevice::kAudioOut);
}

std::list<zem::refptr<zemDevice>> zemCombinedDevice::inputDevices()
{
    return devicesByType(zemDevice::kAudioIn);
}

std::list<zem::refptr<zemDevice>> zemCombinedDevice::devicesByType(zemDevice::Type type)
{
    std::list<zem::refptr<zemDevice>> found;
    for (const zem::refptr<zemDevice>& member : d->members)
        if (member->deviceType() == type)
            found.push_back(member);
    return found;
}

bool zemCombinedDevice::setMasterDevice(zemDevice*)
{
    return false;
}

bool zemCombinedDevice::removeDevice(zemDevice* device)
{
    // The master is cleared on its own, whether or not the list holds the device; the result tells
    // only about the list, by comparing its length before and after.
    if (d->master == device)
        d->master = nullptr;
    const size_t before = d->members.size();
    d->members.remove_if([device](const zem::refptr<zemDevice>& member) { return member == device; });
    return d->members.size() != before;
}

template <typename Apply>
bool zemCombinedDevice::applyToMembers(Apply apply)
{
    // A refusal is remembered but does not end the loop, so later members still get the setting,
    // and those that took it keep it. Members that are not audio devices, or whose type is not
    // below kMidiIn, are skipped and do not count as refusals.
    bool allTook = true;
    for (const zem::refptr<zemDevice>& member : d->members) {
        auto* audio = dynamic_cast<zemAudioDevice*>(member.get());
        if (audio && member->deviceType() < zemDevice::kMidiIn && !apply(*audio)) {
            qCWarning(lcDevices) << "zemCombinedDevice:" << QString::fromStdString(member->name())
                                 << "refused the setting";
            allTook = false;
        }
    }
    return allTook;
}

bool zemCombinedDevice::setSampleRate(unsigned int rate)
{
    if (!isSupportedSampleRate(rate))
        return false;
    // The current rate is the master's, or 44100 without one: asking for 44100 with no master
    // returns here and touches no member.
    if (rate == sampleRate())
        return true;
    const bool wasRunning = d->running;
    if (wasRunning)
        stop();
    bool ok = applyToMembers([rate](zemAudioDevice& member) { return member.setSampleRate(rate); });
    // start() stands first so that it runs even after a refusal; with the operands swapped, one
    // refusing member would leave the whole set stopped.
    if (wasRunning)
        ok = start() && ok;
    return ok;
}

bool zemCombinedDevice::setBufferSize(unsigned int frames)
{
    if (!isSupportedBufferSize(frames))
        return false;
    if (frames == bufferSize())
        return true;
    const bool wasRunning = d->running;
    if (wasRunning)
        stop();
    bool ok = applyToMembers([frames](zemAudioDevice& member) { return member.setBufferSize(frames); });
    // As in setSampleRate(), the restart must not depend on whether the members took the size.
    if (wasRunning)
        ok = start() && ok;
    return ok;
}

unsigned int zemCombinedDevice::sampleRate()
{
    // The cast gives null both for a missing master and for one that is not an audio device, so
    // either case reports the default.
    auto* master = dynamic_cast<zemAudioDevice*>(d->master.get());
    return master ? master->sampleRate() : 44100;
}

unsigned int zemCombinedDevice::bufferSize()
{
    auto* master = dynamic_cast<zemAudioDevice*>(d->master.get());
    return master ? master->bufferSize() : 512;
}

bool zemCombinedDevice::isSupportedSampleRate(unsigned int rate)
{
    const std::list<unsigned int> rates = supportedSampleRates();
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

bool zemCombinedDevice::isSupportedBufferSize(unsigned int frames)
{
    const std::list<unsigned int> sizes = supportedBufferSizes();
    return std::find(sizes.begin(), sizes.end(), frames) != sizes.end();
}

void zemCombinedDevice::notifyObserver(zemDeviceObserverEventType, zemObservable<zemDeviceObserverEventType>*) {}

bool zemCombinedDevice::start()
{
    if (d->running)
        return true;
    for (const zem::refptr<zemDevice>& member : d->members) {
        // Only audio devices run; another kind of member has nothing to start.
        auto* audio = dynamic_cast<zemAudioDevice*>(member.get());
        if (audio && !audio->start()) {
            qCWarning(lcDevices) << "zemCombinedDevice:" << QString::fromStdString(member->name()) << "failed to start";
            // The running flag is still false here, so this relies on stop() not checking it. With
            // three members and the second failing, stop() reaches all three, including the one
            // never started.
            stop();
            return false;
        }
    }
    d->running = true;
    return true;
}

void zemCombinedDevice::stop()
{
    for (const zem::refptr<zemDevice>& member : d->members)
        if (auto* audio = dynamic_cast<zemAudioDevice*>(member.get()))
            audio->stop();
    d->running = false;
}

bool zemCombinedDevice::addDevice(zemDevice* device, bool master)
{
    if (!device) {
        qCWarning(lcDevices) << "zemCombinedDevice: no device to add";
        return false;
    }
    bool result = false;
    const bool known = std::any_of(d->members.begin(), d->members.end(),
                                   [device](const zem::refptr<zemDevice>& member) { return member == device; });
    if (!known) {
        // Read before stop(), which clears the flag. The stop must also precede the clearing of
        // the list, because stop() finds the devices to halt by walking it.
        const bool wasRunning = d->running;
        if (wasRunning)
            stop();
        d->members.clear();
        device->addObserver(this);
        d->members.push_back(zem::refptr<zemDevice>(device));
        result = true;
        if (wasRunning)
            start();
    }
    // Reached for a known member too, so adding a device again with master set promotes it without
    // interrupting playback, though the result is false.
    if (master)
        d->master = device;
    return result;
}

bool zemCombinedDevice::isRunning() const
{
    return d->running;
}

std::list<zem::refptr<zemDevice>>& zemCombinedDevice::members()
{
    return d->members;
}

void zemCombinedDevice::setMaster(zemDevice* device)
{
    d->master = device;
}

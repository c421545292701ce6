/*
 * Turns the USB arrivals and departures that IOKit reports into delayed notices for registered
 * observers. Registration hooks a notification port into the current run loop; the first-match
 * callback then gives each device a pooled record and an interest notification of its own, and the
 * termination callback gives that record back. Neither callback calls an observer itself: each
 * starts a single-shot timer that ends in one of the owner's slots. The port, iterator and record
 * pool belong to the private part, so deleting that part ends the watching.
 */
#include "devices/hotplug/zemDeviceHotPlugger.h"

#include "devices/hotplug/zemDeviceHotPluggerPrivate.h"
#include "devices/model/zemTimerSource.h"
#include "platform/iokit/IOKitServices.h"

#include <QString>
#include <QtDebug>

#include <algorithm>

#define HOTPLUG_LOG(kind) kind().noquote() << "HotPlugger: ( Line:" << __LINE__

zemDeviceHotPluggerPrivate::zemDeviceHotPluggerPrivate(zemDeviceHotPlugger* owner, zemTimerSource* timers)
    : owner(owner)
    , timers(timers != nullptr ? timers : zemTimerSource::qtTimers())
{
}

zemDeviceHotPluggerPrivate::~zemDeviceHotPluggerPrivate()
{
    unregisterForDeviceNotifications();
    // The record pool frees the records still taken.
}

void zemDeviceHotPluggerPrivate::registerForDeviceNotifications()
{
    zem::iokit::MatchingDictionary* matching = zem::iokit::serviceMatching(zem::iokit::UsbDeviceClass);
    if (matching == nullptr) {
        HOTPLUG_LOG(qWarning) << "): IOServiceMatching returned NULL";
        return;
    }
    notifyPort = zem::iokit::notificationPortCreate();
    runLoopSource = zem::iokit::notificationPortGetRunLoopSource(notifyPort);
    runLoop = zem::iokit::runLoopGetCurrent();
    if (zem::iokit::runLoopContainsSource(runLoop, runLoopSource)) {
        HOTPLUG_LOG(qWarning) << "): run loop already contains such source";
        // The dictionary has to be released by hand here, because only
        // serviceAddMatchingNotification, which this return skips, takes over its reference.
        zem::iokit::releaseDictionary(matching);
        return;
    }
    zem::iokit::runLoopAddSource(runLoop, runLoopSource);
    zem::iokit::serviceAddMatchingNotification(notifyPort, zem::iokit::FirstMatchNotification, matching,
                                               &zemDeviceHotPluggerPrivate::DeviceConnected, this, &matchIterator);
    // Arms the notification and counts the devices present now as plugged in.
    DeviceConnected(this, matchIterator);
}

void zemDeviceHotPluggerPrivate::unregisterForDeviceNotifications()
{
    // The port goes first so that no callback arrives while the rest is taken down; the zeroed
    // handles make a second call do nothing.
    if (notifyPort != nullptr) {
        zem::iokit::notificationPortDestroy(notifyPort);
        notifyPort = nullptr;
    }
    if (matchIterator != 0) {
        zem::iokit::objectRelease(matchIterator);
        matchIterator = 0;
    }
}

void zemDeviceHotPluggerPrivate::DeviceConnected(void* refCon, zem::iokit::Iterator iterator)
{
    auto* self = static_cast<zemDeviceHotPluggerPrivate*>(refCon);
    if (self == nullptr) {
        HOTPLUG_LOG(qWarning) << "): Error getting hotPlugger ref";
        return;
    }
    // The iterator must be read to its end: IOKit reports further arrivals only once it has been
    // emptied.
    while (const zem::iokit::Service device = zem::iokit::iteratorNext(iterator)) {
        char name[zem::iokit::RegistryNameSize] = {};
        const zem::iokit::Status status = zem::iokit::registryEntryGetName(device, name);
        if (status != zem::iokit::Success) {
            HOTPLUG_LOG(qWarning) << "): IORegistryEntryGetName returned error:" << status;
            name[0] = '\0';
        }
        HOTPLUG_LOG(qDebug) << QStringLiteral("): Connected USB device with name: ") + QString::fromUtf8(name);
        // The record's address is the refCon of the termination callback, so it has to stay put
        // until that callback destroys it or the pool goes.
        NotificationData* record = self->records.construct();
        record->owner = self;
        record->notification = 0;
        const zem::iokit::Status interest = zem::iokit::serviceAddInterestNotification(
            self->notifyPort, device, zem::iokit::GeneralInterest, &zemDeviceHotPluggerPrivate::DeviceDisconnected,
            record, &record->notification);
        if (interest != zem::iokit::Success)
            HOTPLUG_LOG(qWarning) << "): IOServiceAddInterestNotification returned error:" << interest;
        zem::iokit::objectRelease(device);
    }
    zemDeviceHotPlugger* owner = self->owner;
    // One timer serves the whole batch: three devices found in one call lead to a single notice
    // after 5000 ms.
    self->timers->singleShot(zemDeviceHotPlugger::kAddedDelay, owner,
                             [owner] { owner->notifyObserversUSBDeviceAdded(); });
}

void zemDeviceHotPluggerPrivate::DeviceDisconnected(void* refCon, zem::iokit::Service,
                                                    zem::iokit::MessageType messageType, void*)
{
    // General interest also delivers other messages about a device that stays, and those must not
    // free its record.
    if (messageType != zem::iokit::MessageServiceIsTerminated)
        return;
    HOTPLUG_LOG(qDebug) << "): Disconnected USB device";
    auto* record = static_cast<NotificationData*>(refCon);
    if (record == nullptr)
        return;
    if (record->notification != 0) {
        zem::iokit::objectRelease(record->notification);
        record->notification = 0;
    }
    zemDeviceHotPluggerPrivate* self = record->owner;
    if (self == nullptr)
        return;
    zemDeviceHotPlugger* owner = self->owner;
    // Unlike arrivals, each departure starts its own timer: two devices pulled out give two
    // notices, each 7000 ms after its own.
    self->timers->singleShot(zemDeviceHotPlugger::kRemovedDelay, owner,
                             [owner] { owner->notifyObserversUSBDeviceRemoved(); });
    self->records.destroy(record);
}

zemDeviceHotPlugger::zemDeviceHotPlugger(zemTimerSource* timers)
    : d(new zemDeviceHotPluggerPrivate(this, timers))
{
    // Devices already present start the 5000 ms timer here, so an observer added before it ends is
    // told of them too.
    d->registerForDeviceNotifications();
}

zemDeviceHotPlugger::~zemDeviceHotPlugger()
{
    delete d;
    observers.clear();
}

bool zemDeviceHotPlugger::addObserver(zemDeviceHotPluggerObserver* observer)
{
    if (std::find(observers.begin(), observers.end(), observer) != observers.end())
        return false;
    observers.push_back(observer);
    return true;
}

void zemDeviceHotPlugger::notifyObservers(zemDeviceHotPluggerObserver::NotificationType type)
{
    // Observers are plain pointers and no method here takes a single one off the list, so each
    // must live as long as notices can come.
    for (zemDeviceHotPluggerObserver* observer : observers)
        observer->notifyDeviceChanged(type);
}

void zemDeviceHotPlugger::notifyObserversUSBDeviceRemoved()
{
    notifyObservers(zemDeviceHotPluggerObserver::kUSBDeviceRemoved);
}

void zemDeviceHotPlugger::notifyObserversUSBDeviceAdded()
{
    notifyObservers(zemDeviceHotPluggerObserver::kUSBDeviceAdded);
}

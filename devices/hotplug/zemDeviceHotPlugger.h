#pragma once
#include "devices/hotplug/zemDeviceHotPluggerObserver.h"
#include "foundation/base/refcounted.h"

#include <QObject>

#include <list>

class zemDeviceHotPluggerPrivate;
class zemTimerSource;

/**
    Watches the USB bus and tells its observers, after a fixed delay, that a
    device was plugged in (5000 ms after one or more devices appeared) or
    pulled out (7000 ms after each one went). The devices present at
    construction count as plugged in. Everything runs on the constructing
    thread's event loop.
*/
class zemDeviceHotPlugger : public QObject, public zem::refcounted
{
    Q_OBJECT

public:
    /** Milliseconds from an arrival, and from a departure, to the notice. */
    static constexpr int kAddedDelay = 5000;
    static constexpr int kRemovedDelay = 7000;

    /** Starts watching on the calling thread's event loop; timers null: Qt's. */
    explicit zemDeviceHotPlugger(zemTimerSource* timers = nullptr);
    ~zemDeviceHotPlugger() override;

    /** Appends observer; false, changing nothing, when it is registered already. */
    bool addObserver(zemDeviceHotPluggerObserver* observer);
    /** Tells every observer, in registration order. */
    void notifyObservers(zemDeviceHotPluggerObserver::NotificationType type);

public slots:
    void notifyObserversUSBDeviceRemoved();
    void notifyObserversUSBDeviceAdded();

private:
    friend class zemDeviceHotPluggerPrivate;

    zemDeviceHotPluggerPrivate* d;
    std::list<zemDeviceHotPluggerObserver*> observers;
};

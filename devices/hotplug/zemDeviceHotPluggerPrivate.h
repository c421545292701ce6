#pragma once
// Internal to the hot-plugger: its registration with the USB notification layer.
#include "platform/iokit/IOKitTypes.h"

#include <QObject>

#include <boost/pool/object_pool.hpp>

class zemDeviceHotPlugger;
class zemDeviceHotPluggerPrivate;
class zemTimerSource;

/** One USB device watched for its termination. */
struct NotificationData
{
    zemDeviceHotPluggerPrivate* owner = nullptr;
    zem::iokit::Object notification = 0;
};

class zemDeviceHotPluggerPrivate : public QObject
{
    Q_OBJECT

public:
    zemDeviceHotPluggerPrivate(zemDeviceHotPlugger* owner, zemTimerSource* timers);
    ~zemDeviceHotPluggerPrivate() override;

    void registerForDeviceNotifications();
    void unregisterForDeviceNotifications();

    /** First-match callback: refCon is the private part. */
    static void DeviceConnected(void* refCon, zem::iokit::Iterator iterator);
    /** Interest callback: refCon is the device's record. */
    static void DeviceDisconnected(void* refCon, zem::iokit::Service service, zem::iokit::MessageType messageType,
                                   void* messageArgument);

    zemDeviceHotPlugger* owner;
    zem::iokit::NotificationPort* notifyPort = nullptr;
    zem::iokit::Iterator matchIterator = 0;
    zem::iokit::RunLoop* runLoop = nullptr;
    zem::iokit::RunLoopSource* runLoopSource = nullptr;
    boost::object_pool<NotificationData> records;
    zemTimerSource* timers;

signals:
    void usbNewDeviceAdded();
    void usbNewDeviceRemoved();
    void usbNewDeviceAddedDelayed();
    void usbNewDeviceRemovedDelayed();
};

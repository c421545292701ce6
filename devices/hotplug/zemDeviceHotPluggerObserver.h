#pragma once

/** Told that a USB device was plugged in or pulled out. */
class zemDeviceHotPluggerObserver
{
public:
    enum NotificationType : int
    {
        kUSBDeviceAdded = 0,
        kUSBDeviceRemoved = 2
    };

    virtual ~zemDeviceHotPluggerObserver() = default;
    /** Called on the main thread, a while after the change. */
    virtual void notifyDeviceChanged(NotificationType type) = 0;
};

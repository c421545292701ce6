#pragma once
// The USB notification layer's real back end: libudev.
#include "platform/iokit/UsbBackEnd.h"

namespace zem {
namespace iokit {

/**
    USB devices through libudev: the devices present are enumerated from the
    "usb" subsystem (device type "usb_device"), arrivals and departures come
    from a udev monitor read by a socket notifier, and a device's name is its
    "product" attribute (its system name when it has none). Without udev the
    bus simply shows no devices, and one line says so.
*/
class UdevUsbBackEnd : public UsbBackEnd
{
public:
    bool canMatch(const char* className) override;
    std::unique_ptr<UsbDeviceWatch> watch() override;
};

} // namespace iokit
} // namespace zem

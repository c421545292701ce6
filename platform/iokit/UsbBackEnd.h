#pragma once
// The one small interface behind the USB notification layer (IOKitServices.h):
// libudev in the program, an in-process fake in tests.
#include "platform/iokit/IOKitTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace zem {
namespace iokit {

/** One USB device as a back end reports it. */
struct UsbDeviceRecord
{
    /** Stable while the device stays plugged in (its system path). */
    std::string id;
    /** The product name. */
    std::string name;
    /** Success, or what reading the name gives instead. */
    Status nameStatus = Success;
};

/** Told about devices by a watch, on the thread that started it. */
class UsbWatchListener
{
public:
    virtual ~UsbWatchListener() = default;
    /** A device was plugged in. */
    virtual void deviceAdded(const UsbDeviceRecord& device) = 0;
    /** A message about a device; MessageServiceIsTerminated when it was pulled out. */
    virtual void deviceMessage(const std::string& id, MessageType type) = 0;
};

/** Watches the USB bus for one notification port. */
class UsbDeviceWatch
{
public:
    virtual ~UsbDeviceWatch() = default;
    /** The devices present now. */
    virtual std::vector<UsbDeviceRecord> presentDevices() = 0;
    /** Starts telling listener, through the event loop of the calling thread. */
    virtual void start(UsbWatchListener* listener) = 0;
};

/** What a USB back end provides. */
class UsbBackEnd
{
public:
    virtual ~UsbBackEnd() = default;
    /** True when the back end can watch services of the class. */
    virtual bool canMatch(const char* className) = 0;
    /** A new watch; null when the bus cannot be watched at all. */
    virtual std::unique_ptr<UsbDeviceWatch> watch() = 0;
    /** What asking for a device's messages gives; Success unless a test says otherwise. */
    virtual Status interestStatus(const std::string& id)
    {
        (void)id;
        return Success;
    }
};

/** The back end the calls go to: the one set with setBackEnd, else libudev. */
UsbBackEnd* backEnd();
/** Makes backEnd the current one (null: libudev again). Ports made through the
    previous back end must be gone before it changes. */
void setBackEnd(UsbBackEnd* backEnd);

/** Uses a back end for the lifetime of the object, then the previous one again. */
class ScopedBackEnd
{
public:
    explicit ScopedBackEnd(UsbBackEnd* backEnd);
    ~ScopedBackEnd();
    ScopedBackEnd(const ScopedBackEnd&) = delete;
    ScopedBackEnd& operator=(const ScopedBackEnd&) = delete;

private:
    UsbBackEnd* m_previous;
};

} // namespace iokit
} // namespace zem

/*
 * Reports USB devices by way of libudev. watch() opens a udev context and hands it to a UdevWatch,
 * which holds it and a monitor until destroyed. Devices already there come from an enumeration,
 * later ones from the monitor: start() puts a socket notifier on its descriptor, and receive()
 * turns "add" and "remove" events into listener calls. The system path serves as id on both ways,
 * so a removal can be matched to an earlier record.
 */
#include "platform/iokit/UdevUsbBackEnd.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QString>
#include <QtDebug>

#include <libudev.h>

#include <cstring>
#include <mutex>

namespace zem {
namespace iokit {

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "zorvane.platform")

constexpr const char* Subsystem = "usb";
constexpr const char* DeviceType = "usb_device";

/** Attributes from outside may be any bytes: bad UTF-8 sequences are replaced. */
std::string cleanText(const char* text)
{
    return text != nullptr ? QString::fromUtf8(text).toStdString() : std::string();
}

UsbDeviceRecord recordOf(udev_device* device)
{
    UsbDeviceRecord record;
    record.id = cleanText(udev_device_get_syspath(device));
    const char* product = udev_device_get_sysattr_value(device, "product");
    record.name = cleanText(product != nullptr ? product : udev_device_get_sysname(device));
    return record;
}

// One flag serves all callers: whichever text comes first is logged, and any later one, even a
// different text, is dropped.
void logOnce(const char* text)
{
    static std::once_flag once;
    std::call_once(once, [text] { qCWarning(lcPlatform).noquote() << text; });
}

class UdevWatch : public UsbDeviceWatch
{
public:
    explicit UdevWatch(udev* context)
        : m_udev(context)
    {
        // The filter goes in before receiving is enabled, so other subsystems' events are not
        // queued. Events from here on wait in the socket until start(), so a device arriving
        // meanwhile can be both enumerated and announced.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor != nullptr
            && (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, Subsystem, DeviceType) < 0
                || udev_monitor_enable_receiving(m_monitor) < 0)) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
        if (m_monitor == nullptr)
            logOnce("USB: no udev monitor: devices plugged in or pulled out are not noticed");
    }

    ~UdevWatch() override
    {
        // The notifier goes first, as it watches the descriptor that releasing the monitor closes.
        delete m_notifier;
        if (m_monitor != nullptr)
            udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }

    std::vector<UsbDeviceRecord> presentDevices() override
    {
        std::vector<UsbDeviceRecord> devices;
        udev_enumerate* enumerate = udev_enumerate_new(m_udev);
        if (enumerate == nullptr)
            return devices;
        udev_enumerate_add_match_subsystem(enumerate, Subsystem);
        udev_enumerate_add_match_property(enumerate, "DEVTYPE", DeviceType);
        if (udev_enumerate_scan_devices(enumerate) >= 0) {
            udev_list_entry* entry;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
            {
                udev_device* device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
                // A device pulled out since the scan can no longer be opened and is left out.
                if (device == nullptr)
                    continue;
                devices.push_back(recordOf(device));
                udev_device_unref(device);
            }
        }
        udev_enumerate_unref(enumerate);
        return devices;
    }

    void start(UsbWatchListener* listener) override
    {
        m_listener = listener;
        // A second call only swaps the listener; without a monitor, presentDevices() still works
        // but nothing is announced.
        if (m_monitor == nullptr || m_notifier != nullptr)
            return;
        const int fd = udev_monitor_get_fd(m_monitor);
        if (fd < 0)
            return;
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { receive(); });
    }

private:
    void receive()
    {
        // The monitor's socket does not block, so one activation drains the queue until null comes
        // back.
        while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
            const char* action = udev_device_get_action(device);
            if (action != nullptr && m_listener != nullptr) {
                // Other actions, such as "change", are ignored. A removal passes the path alone,
                // since the device's attributes are gone by then.
                if (std::strcmp(action, "add") == 0)
                    m_listener->deviceAdded(recordOf(device));
                else if (std::strcmp(action, "remove") == 0)
                    m_listener->deviceMessage(cleanText(udev_device_get_syspath(device)), MessageServiceIsTerminated);
            }
            udev_device_unref(device);
        }
    }

    udev* m_udev;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    UsbWatchListener* m_listener = nullptr;
};

} // namespace

bool UdevUsbBackEnd::canMatch(const char* className)
{
    return className != nullptr && std::strcmp(className, UsbDeviceClass) == 0;
}

std::unique_ptr<UsbDeviceWatch> UdevUsbBackEnd::watch()
{
    udev* context = udev_new();
    if (context == nullptr) {
        logOnce("USB: udev is not available: no USB devices are noticed");
        return nullptr;
    }
    return std::make_unique<UdevWatch>(context);
}

} // namespace iokit
} // namespace zem

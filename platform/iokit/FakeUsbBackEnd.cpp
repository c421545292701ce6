/*
 * Keeps a list of plugged devices and of live watches, and turns each plug, unplug or message into
 * a queued call to every watch's listener. Watches enter and leave the bus's list by themselves,
 * and bus and watch may be destroyed in either order. Nothing reaches a listener until start() has
 * run and its thread's event loop turns.
 */
#include "platform/iokit/FakeUsbBackEnd.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstring>

namespace zem {
namespace iokit {

class FakeUsbBackEnd::Watch : public UsbDeviceWatch
{
public:
    explicit Watch(FakeUsbBackEnd* bus)
        : m_bus(bus)
    {
        m_bus->m_watches.push_back(this);
    }

    ~Watch() override
    {
        // A bus destroyed first has set m_bus to null, so its list is not touched then.
        if (m_bus != nullptr)
            m_bus->m_watches.erase(std::remove(m_bus->m_watches.begin(), m_bus->m_watches.end(), this),
                                   m_bus->m_watches.end());
        delete m_context;
    }

    std::vector<UsbDeviceRecord> presentDevices() override
    {
        return m_bus != nullptr ? m_bus->m_plugged : std::vector<UsbDeviceRecord>();
    }

    void start(UsbWatchListener* listener) override
    {
        // The context object belongs to the calling thread, which is what makes the queued calls
        // run there. Deleting it with the watch drops calls still waiting.
        m_listener = listener;
        if (m_context == nullptr)
            m_context = new QObject;
    }

    /** Tells the listener later, from the event loop of the thread that started the watch. */
    void post(const UsbDeviceRecord& device, bool added, MessageType type)
    {
        // Before start() events are dropped; devices plugged by then show up in presentDevices()
        // instead.
        if (m_context == nullptr)
            return;
        QPointer<QObject> context(m_context);
        UsbWatchListener* listener = m_listener;
        // The record is captured by value, so the call still has it after the device has left the
        // bus.
        QMetaObject::invokeMethod(
            m_context,
            [context, listener, device, added, type] {
                if (context.isNull() || listener == nullptr)
                    return;
                if (added)
                    listener->deviceAdded(device);
                else
                    listener->deviceMessage(device.id, type);
            },
            Qt::QueuedConnection);
    }

    FakeUsbBackEnd* m_bus;
    UsbWatchListener* m_listener = nullptr;
    QObject* m_context = nullptr;
};

FakeUsbBackEnd::FakeUsbBackEnd() = default;

FakeUsbBackEnd::~FakeUsbBackEnd()
{
    for (Watch* watch : m_watches)
        watch->m_bus = nullptr;
}

std::string FakeUsbBackEnd::plug(const std::string& name, Status nameStatus)
{
    UsbDeviceRecord device;
    // Numbers are not reused: the first device is ".../usb1", and plugging the same name again
    // gives a new id.
    device.id = "/sys/devices/fake/usb" + std::to_string(m_next++);
    device.name = name;
    device.nameStatus = nameStatus;
    m_plugged.push_back(device);
    for (Watch* watch : m_watches)
        watch->post(device, true, 0);
    return device.id;
}

void FakeUsbBackEnd::unplug(const std::string& id)
{
    auto it = std::find_if(m_plugged.begin(), m_plugged.end(), [&](const UsbDeviceRecord& d) { return d.id == id; });
    if (it == m_plugged.end())
        return;
    // The copy is needed because erasing ends the life of the record, whose id the watches still
    // need.
    const UsbDeviceRecord device = *it;
    m_plugged.erase(it);
    for (Watch* watch : m_watches)
        watch->post(device, false, MessageServiceIsTerminated);
}

void FakeUsbBackEnd::sendMessage(const std::string& id, MessageType type)
{
    // The id need not belong to a plugged device; it is the only field a message passes on.
    UsbDeviceRecord device;
    device.id = id;
    for (Watch* watch : m_watches)
        watch->post(device, false, type);
}

void FakeUsbBackEnd::setCanMatch(bool canMatch)
{
    m_canMatch = canMatch;
}

void FakeUsbBackEnd::setInterestStatus(Status status)
{
    m_interestStatus = status;
}

bool FakeUsbBackEnd::canMatch(const char* className)
{
    return m_canMatch && className != nullptr && std::strcmp(className, UsbDeviceClass) == 0;
}

std::unique_ptr<UsbDeviceWatch> FakeUsbBackEnd::watch()
{
    return std::make_unique<Watch>(this);
}

Status FakeUsbBackEnd::interestStatus(const std::string&)
{
    return m_interestStatus;
}

} // namespace iokit
} // namespace zem

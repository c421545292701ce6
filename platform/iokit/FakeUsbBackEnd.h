#pragma once
// An in-process USB bus for tests.
#include "platform/iokit/UsbBackEnd.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zem {
namespace iokit {

/**
    A USB bus that lives in the process. The test plugs devices in and pulls
    them out; every started watch hears of it through the event loop of the
    thread that started it, as the real bus would tell it.
*/
class FakeUsbBackEnd : public UsbBackEnd
{
public:
    FakeUsbBackEnd();
    ~FakeUsbBackEnd() override;
    FakeUsbBackEnd(const FakeUsbBackEnd&) = delete;
    FakeUsbBackEnd& operator=(const FakeUsbBackEnd&) = delete;

    /** Plugs a device in; returns its id. nameStatus is what reading its name gives. */
    std::string plug(const std::string& name, Status nameStatus = Success);
    /** Pulls a device out (a termination message to its interest notifications). */
    void unplug(const std::string& id);
    /** Sends another kind of message about a device. */
    void sendMessage(const std::string& id, MessageType type);

    /** Makes serviceMatching find nothing to watch (or work again). */
    void setCanMatch(bool canMatch);
    /** What asking for a device's messages gives from now on. */
    void setInterestStatus(Status status);

    bool canMatch(const char* className) override;
    std::unique_ptr<UsbDeviceWatch> watch() override;
    Status interestStatus(const std::string& id) override;

    /** Implementation of a watch, in the source file. */
    class Watch;

private:
    std::vector<UsbDeviceRecord> m_plugged;
    std::vector<Watch*> m_watches;
    int m_next = 1;
    bool m_canMatch = true;
    Status m_interestStatus = Success;
};

} // namespace iokit
} // namespace zem

#pragma once
// Objects, callbacks and codes of our IOKit-shaped USB notification layer.
// Two back ends stand behind it: libudev, and an in-process fake for tests
// (platform/iokit/UsbBackEnd.h).
#include <cstdint>

namespace zem {
namespace iokit {

/** Status of every call; Success is 0. */
using Status = int32_t;

enum : Status
{
    Success = 0,
    ErrorBadArgument = -30001,
    ErrorNotFound = -30002,
    ErrorUnsupported = -30003,
    ErrorNoResources = -30004
};

/** A reference to a service (a USB device), an iterator or a notification; 0 is none. */
using Object = uint32_t;
using Service = Object;
using Iterator = Object;

/** The kind of a message to an interest notification. */
using MessageType = uint32_t;
/** The service went away: the device was pulled out. */
constexpr MessageType MessageServiceIsTerminated = 0xE0000010u;

/** The class name that matches USB devices. */
constexpr const char* UsbDeviceClass = "IOUSBDevice";
/** Notification type: services that match for the first time. */
constexpr const char* FirstMatchNotification = "IOServiceFirstMatch";
/** Interest type: every message about one service. */
constexpr const char* GeneralInterest = "IOGeneralInterest";

/** Room for a registry name, its terminating NUL included. */
constexpr int RegistryNameSize = 128;

struct MatchingDictionary;
struct NotificationPort;
struct RunLoop;
struct RunLoopSource;

/** Called with an iterator that yields the newly matched services. */
using ServiceMatchingCallback = void (*)(void* refCon, Iterator iterator);
/** Called with a message about one service. */
using ServiceInterestCallback = void (*)(void* refCon, Service service, MessageType messageType, void* messageArgument);

} // namespace iokit
} // namespace zem

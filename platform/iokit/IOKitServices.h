#pragma once
// The calls of our IOKit-shaped USB notification layer. Notifications arrive
// through the event loop of the thread whose run loop holds the port's source.
#include "platform/iokit/IOKitTypes.h"

#include <cstddef>

namespace zem {
namespace iokit {

/** A matching dictionary for services of the class; null for a class this layer cannot watch. */
MatchingDictionary* serviceMatching(const char* className);
/** Frees a matching dictionary that was not handed to serviceAddMatchingNotification. */
void releaseDictionary(MatchingDictionary* dictionary);

/** A new notification port. */
NotificationPort* notificationPortCreate();
/** Destroys a port: its notifications stop, its iterators and interest notifications go with it. */
void notificationPortDestroy(NotificationPort* port);
/** The port's run-loop source. */
RunLoopSource* notificationPortGetRunLoopSource(NotificationPort* port);

/** The run loop of the calling thread (its Qt event loop). */
RunLoop* runLoopGetCurrent();
/** True when the source was added to the run loop. */
bool runLoopContainsSource(RunLoop* runLoop, RunLoopSource* source);
/** Adds a source to a run loop; call it on the run loop's thread. From then on the
    port's notifications run on that thread. */
void runLoopAddSource(RunLoop* runLoop, RunLoopSource* source);

/** Asks for first-match notifications of the dictionary's services; consumes the
    dictionary. The iterator holds the services present now: drain it to arm the
    notification. */
Status serviceAddMatchingNotification(NotificationPort* port, const char* notificationType,
                                      MatchingDictionary* matching, ServiceMatchingCallback callback, void* refCon,
                                      Iterator* iterator);
/** The next service of an iterator (the caller releases it); 0 when there is none. */
Service iteratorNext(Iterator iterator);
/** A service's name (a USB device's product name), at most 127 bytes and a NUL. */
Status registryEntryGetName(Object entry, char name[RegistryNameSize]);
/** Asks for every message about one service (termination among them). */
Status serviceAddInterestNotification(NotificationPort* port, Service service, const char* interestType,
                                      ServiceInterestCallback callback, void* refCon, Object* notification);
/** Releases an object. */
Status objectRelease(Object object);

/** Interest notifications that exist now (registered, not yet released or destroyed with their port). */
std::size_t interestNotificationCount();

} // namespace iokit
} // namespace zem

#pragma once
// Sessions and disk notifications in the shape of the disk arbitration
// service, over the system's mount table. A disk is a mount source: a device
// below /dev ("/dev/sdb1", whose BSD name is "sdb1") or a share on a file
// server (which has no BSD name). A disk appears when it is first mounted (or
// mounted somewhere else) and disappears when its last mount goes. The table
// is /proc/self/mountinfo, watched through a socket notifier for its
// exception events; another table file (tests) is watched as a file.
#include <cstddef>
#include <cstdint>

namespace zem {
namespace diskarbitration {

struct Session;
struct Disk;

/** Told that a disk appeared; disk is valid during the call only. */
using DiskAppearedCallback = void (*)(Disk* disk, void* context);
/** Told that a disk disappeared; disk is valid during the call only. */
using DiskDisappearedCallback = void (*)(Disk* disk, void* context);

/** A new session, holding one reference. */
Session* sessionCreate();
/** Drops one reference; a session scheduled on a run loop lives on until that loop's thread ends. */
void sessionRelease(Session* session);
/** Calls callback for every disk present when the session runs and every disk that appears later. */
void registerDiskAppearedCallback(Session* session, DiskAppearedCallback callback, void* context);
/** Calls callback for every disk that disappears. */
void registerDiskDisappearedCallback(Session* session, DiskDisappearedCallback callback, void* context);
/**
    Schedules the session on the calling thread's event loop, which keeps a
    reference to it until the thread ends. From then on its callbacks run on
    that thread, from its event loop. The mount table is the one of the volume
    setup in use now (VolumeList.h).
*/
void sessionScheduleWithCurrentRunLoop(Session* session);

/** The disk's BSD name ("sdb1"), or null for a disk without one. */
const char* diskGetBSDName(Disk* disk);

/** Sessions that exist now (made, not yet gone). */
std::size_t sessionCount();

} // namespace diskarbitration
} // namespace zem

#pragma once
// How mount-table entries become disks (internal to the layer).
#include "platform/diskarbitration/VolumeList.h"

#include <cstdint>
#include <string>

namespace zem {
namespace diskarbitration {

/** The BSD name of an entry's device ("sdb1" for "/dev/sdb1"); empty for any other source. */
std::string bsdNameOf(const MountEntry& entry);
/** Non-zero for an entry on a file server: a number standing for the server. */
uint32_t serverAddressOf(const MountEntry& entry);
/** Whether the entry's source is a disk: a device below /dev, or a share on a file server. */
bool isDisk(const MountEntry& entry);

} // namespace diskarbitration
} // namespace zem

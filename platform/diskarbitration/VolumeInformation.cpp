/*
 * Answers volume queries by reading the mount table afresh on each call. An index can therefore
 * name another volume once mounts change, so callers go from index to reference with the first
 * call and look up parameters by that reference with the second.
 */
#include "platform/diskarbitration/VolumeInformation.h"

#include "platform/diskarbitration/DiskNames.h"
#include "platform/diskarbitration/VolumeList.h"

#include <QFileInfo>

namespace zem {
namespace diskarbitration {

OSErr getVolumeInfo(int volumeIndex, VolumeInfo* info)
{
    if (volumeIndex < 1 || info == nullptr)
        return ParameterError;
    const VolumeList volumes;
    const QList<MountEntry>& mounts = volumes.mountsBelowRoots();
    if (volumeIndex > mounts.size())
        return NoSuchVolume;
    // Volume 1 is element 0.
    const MountEntry& mount = mounts.at(volumeIndex - 1);
    info->volume = mount.mountId;
    info->name = QFileInfo(mount.mountPoint).fileName();
    info->mountPoint = mount.mountPoint;
    return NoError;
}

OSErr getVolumeParms(VolumeRefNum volume, VolumeParms* parms)
{
    if (parms == nullptr)
        return ParameterError;
    const VolumeList volumes;
    for (const MountEntry& mount : volumes.mountsBelowRoots()) {
        if (mount.mountId != volume)
            continue;
        // For a share the number is set and the device name empty; for a local device it is the
        // reverse.
        parms->serverAddress = serverAddressOf(mount);
        parms->deviceId = bsdNameOf(mount);
        return NoError;
    }
    return NoSuchVolume;
}

} // namespace diskarbitration
} // namespace zem

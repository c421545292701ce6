#pragma once
// The file manager's volume calls over the mount table: the mounted volumes
// are the mounts below the volume roots of the setup in use (VolumeList.h),
// in table order, numbered from 1.
#include <QString>

#include <cstdint>
#include <string>

namespace zem {
namespace diskarbitration {

/** Status of the volume calls; NoError is 0. */
using OSErr = int32_t;

enum : OSErr
{
    NoError = 0,
    /** No such volume: the index or reference names none. */
    NoSuchVolume = -35,
    /** A bad argument. */
    ParameterError = -50
};

/** A mounted volume's reference: the mount's unique number. */
using VolumeRefNum = int32_t;

/** What getVolumeInfo tells about one volume. */
struct VolumeInfo
{
    VolumeRefNum volume = 0;
    /** The volume's name: the last component of its mount point. */
    QString name;
    /** Where it is mounted, as it is on disk. */
    QString mountPoint;
};

/** A volume's parameters. */
struct VolumeParms
{
    /** Non-zero for a volume on a file server. */
    uint32_t serverAddress = 0;
    /** The BSD name of the volume's device ("sdb1"); empty for a share. */
    std::string deviceId;
};

/** The volume at index (from 1); NoSuchVolume past the last one, ParameterError below 1 or without info. */
OSErr getVolumeInfo(int volumeIndex, VolumeInfo* info);
/** The parameters of a mounted volume; NoSuchVolume when it is no longer mounted. */
OSErr getVolumeParms(VolumeRefNum volume, VolumeParms* parms);

} // namespace diskarbitration
} // namespace zem

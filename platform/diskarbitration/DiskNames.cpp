/*
 * Derives a disk's name and server number from a mount entry's file system type and source. The
 * type is decisive: a network file system has a server number and no device name.
 */
#include "platform/diskarbitration/DiskNames.h"

#include <QHash>

namespace zem {
namespace diskarbitration {

namespace {
const char* const DevicePrefix = "/dev/";
} // namespace

std::string bsdNameOf(const MountEntry& entry)
{
    if (isNetworkFileSystem(entry.fileSystem) || !entry.source.startsWith(QLatin1String(DevicePrefix)))
        return {};
    // Everything after the prefix is kept, so "/dev/mapper/x" gives "mapper/x".
    return entry.source.mid(int(qstrlen(DevicePrefix))).toStdString();
}

uint32_t serverAddressOf(const MountEntry& entry)
{
    if (!isNetworkFileSystem(entry.fileSystem))
        return 0;
    // The server part of "server:/export", "//server/share" or "user@server:/path".
    QString server = entry.source;
    // Both "//nas/music" and "me@nas:/music" come down to "nas", so they get the same number.
    if (server.startsWith(QLatin1String("//")))
        server = server.mid(2).section(QLatin1Char('/'), 0, 0);
    else
        server = server.section(QLatin1Char(':'), 0, 0).section(QLatin1Char('@'), -1);
    const uint32_t address = qHash(server);
    // 0 means "no server", so a hash of 0 is moved to 1.
    return address != 0 ? address : 1;
}

bool isDisk(const MountEntry& entry)
{
    return isNetworkFileSystem(entry.fileSystem) || !bsdNameOf(entry).empty();
}

} // namespace diskarbitration
} // namespace zem

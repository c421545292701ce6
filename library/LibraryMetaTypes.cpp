/*
 * Enters the library's types in Qt's meta-type registry by name.
 */
#include "library/LibraryMetaTypes.h"
#include "library/items/Folder.h"
#include "library/items/HashedMediaList.h"
#include "library/items/Song.h"
#include "library/monitor/DeviceMonitor.h"

void registerLibraryMetaTypes()
{
    qRegisterMetaType<SongPtr>("SongPtr");
    qRegisterMetaType<FolderPtr>("FolderPtr");
    // Registered under the spelled-out template name, because a queued connection may look up an
    // argument type by its text.
    qRegisterMetaType<SongsVector>("QVector<SongPtr>");
    qRegisterMetaType<HashedMediaList>("HashedMediaList");
    // Search tasks report on pool threads before any monitor exists.
    qRegisterMetaType<DeviceMonitor::eStatus>("DeviceMonitor::eStatus");
}

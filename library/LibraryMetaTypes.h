#pragma once

/**
    Registers the library's records as Qt meta-types ("SongPtr", "FolderPtr",
    "QVector<SongPtr>", "HashedMediaList", "DeviceMonitor::eStatus") so that
    queued signals carry them.
    Safe to call more than once, from any thread.
*/
void registerLibraryMetaTypes();

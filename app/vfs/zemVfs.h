#pragma once
#include "foundation/base/refcounted.h"

#include <QByteArray>

class zemVfsFileProxy;
class zemVfsIndex;
class zemVfsPrivate;

/**
    The mount: the ".vfsb" containers of a set of watched folders merged into one
    read-only tree, which zemVfsFileEngineHandler makes readable under names that
    begin with "vfs:/" or "/vfs:/". Paths are UTF-8, relative to the tree's root, and
    compared with letter case ignored. The first container loaded wins when two
    hold the same file, so folders are watched in order of precedence.

    The tree only grows: a container is loaded once and stays, even when its file
    changes or goes. Lookups may come from any thread (Qt loads QML and pictures on
    threads of its own); watchPath and the rescans the watcher starts belong to the
    thread that made the mount, and so does the last release (the mount holds a
    QObject of that thread).
*/
class zemVfs : public zem::refcounted
{
public:
    zemVfs();
    ~zemVfs() override;
    zemVfs(const zemVfs&) = delete;
    zemVfs& operator=(const zemVfs&) = delete;

    /** Loads and merges one container; true when it is loaded now or was already,
        false when the file is not a container (nothing is logged). */
    bool loadVfsFile(const QByteArray& path);

    /** Watches a folder and loads the containers in it now and whenever it changes;
        false when the folder does not exist. */
    bool watchPath(const QByteArray& path);

    /** A new, unopened proxy for the file at path, or null; the caller owns it. */
    zemVfsFileProxy* createFileProxy(const QByteArray& path) const;

    /** 0 when nothing is at path, 1 for a directory (the empty path is the root), 2 for a file. */
    int entryType(const QByteArray& path) const;

    /** The merged tree; hold its lock() for reading while looking at it from a thread
        other than the mount's. */
    const zemVfsIndex& index() const;

private:
    zemVfsPrivate* d;
};

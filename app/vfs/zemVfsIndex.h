#pragma once
#include "app/vfs/zemVfsFile.h"

#include <QString>

#include <memory>
#include <shared_mutex>
#include <vector>

/**
    The merged tree of every loaded container: directories of the same name (letter
    case ignored) become one directory, and their files stand side by side, in the
    order they were merged, duplicates kept, so the first container merged wins a
    lookup.

    The tree only grows. Directories are held through pointers that never move, so a
    directory found once stays valid for the index's life. The index does not lock
    itself: readers hold lock() for reading while they look, the mount holds it for
    writing while it merges a container.
*/
class zemVfsIndex
{
public:
    /** One merged file: where its bytes are. Both pointers stay valid because
        containers are never unloaded and never change after construction. */
    struct zemVfsFileEntry
    {
        const zemVfsFile* container = nullptr;
        const zemVfsFile::zemVfsFileEntry* entry = nullptr;
        /** The entry's name lower-cased, compared by every lookup. */
        QString key;
    };

    /** One merged directory. */
    struct zemVfsDirectory
    {
        /** The name of the first directory of that name merged in, in its letter case. */
        QString name;
        /** The "/"-separated path of the parent with a trailing "/"; empty at the top. */
        QString parentPath;
        /** name lower-cased. */
        QString key;
        /** In order of first appearance. */
        std::vector<std::unique_ptr<zemVfsDirectory>> subdirectories;
        /** In order of merging. */
        std::vector<zemVfsFileEntry> files;
    };

    /** True for a file whose name equals the given one, letter case ignored. */
    struct FileFinder
    {
        explicit FileFinder(const QString& name)
            : key(name.toLower())
        {
        }
        bool operator()(const zemVfsFileEntry& file) const { return file.key == key; }
        QString key;
    };

    /** True for a directory whose name equals the given one, letter case ignored. */
    struct DirFinder
    {
        explicit DirFinder(const QString& name)
            : key(name.toLower())
        {
        }
        bool operator()(const std::unique_ptr<zemVfsDirectory>& dir) const { return dir->key == key; }
        QString key;
    };

    class zemVfsFileDirIterator_private;

    zemVfsIndex();
    virtual ~zemVfsIndex();
    zemVfsIndex(const zemVfsIndex&) = delete;
    zemVfsIndex& operator=(const zemVfsIndex&) = delete;

    /** The root: empty name, empty parent path. */
    const zemVfsDirectory& root() const { return m_root; }
    zemVfsDirectory& root() { return m_root; }

    /** The directory at a "/"-separated path below directory, letter case ignored, or
        null. A trailing "/" is ignored; an empty part inside the path (or a leading
        "/") names a directory that does not exist. */
    static const zemVfsDirectory* findDirectory(const zemVfsDirectory* directory, const QString& path);

    /** Merges one container directory into target; parentPath is the path of the
        directories merged below target, with a trailing "/" (empty at the root). */
    static void integrateDirEntry(zemVfsDirectory* target, const zemVfsFile::zemVfsDirEntry& source,
                                  const zemVfsFile* container, const QString& parentPath);

    /** Held shared by every lookup, exclusively by every merge. A standard lock rather
        than Qt's, whose inside the thread sanitizer cannot see. */
    std::shared_mutex& lock() const { return m_lock; }

private:
    zemVfsDirectory m_root;
    mutable std::shared_mutex m_lock;
};

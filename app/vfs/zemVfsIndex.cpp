/*
 * Merges the directory trees of loaded containers into one tree and finds directories in it by
 * path. integrateDirEntry walks a container's tree and the merged tree side by side; findDirectory
 * descends the result one path part at a time. Both match names through DirFinder, so they agree
 * on which names are equal.
 */
#include "app/vfs/zemVfsIndex.h"

#include <algorithm>

zemVfsIndex::zemVfsIndex() = default;

zemVfsIndex::~zemVfsIndex() = default;

const zemVfsIndex::zemVfsDirectory* zemVfsIndex::findDirectory(const zemVfsDirectory* directory, const QString& path)
{
    QString rest = path;
    while (directory) {
        const int slash = rest.indexOf(QLatin1Char('/'));
        const QString head = slash < 0 ? rest : rest.left(slash);
        rest = slash < 0 ? QString() : rest.mid(slash + 1);
        // An empty path yields the start directory itself. For "a/b/" the parts are "a", then "b"
        // with nothing left, which returns b further down.
        if (head.isEmpty() && rest.isEmpty())
            return directory;
        const auto& subdirs = directory->subdirectories;
        const auto found = std::find_if(subdirs.begin(), subdirs.end(), DirFinder(head));
        if (found == subdirs.end())
            return nullptr;
        if (rest.isEmpty())
            return found->get();
        directory = found->get();
    }
    return nullptr;
}

void zemVfsIndex::integrateDirEntry(zemVfsDirectory* target, const zemVfsFile::zemVfsDirEntry& source,
                                    const zemVfsFile* container, const QString& parentPath)
{
    for (const zemVfsFile::zemVfsDirEntry& sub : source.subdirectories) {
        auto& subdirs = target->subdirectories;
        auto found = std::find_if(subdirs.begin(), subdirs.end(), DirFinder(sub.name));
        zemVfsDirectory* merged;
        if (found == subdirs.end()) {
            auto added = std::make_unique<zemVfsDirectory>();
            added->name = sub.name;
            added->key = sub.name.toLower();
            added->parentPath = parentPath;
            merged = added.get();
            // Growing the vector moves only the owning pointers, so merged stays valid for the
            // recursion.
            subdirs.push_back(std::move(added));
        } else {
            merged = found->get();
        }
        integrateDirEntry(merged, sub, container, parentPath + sub.name + QLatin1Char('/'));
    }
    for (const zemVfsFile::zemVfsFileEntry& file : source.files)
        target->files.push_back({container, &file, file.name.toLower()});
}

#pragma once
// Fuzz target: a content container (".vfsb", plain or hidden). The index is
// parsed whole, then every stored file the tree lists is opened, read in
// pieces and after seeks, and checked to stay inside its stored range.
#include "app/vfs/zemVfsFile.h"
#include "app/vfs/zemVfsFileProxy.h"
#include "foundation/base/refptr.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QString>

#include <cstdlib>
#include <memory>

namespace fuzztargets {

/** Opens and reads the stored file at path; exact tells that the lookup must find the
    entry of listedSize (its directory and name are the first of their names). */
inline void readVfsStoredFile(const zemVfsFile& container, const QString& path, qint64 listedSize, bool exact)
{
    std::unique_ptr<zemVfsFileProxy> proxy(container.createFileProxy(path));
    if (!proxy) {
        if (exact)
            std::abort();
        return;
    }
    if (!proxy->open())
        return;
    const qint64 size = proxy->size();
    if (exact && listedSize >= 0 && size != listedSize)
        std::abort();
    char buffer[61];
    qint64 total = 0;
    qint64 n = 0;
    while ((n = proxy->read(buffer, sizeof buffer)) > 0)
        total += n;
    if (total > size)
        std::abort();
    for (const qint64 at : {size / 2, qint64(40), size, size + 1, qint64(-1)}) {
        const bool moved = proxy->seek(at);
        if (moved != (at >= 0 && at <= size))
            std::abort();
        if (moved && proxy->read(buffer, sizeof buffer) > size - at)
            std::abort();
    }
    proxy->close();
}

/** Reads every file below directory, whose path (with a trailing "/") is path. */
inline void walkVfsDirectory(const zemVfsFile& container, const zemVfsFile::zemVfsDirEntry& directory,
                             const QString& path, int budget)
{
    const bool reachable = container.dirEntry(path.left(path.size() - 1)) == &directory;
    for (size_t i = 0; i < directory.files.size(); ++i) {
        if (budget-- <= 0)
            return;
        const auto& file = directory.files[i];
        bool first = !file.name.contains(QLatin1Char('/'));
        for (size_t j = 0; j < i && first; ++j)
            first = directory.files[j].name != file.name;
        readVfsStoredFile(container, path + file.name, file.contentSize, reachable && first);
    }
    for (const auto& subdirectory : directory.subdirectories)
        walkVfsDirectory(container, subdirectory, path + subdirectory.name + QLatin1Char('/'), budget / 2);
}

/** Writes bytes as a container file in folder and reads all of it; returns the number of
    top-level directories. */
inline int runVfsContainer(const QByteArray& bytes, const QString& folder)
{
    const QString fileName = folder + QStringLiteral("/fuzz.vfsb");
    if (!writeFile(fileName, bytes))
        return 0;
    zem::refptr<zemVfsFile> container(new zemVfsFile(fileName));
    for (const auto& directory : container->rootEntry().subdirectories)
        walkVfsDirectory(*container, directory, directory.name + QLatin1Char('/'), 64);
    return int(container->rootEntry().subdirectories.size());
}

} // namespace fuzztargets

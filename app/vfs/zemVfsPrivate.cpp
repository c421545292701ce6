/*
 * Loads container files into one merged index and answers path lookups from it. A load checks the
 * file's first bytes, parses it, keeps the container in m_containers and then merges its tree; a
 * watched folder goes through the same load at once and again whenever the watcher reports a
 * change. Lookups take the index lock shared, and a load takes the load lock before the index
 * lock.
 */
#include "app/vfs/zemVfsPrivate.h"

#include "app/AppLog.h"
#include "app/vfs/zemVfsFileProxy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

zemVfsPrivate::zemVfsPrivate()
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &zemVfsPrivate::scanPath);
}

zemVfsPrivate::~zemVfsPrivate() = default;

bool zemVfsPrivate::loadVfsFile(const QByteArray& path)
{
    // Held from the check to the merge, so two threads given the same path cannot both merge it
    // and leave its files in the index twice.
    std::lock_guard<std::mutex> loading(m_loadLock);
    if (m_containers.contains(path))
        return true;

    const QString fileName = QString::fromUtf8(path);
    {
        QFile probe(fileName);
        if (!probe.open(QIODevice::ReadOnly))
            return false;
        const QByteArray magic = probe.read(4);
        if (magic != "vfsb" && magic != "vfsx")
            return false;
    }

    // Parsed before the index is locked: readers wait for the merge only.
    zem::refptr<zemVfsFile> container(new zemVfsFile(fileName));
    // The index keeps bare pointers into the container; this reference is what keeps them valid
    // after the local one goes.
    m_containers.insert(path, container);
    std::unique_lock<std::shared_mutex> merging(m_index.lock());
    zemVfsIndex::integrateDirEntry(&m_index.root(), container->rootEntry(), container.get(), QString());
    return true;
}

bool zemVfsPrivate::watchPath(const QByteArray& path)
{
    const QString folder = QString::fromUtf8(path);
    if (!QFileInfo(folder).isDir())
        return false;
    // Qt warns about a folder watched twice.
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
    // The watcher reports only later changes, so containers already in the folder are loaded here.
    scanPath(folder);
    return true;
}

void zemVfsPrivate::scanPath(QString path)
{
    const QFileInfoList containers = QDir(path).entryInfoList({QStringLiteral("*.vfsb")}, QDir::Files, QDir::Unsorted);
    // Each report lists the whole folder again; loadVfsFile returns early for the paths it already
    // holds.
    for (const QFileInfo& info : containers)
        loadVfsFile(info.absoluteFilePath().toUtf8());
}

zemVfsFileProxy* zemVfsPrivate::createFileProxy(const QByteArray& path) const
{
    const QString lower = QString::fromUtf8(path).toLower();
    const int slash = lower.lastIndexOf(QLatin1Char('/'));
    const QString dirPart = slash < 0 ? lower : lower.left(slash);
    const QString name = slash < 0 ? lower : lower.mid(slash + 1);

    // Held until the return, because found points into a vector that a merge may reallocate.
    std::shared_lock<std::shared_mutex> reading(m_index.lock());
    const zemVfsIndex::zemVfsDirectory* dir = zemVfsIndex::findDirectory(&m_index.root(), dirPart);
    if (!dir)
        return nullptr;
    const auto found = std::find_if(dir->files.begin(), dir->files.end(), zemVfsIndex::FileFinder(name));
    if (found == dir->files.end()) {
        qCDebug(lcApp) << "Couldn't find file!" << lower;
        return nullptr;
    }
    return new zemVfsFileProxy(found->container, found->entry->contentOffset, found->entry->contentSize);
}

// Returns 0 for nothing there, 1 for a directory and 2 for a file. A directory is tried first, so
// it hides a file of the same name; "a/" leaves the name empty and asks only whether a exists.
int zemVfsPrivate::entryType(const QByteArray& path) const
{
    const QString lower = QString::fromUtf8(path).toLower();
    const int slash = lower.lastIndexOf(QLatin1Char('/'));
    const QString dirPart = slash < 0 ? lower : lower.left(slash);
    const QString name = slash < 0 ? QString() : lower.mid(slash + 1);

    std::shared_lock<std::shared_mutex> reading(m_index.lock());
    const zemVfsIndex::zemVfsDirectory* dir = zemVfsIndex::findDirectory(&m_index.root(), dirPart);
    if (!dir)
        return 0;
    if (name.isEmpty())
        return 1;
    const auto& subdirs = dir->subdirectories;
    if (std::any_of(subdirs.begin(), subdirs.end(), zemVfsIndex::DirFinder(name)))
        return 1;
    if (std::any_of(dir->files.begin(), dir->files.end(), zemVfsIndex::FileFinder(name)))
        return 2;
    return 0;
}

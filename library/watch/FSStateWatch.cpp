#include "library/watch/FSStateWatch.h"
#include "library/LibraryLog.h"
#include "library/LibraryMetaTypes.h"
#include "library/watch/SearchChildrenTask.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>

namespace FSStateWatch_cpp {

/** The folder's sub-folder names as the providers list them (no hidden ones), sorted for comparing. */
QStringList subFolderNames(const QString& localPath)
{
    QStringList names = QDir(localPath).entryList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::NoSort);
    names.sort();
    return names;
}

/** The directory behind a library path: the text after the provider root ("/Music/"). */
QString localPathOf(const QString& path)
{
    const int slash = path.indexOf(QLatin1Char('/'), 1);
    return slash < 0 ? QString() : path.mid(slash + 1);
}

} // namespace FSStateWatch_cpp

FSStateWatch::FSStateWatch()
    : DataProviderStateWatch(nullptr)
{
    // Searches report from pool threads: their status must be queueable before the first one.
    registerLibraryMetaTypes();
}

FSStateWatch::~FSStateWatch()
{
    // Searches report through this watch: none may outlive it.
    m_pool.waitForDone();
}

void FSStateWatch::searchChildren(const FolderPtr& folder)
{
    if (!folder)
        return;
    m_pool.start(new SearchChildrenTask(folder, this));
}

void FSStateWatch::onFoundChilden(const QString& path)
{
    emit dataUpdated(DeviceMonitor::ChildrenFound, path);
}

bool FSStateWatch::waitForSearches(int msecs)
{
    return m_pool.waitForDone(msecs);
}

// Queued by name rather than as closures: the arguments are then copied and handed over
// inside Qt, where the thread sanitizer sees no unordered access to them.
void FSStateWatch::watchFolder(const QString& path, const QStringList& subFolders)
{
    QMetaObject::invokeMethod(this, "_watchListed", Qt::QueuedConnection, Q_ARG(QString, path),
                              Q_ARG(QStringList, subFolders));
}

void FSStateWatch::watchFolder(const QString& path)
{
    QMetaObject::invokeMethod(this, "_watchAsItIs", Qt::QueuedConnection, Q_ARG(QString, path));
}

void FSStateWatch::forgetFolders(const QString& root)
{
    QMetaObject::invokeMethod(this, "_forget", Qt::QueuedConnection, Q_ARG(QString, root));
}

void FSStateWatch::_watchListed(const QString& path, const QStringList& subFolders)
{
    _watch(path, &subFolders);
}

void FSStateWatch::_watchAsItIs(const QString& path)
{
    _watch(path, nullptr);
}

void FSStateWatch::_forget(const QString& root)
{
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        if (it->path.startsWith(root)) {
            m_folders->removePath(it.key());
            it = m_watched.erase(it);
        } else {
            ++it;
        }
    }
}

bool FSStateWatch::isFollowing(const QString& path) const
{
    const auto it = m_watched.constFind(FSStateWatch_cpp::localPathOf(path));
    return it != m_watched.cend() && it->path == path;
}

void FSStateWatch::_watch(const QString& path, const QStringList* subFolders)
{
    using namespace FSStateWatch_cpp;
    const QString local = localPathOf(path);
    if (local.isEmpty() || !QDir::isAbsolutePath(local) || !QFileInfo(local).isDir())
        return;
    if (!m_folders) {
        m_folders = new QFileSystemWatcher(this);
        connect(m_folders, &QFileSystemWatcher::directoryChanged, this, &FSStateWatch::_directoryChanged);
    }
    // Taken afresh, the sub-folders could already hold one whose report is still pending.
    if (!subFolders && m_watched.contains(local))
        return;
    WatchedFolder watched {path, subFolders ? *subFolders : subFolderNames(local)};
    watched.subFolders.sort();
    if (!m_watched.contains(local) && !m_folders->addPath(local)) {
        qCDebug(lcLibrary) << "cannot follow the sub-folders of" << local;
        return;
    }
    m_watched.insert(local, watched);
}

void FSStateWatch::_directoryChanged(const QString& localPath)
{
    auto it = m_watched.find(localPath);
    if (it == m_watched.end())
        return;
    if (!QFileInfo(localPath).isDir()) {
        // Gone or renamed: the watch of its parent reports that.
        m_folders->removePath(localPath);
        m_watched.erase(it);
        return;
    }
    const QStringList now = FSStateWatch_cpp::subFolderNames(localPath);
    if (now == it->subFolders)
        return;
    it->subFolders = now;
    emit dataUpdated(DeviceMonitor::ChildrenFound, it->path);
}

void FSStateWatch::refreshFS(int status, QString mountPoint)
{
    if (status <= 0)
        return;
    const QString path = QStringLiteral("/FileSystem/") + mountPoint;
    qCDebug(lcLibrary) << "FS status:" << status << " .Mount point:" << path;
    emit dataUpdated(DeviceMonitor::eStatus(status), path);
}

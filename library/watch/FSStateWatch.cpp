#include "library/watch/FSStateWatch.h"
#include "library/LibraryLog.h"
#include "library/LibraryMetaTypes.h"
#include "library/watch/SearchChildrenTask.h"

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

void FSStateWatch::refreshFS(int status, QString mountPoint)
{
    if (status <= 0)
        return;
    const QString path = QStringLiteral("/FileSystem/") + mountPoint;
    qCDebug(lcLibrary) << "FS status:" << status << " .Mount point:" << path;
    emit dataUpdated(DeviceMonitor::eStatus(status), path);
}

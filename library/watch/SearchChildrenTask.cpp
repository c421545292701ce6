/*
 * Looks for one sub-folder on a pool thread, records the answer in the folder and reports a find.
 * The constructor takes both paths, so run() need not read them from the folder.
 */
#include "library/watch/SearchChildrenTask.h"
#include "library/watch/DataProviderStateWatch.h"
#include <QDirIterator>

SearchChildrenTask::SearchChildrenTask(const FolderPtr& folder, DataProviderStateWatch* watch)
    : m_localPath(folder ? folder->folderPath() : QString())
    , m_path(folder ? folder->path() : QString())
    , m_watch(watch)
    , m_folder(folder)
{
    setAutoDelete(true);
    m_handedOver.store(true, std::memory_order_release);
}

SearchChildrenTask::~SearchChildrenTask() = default;

void SearchChildrenTask::run()
{
    if (!m_handedOver.load(std::memory_order_acquire) || !m_folder)
        return;
    // Only whether there is one: the first visible sub-folder answers it.
    bool found = false;
    if (!m_localPath.isEmpty()) {
        QDirIterator it(m_localPath, QDir::Dirs | QDir::NoDotAndDotDot);
        found = it.hasNext();
    }
    // Stored before the report, so a receiver already finds it set; false is stored without a
    // report.
    m_folder->setHasChildren(found);
    if (found && m_watch != nullptr)
        emit m_watch->dataUpdated(DeviceMonitor::ChildrenFound, m_path);
}

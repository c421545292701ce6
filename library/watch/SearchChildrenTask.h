#pragma once
#include "library/items/Folder.h"
#include <QRunnable>
#include <QString>
#include <atomic>

class DataProviderStateWatch;

/**
    One background search for sub-folders of a folder: sets the folder's
    hasChildren and reports status 4 through the watch when one exists. Hidden
    folders do not count. Shares the folder, so the folder outlives the task;
    the watch must outlive it (FSStateWatch waits for its tasks).
*/
class SearchChildrenTask : public QRunnable
{
public:
    SearchChildrenTask(const FolderPtr& folder, DataProviderStateWatch* watch);
    ~SearchChildrenTask() override;

    void run() override;

private:
    QString m_localPath;
    QString m_path;
    DataProviderStateWatch* m_watch;
    FolderPtr m_folder;
    // Set last by the constructor, read first by run: the pool hands the task over
    // under its own lock, which the thread sanitizer cannot see; this pair it can.
    std::atomic<bool> m_handedOver {false};
};

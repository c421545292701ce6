#pragma once
#include "library/items/Folder.h"
#include "library/watch/DataProviderStateWatch.h"
#include <QString>
#include <QThreadPool>

/**
    The state watch of the file-system provider: passes volume arrivals and
    departures on as change reports of "/FileSystem/" paths, and finds out in
    the background whether listed folders have sub-folders.

    Searches run on a pool of the watch's own and report status 4 from there,
    so receivers on other threads get them queued. The destructor waits for
    the searches still running.
*/
class FSStateWatch : public DataProviderStateWatch
{
    Q_OBJECT

public:
    FSStateWatch();
    ~FSStateWatch() override;

    /**
        Starts a search for sub-folders of folder on the watch's pool and returns
        at once. The search sets folder's hasChildren and, when there is a
        sub-folder, reports status 4 with folder's path. Safe from any thread.
    */
    void searchChildren(const FolderPtr& folder);
    /** Reports status 4 for path. */
    void onFoundChilden(const QString& path);
    /** Waits until every search started so far has ended; false when msecs passed first. */
    bool waitForSearches(int msecs = -1);

public slots:
    /** Reports a volume change (status 1 or 2) as "/FileSystem/" + mountPoint; a status of 0 or less is ignored. */
    void refreshFS(int status, QString mountPoint);

private:
    QThreadPool m_pool;
};

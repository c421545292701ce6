#pragma once
#include "library/items/Folder.h"
#include "library/watch/DataProviderStateWatch.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <QThreadPool>

class QFileSystemWatcher;

/**
    The state watch of the file-system provider: passes volume arrivals and
    departures on as change reports of "/FileSystem/" paths, and finds out in
    the background whether listed folders have sub-folders. Folders whose
    sub-folders were listed are followed on disk, so sub-folders made or removed
    while the program runs are reported too.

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

    /**
        Follows the sub-folders of the folder at path (a full library path such as
        "/Music//home/me/Music") once they were listed as subFolders (names): when a
        sub-folder is made or goes away on disk, status 4 is reported with path, so a
        view that loaded the folder lists it again. Changes to files alone report
        nothing. Safe from any thread; the watching itself happens on the watch's thread.
    */
    void watchFolder(const QString& path, const QStringList& subFolders);
    /**
        The same, with the sub-folders the folder has when the watching starts; a folder
        followed already stays as it is.
    */
    void watchFolder(const QString& path);
    /** Stops following the folders whose paths start with root. Safe from any thread. */
    void forgetFolders(const QString& root);
    /** Whether the sub-folders of the folder at path are followed now; on the watch's thread only. */
    bool isFollowing(const QString& path) const;

public slots:
    /** Reports a volume change (status 1 or 2) as "/FileSystem/" + mountPoint; a status of 0 or less is ignored. */
    void refreshFS(int status, QString mountPoint);

private:
    struct WatchedFolder
    {
        QString path;
        QStringList subFolders;
    };

    Q_INVOKABLE void _watchListed(const QString& path, const QStringList& subFolders);
    Q_INVOKABLE void _watchAsItIs(const QString& path);
    Q_INVOKABLE void _forget(const QString& root);
    void _watch(const QString& path, const QStringList* subFolders);
    void _directoryChanged(const QString& localPath);

    QThreadPool m_pool;
    /** Made on first use, on the watch's thread; local directory -> what was listed there. */
    QFileSystemWatcher* m_folders = nullptr;
    QHash<QString, WatchedFolder> m_watched;
};

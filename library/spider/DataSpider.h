#pragma once
#include "foundation/base/refptr.h"
#include "foundation/thread/PellorThread.h"
#include "library/items/Folder.h"
#include "library/items/Song.h"
#include "library/spider/JobQueue.h"
#include "library/spider/SpiderJob.h"
#include "library/tags/IProgressWatcher.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

class DatabaseController;
class IDataProvider;
class Property;
class StateMap;
class TagReader;

namespace PellorProgress {
class DirInfoDocument;
}

/**
    The library's background worker. One spider owns one thread, one job queue,
    one tag reader and one folder-adding progress tree; its thread runs the
    queued jobs one at a time, most urgent first: reading songs' tags into the
    database, analysing songs (tempo and peaks into their side files), and adding
    directories of the file system to a database-backed root.

    The object lives in the thread that made it (the main thread); its slots may
    be called from any thread and only queue work, and its signals are emitted
    on the spider's thread, so receivers elsewhere get them queued.

    The thread runs under the normal time-sharing policy with a raised nice
    value, whatever priority a job asks for, so a library scan never takes the
    processor from the audio or the GUI.

    Cancelling is cooperative: cancelJobs raises a flag that the running job
    tests between songs, files and folders. Deleting a spider stops its thread
    and waits for it; a running analysis runs to its end unless it was stopped
    first (cancelJobs(TaskCreateTqd) or stopAnalyzis()).
*/
class DataSpider : public QObject, public PellorThread, public IProgressWatcher
{
    Q_OBJECT

public:
    /**
        A spider whose thread is not started yet (the owner calls startThread);
        it takes the four "/Engine/Browser" properties it writes from map.
    */
    DataSpider(StateMap* map, const QStringList& nameFilters, DatabaseController& database, QObject* parent = nullptr);
    ~DataSpider() override;

    /** Queues a ready-made job; false when the queue refused it. */
    bool addJob(const SpiderJob& job);
    /** Queues a folder-adding job without registering it for the progress count (sub-folders of a running job). */
    void addFolderInternal(QSharedPointer<IDataProvider> provider, FolderPtr root, QString dirPath,
                           bool recursive = true);
    /**
        Removes every queued job of type and, unless keepRunning, stops the
        running one of that kind: tag reading and folder adding at their next
        check (folder adding also ends its progress display), an analysis at
        once. TaskReadMetaInfoInternal and other types only lose queued jobs.
    */
    void cancelJobs(SpiderJob::TaskType type, bool keepRunning = false);
    /** Whether a folder-adding job is queued or running; any thread. */
    bool isAddingFolders() const;
    /** Asks a running analysis to stop; queued jobs stay. */
    void stopAnalyzis();
    /** Sets the thread priority a job priority stands for; other values change nothing. */
    void tunePriority(SpiderJob::Priority priority);

    /** The text of a duration in milliseconds: "mm:ss" below 3599001 ms, else "hh:mm:ss"; a non-number is 0. */
    static QString durationText(const QString& milliseconds);

    // IProgressWatcher, called by the tag reader during an analysis on the spider's thread.
    void watcherStart(float total) override;
    void watcherProgress(float done) override;
    void watcherFinish() override;

public slots:
    /**
        Queues reading the songs' tags (nothing for an empty list). The job
        keeps a clone of provider, when one is named. internal marks reading
        that belongs to a folder adding.

        The job works on copies of the songs taken in this call, on the
        caller's thread: it never writes the caller's records (the file list's
        rows). arrivedSong hands each result over as a new record.
    */
    void getMetaInfo(QVector<SongPtr> songs, bool forceUpdateModel, IDataProvider* provider = nullptr,
                     SpiderJob::Priority priority = SpiderJob::PriorityNormal, bool internal = false);
    /**
        Queues analysing a copy of song (taken in this call); false for a null
        song or one already queued for analysis. The analysis signals carry new
        records, never song itself.
    */
    bool createTqd(SongPtr song, bool force = false);
    /** Queues adding the directory dirpath (and, when recursive, its sub-folders) under root's provider root. */
    void addFolder(QSharedPointer<IDataProvider> provider, FolderPtr root, QString dirpath, bool recursive = true);
    /** Shows the folder-adding progress. */
    void onAddingProgressStarted();
    /** Hides the folder-adding progress and forgets its counts. */
    void onAddingProgressFinished();
    /** Shows the adding progress, naming path; at most once per 200 ms. */
    void displayAddingProgress(QString path);

signals:
    // Every song a signal carries is a record of its own, which the spider no longer touches.
    void arrivedSong(SongPtr song, int result);
    /**
        The same reports as arrivedSong, gathered: a batch goes once it holds
        256 songs or 100 ms have passed since the last one, and the rest when
        the job ends or stops; results[i] belongs to songs[i], in the order
        read. One queued call per batch, not one per song, for receivers on
        another thread.
    */
    void arrivedSongs(QVector<SongPtr> songs, QVector<int> results);
    void startedTqd(SongPtr song);
    void arrivedTqd(SongPtr song, int result);
    void tqdProgress(float progress);
    void tqdProgress(SongPtr song, float progress);
    void updateFoldersTree(FolderPtr root);
    void addingFolder(bool isBeingAdded);
    void finishedQueue();

protected:
    void run() override;

private:
    void doReadMetaInfo(const ReadMetainfoTask& task);
    void doCreateTqd(const SongData& data);
    void doAddFolders(QSharedPointer<IDataProvider> provider, FolderPtr root, QString dirPath, bool recursive);
    /** Fills song from the open tag reader. */
    void readMetaInfo(const SongPtr& song);
    /** Counts the files of the directories waiting for it, at most once per 200 ms. */
    void updateAddingProgress();
    /** True when the running job is to stop. */
    bool stopping() const;

    std::unique_ptr<PellorProgress::DirInfoDocument> m_progressTree;
    QStringList m_pendingFolders;
    std::mutex m_pendingFoldersLock;
    std::atomic<bool> m_cancel {false};
    JobQueue m_queue;
    std::unique_ptr<TagReader> m_tagReader;
    float m_analysisTotal = 0;
    int m_analysisResult = 0;
    const SpiderJob* m_currentJob = nullptr;
    QStringList m_nameFilters;
    /** The name filters made into the expressions QDir matches them with. */
    QVector<QRegularExpression> m_nameFilterExpressions;
    QElapsedTimer m_progressTimer;
    zem::refptr<Property> m_busy;
    zem::refptr<Property> m_addingProgressVisible;
    zem::refptr<Property> m_addingProgress;
    zem::refptr<Property> m_addingProgressInfo;
    DatabaseController& m_database;
    /** "displayAddingProgress: can't get Translator." is logged once per property. */
    bool m_progressWarned = false;
    bool m_progressInfoWarned = false;
};

/** True when at least one of the song's fifteen metadata texts is not empty. */
bool isSongFilled(const SongPtr& song);

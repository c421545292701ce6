#pragma once
#include "library/progress/DirInfo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace PellorProgress {

/**
    The progress of adding folders: every directory of the trees being added,
    with the number of files that match the name filters and how many of them
    were processed. A spider walks the trees (add) and counts files as it reads
    them on its own thread; any other thread may read the totals or clear the
    document at any time. A clear ends a walk that is going on at its next file
    or directory and throws its entries away; every reader of the entry set
    holds the document lock, so none meets an entry that clear frees.

    Directories are named as the browser hands them, without trailing '/'.
    Pointers to entries stay valid until the next clear.
*/
class DirInfoDocument
{
public:
    explicit DirInfoDocument(const QStringList& nameFilters);
    DirInfoDocument();
    /** Clears the document. */
    ~DirInfoDocument();
    DirInfoDocument(const DirInfoDocument&) = delete;
    DirInfoDocument& operator=(const DirInfoDocument&) = delete;

    /**
        Counts the directory tree of path, unless the directory is already
        known. Sub-directories known from earlier calls are taken over, so
        every file is counted once. Walks run on one thread at a time.
    */
    void add(const QString& path);
    /** Whether an entry has exactly this path (entries' paths end in '/'). */
    bool isAdded(const QString& path) const;
    /** Whether every file of the directory and below is counted as processed. */
    bool isProcessed(const QString& path) const;
    /** Counts every file of the directory and everything below it as processed. */
    void markProcessed(const QString& path);
    /** Counts one more processed file of the directory; an unknown directory is logged. */
    void incrementFilesProcessed(const QString& path);
    /** Matching files of everything added. */
    qint64 totalFilesCount() const;
    /** Processed files of everything added. */
    qint64 totalFilesProcessed() const;
    /** Whether the processed files reach the total. */
    bool isComplete() const;
    /** The entry of exactly path (ending in '/'), or null. */
    DirInfo* dirInfo(const QString& path) const;
    /** The entries of directories added on their own. */
    QList<DirInfo*> dirInfoTops() const;
    /** Ends any walk, destroys every entry and leaves the abort flag raised. */
    void clear();
    /** Lowers the abort flag, so that walks may add entries again (the spider does so when folders are queued). */
    void resetAbort();
    /** Whether the abort flag is raised. */
    bool isAborting() const { return m_abort.load(); }

private:
    friend class DirInfo;

    /** The entry of path; the caller holds the document lock. */
    DirInfo* _find(const QString& path) const;
    /** Entries without parent; the caller holds the document lock. */
    QList<DirInfo*> _tops() const;
    /** Whether a walk that began at generation must stop. */
    bool _aborting(quint64 generation) const { return m_abort.load() || m_generation.load() != generation; }

    QSet<DirInfo*> m_entries;
    QStringList m_nameFilters;
    // Standard mutexes, not Qt's: their hand-over is visible to ThreadSanitizer.
    mutable std::mutex m_lock;
    mutable std::mutex m_lookupLock;
    std::atomic<bool> m_abort {false};
    /** Raised by every clear. */
    std::atomic<quint64> m_generation {0};
};

} // namespace PellorProgress

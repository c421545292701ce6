#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace PellorProgress {

class DirInfoDocument;

/**
    One directory of a folder being added: how many of its own files match the
    name filters and how many of those were counted as processed, and the same
    two counts summed over the directory and everything below it. Entries are
    linked to their parent directory only; the document holds them all.

    The constructor walks the directory tree below the entry, building (and
    listing in the document) an entry for every sub-directory that has none yet.
    A sub-directory that already has one (a folder added earlier on its own) is
    taken over: its counts join the new parent once, and it is neither walked
    nor counted again. Counts are atomic so that totals can be read while a walk
    goes on; they change together under the document lock.
*/
class DirInfo
{
public:
    /** Builds the entry by walking the directory; path must end in '/'. */
    DirInfo(const QString& path, DirInfoDocument* document, const QStringList& nameFilters, DirInfo* parent);
    /** Marks the entry as going, then waits for its walk to let go of it. */
    ~DirInfo();
    DirInfo(const DirInfo&) = delete;
    DirInfo& operator=(const DirInfo&) = delete;

    /** The directory's absolute path, ending in '/'. */
    const QString& path() const { return m_path; }
    /** The enclosing entry; null for a directory added on its own. */
    DirInfo* parent() const { return m_parent; }
    /** Matching files of this directory and everything below it. */
    qint64 totalFilesCount() const { return m_subtreeFiles.load(); }
    /** Processed files of this directory and everything below it. */
    qint64 totalFilesProcessed() const { return m_subtreeProcessed.load(); }
    /** Matching files of this directory alone. */
    qint64 ownFilesCount() const { return m_ownFiles.load(); }
    /** Processed files of this directory alone. */
    qint64 ownFilesProcessed() const { return m_ownProcessed.load(); }

    /** Counts one more own file as processed, up to the number of own files; the caller holds the document lock. */
    void incrementFilesProcessed();
    /** True once the entry is being destroyed, or the document was cleared since its walk began. */
    bool aboutToDelete() const;

    /**
        The walk's step for one sub-directory (path without trailing '/'): the
        entry now standing for it, taken over or newly built and listed; null
        when the walk must stop because the document is being cleared.
    */
    DirInfo* addPath(const QString& path, const QStringList& nameFilters, DirInfo* parent);
    /** Lists entry in the document, or destroys it when the document was cleared meanwhile (then false). */
    bool addToListing(DirInfo* entry);
    /**
        The own processed count of the entry of path, looked up once and then
        kept; -1 when there is no such entry or path is not the kept entry's path.
    */
    qint64 filesProcessed(const QString& path) const;

private:
    friend class DirInfoDocument;

    void _walk(const QStringList& nameFilters);
    /** Whether the linked directory sub leads back into a directory this walk is inside. */
    bool _leadsBack(const QString& sub) const;
    /** Adds files and processed to this entry's subtree counts and those of every ancestor. */
    void _addToChain(qint64 files, qint64 processed);

    mutable DirInfo* m_cached = nullptr;
    DirInfo* m_parent;
    DirInfoDocument* m_document;
    QString m_path;
    // A standard mutex, not Qt's: its hand-over is visible to ThreadSanitizer.
    std::mutex m_lock;
    std::atomic<qint64> m_ownFiles {0};
    std::atomic<qint64> m_ownProcessed {0};
    std::atomic<qint64> m_subtreeFiles {0};
    std::atomic<qint64> m_subtreeProcessed {0};
    std::atomic<bool> m_aboutToDelete {false};
    /** The document's clear count when the walk began: a clear since then ends the walk. */
    quint64 m_generation;
    /** The walk stopped before it had seen everything. */
    bool m_cut = false;
};

/** True when the entry's path equals path. */
bool findPathPredicate(DirInfo* entry, const QString& path);

} // namespace PellorProgress

/*
 * Counts the matching files of a directory tree, one entry per directory, and rolls the counts up
 * to the enclosing entries. Building an entry runs its walk, which hands each sub-directory to
 * addPath; that builds the next entry, so the recursion runs through the constructor. A child's
 * sums join its parent once the child is finished and listed. A clear of the document stops the
 * walk: the entry being walked marks itself cut, and each level above gives up in turn. A walk
 * takes the document lock while holding entry locks, so entries are deleted only after the
 * document lock is released.
 */
#include "library/progress/DirInfo.h"
#include "library/progress/DirInfoDocument.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace PellorProgress {

bool findPathPredicate(DirInfo* entry, const QString& path)
{
    return entry != nullptr && entry->path() == path;
}

// The generation comes from the parent, not from the document's present count, so a clear in
// mid-walk also stops the nested walks begun after it, even once resetAbort has lowered the flag.
DirInfo::DirInfo(const QString& path, DirInfoDocument* document, const QStringList& nameFilters, DirInfo* parent)
    : m_parent(parent)
    , m_document(document)
    , m_path(path)
    , m_generation(parent != nullptr ? parent->m_generation : document->m_generation.load())
{
    std::lock_guard<std::mutex> walking(m_lock);
    _walk(nameFilters);
}

DirInfo::~DirInfo()
{
    m_aboutToDelete.store(true);
    // A walk still inside the constructor holds the lock.
    std::lock_guard<std::mutex> wait(m_lock);
}

void DirInfo::_walk(const QStringList& nameFilters)
{
    // The iterators name entries after the directory as given: no doubled '/'.
    const QString directory = m_path.size() > 1 && m_path.endsWith(QLatin1Char('/')) ? m_path.chopped(1) : m_path;

    qint64 own = 0;
    QDirIterator files(directory, nameFilters, QDir::Files);
    while (files.hasNext()) {
        if (aboutToDelete()) {
            m_cut = true;
            return;
        }
        files.next();
        ++own;
    }
    m_ownFiles.store(own);
    m_subtreeFiles.fetch_add(own);

    QDirIterator directories(directory, QDir::AllDirs | QDir::NoDotAndDotDot);
    while (directories.hasNext()) {
        if (aboutToDelete()) {
            m_cut = true;
            return;
        }
        const QString sub = directories.next();
        if (_leadsBack(sub))
            continue;
        if (addPath(sub, nameFilters, this) == nullptr) {
            m_cut = true;
            return;
        }
    }
}

// Compares resolved paths. While walking /a/b/, a link to /a gives enclosing "/a/", and the walked
// "/a/b" starts with it, so the link is skipped; without the added '/', a link to /a would also
// match /ab. A link that resolves to nothing is skipped as well.
bool DirInfo::_leadsBack(const QString& sub) const
{
    const QFileInfo link(sub);
    if (!link.isSymLink())
        return false;
    const QString target = link.canonicalFilePath();
    if (target.isEmpty())
        return true;
    const QString enclosing = target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/');
    for (const DirInfo* entry = this; entry != nullptr; entry = entry->m_parent) {
        const QString walked = QFileInfo(entry->m_path).canonicalFilePath();
        if (walked == target || walked.startsWith(enclosing))
            return true;
    }
    return false;
}

void DirInfo::_addToChain(qint64 files, qint64 processed)
{
    for (DirInfo* entry = this; entry != nullptr; entry = entry->m_parent) {
        entry->m_subtreeFiles.fetch_add(files);
        entry->m_subtreeProcessed.fetch_add(processed);
    }
}

void DirInfo::incrementFilesProcessed()
{
    if (m_ownProcessed.load() >= m_ownFiles.load())
        return;
    m_ownProcessed.fetch_add(1);
    _addToChain(0, 1);
}

bool DirInfo::aboutToDelete() const
{
    return m_aboutToDelete.load() || m_document->_aborting(m_generation);
}

DirInfo* DirInfo::addPath(const QString& path, const QStringList& nameFilters, DirInfo* parent)
{
    const QString entryPath = path + QLatin1Char('/');
    {
        std::lock_guard<std::mutex> lock(m_document->m_lock);
        if (aboutToDelete())
            return nullptr;
        // A folder added earlier with 5 files, 2 of them processed, brings 5 and 2 to its new
        // parent. If it already has this parent, nothing is added again.
        if (DirInfo* known = m_document->_find(entryPath)) {
            if (known->m_parent != parent) {
                const qint64 files = known->m_subtreeFiles.load();
                const qint64 processed = known->m_subtreeProcessed.load();
                if (known->m_parent != nullptr)
                    known->m_parent->_addToChain(-files, -processed);
                known->m_parent = parent;
                // The parent is still being walked: its own parent takes the sum when it is listed.
                parent->m_subtreeFiles.fetch_add(files);
                parent->m_subtreeProcessed.fetch_add(processed);
            }
            return known;
        }
    }

    // Built without the document lock, because the child's walk takes that lock itself and the
    // mutex is not recursive.
    auto* child = new DirInfo(entryPath, m_document, nameFilters, parent);
    if (child->m_cut) {
        delete child;
        return nullptr;
    }
    // Read before listing: once listed, a clear may free the child.
    const qint64 files = child->m_subtreeFiles.load();
    const qint64 processed = child->m_subtreeProcessed.load();
    if (!addToListing(child))
        return nullptr;
    // Only the direct parent is raised. With 2 own files and a child of 3 it reaches 5, and passes
    // that 5 up when it is listed itself; going up the whole chain here would count the 3 twice.
    parent->m_subtreeFiles.fetch_add(files);
    parent->m_subtreeProcessed.fetch_add(processed);
    return child;
}

bool DirInfo::addToListing(DirInfo* entry)
{
    {
        std::lock_guard<std::mutex> lock(m_document->m_lock);
        if (!entry->aboutToDelete()) {
            m_document->m_entries.insert(entry);
            return true;
        }
    }
    delete entry;
    return false;
}

qint64 DirInfo::filesProcessed(const QString& path) const
{
    // A failed lookup is not kept, so the next call tries again. dirInfo takes the document lock,
    // so the caller must not hold it.
    if (m_cached == nullptr)
        m_cached = m_document->dirInfo(path);
    if (m_cached == nullptr || m_cached->m_path != path)
        return -1;
    return m_cached->m_ownProcessed.load();
}

} // namespace PellorProgress

#include "library/progress/DirInfoDocument.h"
#include "library/LibraryLog.h"

#include <QDir>

namespace PellorProgress {

namespace {
// The entry path of a directory as the browser names it.
QString dirInfoEntryPath(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}
} // namespace

DirInfoDocument::DirInfoDocument(const QStringList& nameFilters)
    : m_nameFilters(nameFilters)
{
}

DirInfoDocument::DirInfoDocument() = default;

DirInfoDocument::~DirInfoDocument()
{
    clear();
}

void DirInfoDocument::add(const QString& path)
{
    if (path.isEmpty()) {
        qCWarning(lcLibrary) << "DirInfoDocument::add(). No directory given";
        return;
    }
    const QString top = dirInfoEntryPath(QDir(path).absolutePath());
    if (dirInfo(top) != nullptr)
        return;
    // The walk holds no document lock: readers and clear go on meanwhile.
    auto* entry = new DirInfo(top, this, m_nameFilters, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!entry->m_cut && !entry->aboutToDelete()) {
            m_entries.insert(entry);
            return;
        }
    }
    delete entry;
}

bool DirInfoDocument::isAdded(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return _find(path) != nullptr;
}

bool DirInfoDocument::isProcessed(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const DirInfo* entry = _find(dirInfoEntryPath(path));
    return entry != nullptr && entry->totalFilesProcessed() >= entry->totalFilesCount();
}

void DirInfoDocument::markProcessed(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    DirInfo* target = _find(dirInfoEntryPath(path));
    if (target == nullptr)
        return;
    // Every entry at or below the target gets its own files counted done; each rise
    // reaches the entry's ancestors, so every subtree count stays the sum below it.
    for (DirInfo* entry : qAsConst(m_entries)) {
        bool below = false;
        for (const DirInfo* up = entry; up != nullptr && !below; up = up->parent())
            below = up == target;
        if (!below)
            continue;
        const qint64 rise = entry->ownFilesCount() - entry->ownFilesProcessed();
        if (rise <= 0)
            continue;
        entry->m_ownProcessed.fetch_add(rise);
        entry->_addToChain(0, rise);
    }
}

void DirInfoDocument::incrementFilesProcessed(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (DirInfo* entry = _find(dirInfoEntryPath(path))) {
        entry->incrementFilesProcessed();
        return;
    }
    qCWarning(lcLibrary, "Tried to increment count of files for Dir which does Not Exist: %s",
              path.toLocal8Bit().constData());
}

qint64 DirInfoDocument::totalFilesCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    qint64 total = 0;
    for (const DirInfo* top : _tops())
        total += top->totalFilesCount();
    return total;
}

qint64 DirInfoDocument::totalFilesProcessed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    qint64 total = 0;
    for (const DirInfo* top : _tops())
        total += top->totalFilesProcessed();
    return total;
}

bool DirInfoDocument::isComplete() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    qint64 count = 0;
    qint64 processed = 0;
    for (const DirInfo* top : _tops()) {
        count += top->totalFilesCount();
        processed += top->totalFilesProcessed();
    }
    return processed >= count;
}

DirInfo* DirInfoDocument::dirInfo(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return _find(path);
}

QList<DirInfo*> DirInfoDocument::dirInfoTops() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return _tops();
}

void DirInfoDocument::clear()
{
    // Raised and emptied under the lock: an entry listed before goes here, one listed after
    // sees the raise. The entries are freed after the lock is let go, since a walk takes the
    // document lock while it holds an entry's own lock; no reader can reach them any more.
    QSet<DirInfo*> going;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_abort.store(true);
        m_generation.fetch_add(1);
        going.swap(m_entries);
    }
    for (DirInfo* entry : qAsConst(going))
        delete entry;
}

void DirInfoDocument::resetAbort()
{
    m_abort.store(false);
}

DirInfo* DirInfoDocument::_find(const QString& path) const
{
    std::lock_guard<std::mutex> lookup(m_lookupLock);
    for (DirInfo* entry : m_entries)
        if (findPathPredicate(entry, path))
            return entry;
    return nullptr;
}

QList<DirInfo*> DirInfoDocument::_tops() const
{
    QList<DirInfo*> tops;
    for (DirInfo* entry : m_entries)
        if (entry->parent() == nullptr)
            tops.append(entry);
    return tops;
}

} // namespace PellorProgress

/*
 * Steps through one merged directory with a single running position that counts the subdirectories
 * first and the files after them. next() advances it and remembers the entry's name for
 * currentFileName(), while hasNext() makes the same bounds test without moving.
 */
#include "app/vfs/zemVfsFileDirIterator.h"

#include <shared_mutex>

zemVfsFileDirIterator::zemVfsFileDirIterator(QDir::Filters filters, const QStringList& nameFilters)
    : QAbstractFileEngineIterator(filters, nameFilters)
{
}

zemVfsFileDirIterator::~zemVfsFileDirIterator() = default;

zemVfsIndex::zemVfsFileDirIterator_private::zemVfsFileDirIterator_private(zem::refptr<zemVfs> vfs,
                                                                          const zemVfsDirectory* directory,
                                                                          QDir::Filters filters,
                                                                          const QStringList& nameFilters)
    : zemVfsFileDirIterator(filters, nameFilters)
    , m_vfs(std::move(vfs))
    , m_directory(directory)
{
}

zemVfsIndex::zemVfsFileDirIterator_private::~zemVfsFileDirIterator_private() = default;

QString zemVfsIndex::zemVfsFileDirIterator_private::next()
{
    std::shared_lock<std::shared_mutex> reading(m_vfs->index().lock());
    const std::size_t dirs = m_directory->subdirectories.size();
    const std::size_t total = dirs + m_directory->files.size();
    // The start value is the largest unsigned, so adding 1 wraps to 0. The sum must be made before
    // widening to size_t, or it would not wrap on 64-bit platforms. At the end the position and
    // the current name stay as they were.
    if (std::size_t(m_position + 1) >= total)
        return QString();
    ++m_position;
    if (m_position < dirs) {
        const zemVfsDirectory& sub = *m_directory->subdirectories[m_position];
        m_currentName = sub.name;
        return sub.parentPath + QLatin1Char('/') + sub.name;
    }
    // With 2 subdirectories, position 3 is files[1].
    m_currentName = m_directory->files[m_position - dirs].entry->name;
    return m_directory->parentPath + QLatin1Char('/') + m_directory->name + QLatin1Char('/') + m_currentName;
}

bool zemVfsIndex::zemVfsFileDirIterator_private::hasNext() const
{
    std::shared_lock<std::shared_mutex> reading(m_vfs->index().lock());
    return std::size_t(m_position + 1) < m_directory->subdirectories.size() + m_directory->files.size();
}

QString zemVfsIndex::zemVfsFileDirIterator_private::currentFileName() const
{
    // Needs no lock, since the name is the iterator's own copy.
    return m_currentName;
}

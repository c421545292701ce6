/*
 * Keeps a list of media items together with an index from song path to row number. Changes to the
 * rows update the index either by indexing the affected rows again or by shifting the stored
 * numbers; while m_suspended is set, bulk indexing is skipped until resume rebuilds everything.
 * Sorting can also work on detached rows: appendSnapshot or appendKeyed copies out what the
 * comparison needs, the static sort and merge functions order those rows, and fromSnapshot or
 * fromKeyed builds a new list with its index.
 */
#include "library/items/HashedMediaList.h"
#include "library/items/MediaItemComparator.h"
#include <algorithm>
#include <iterator>

HashedMediaList::HashedMediaList(const HashedMediaList& other)
    : m_items(other.m_items)
    , m_index(other.m_index)
{
}

HashedMediaList& HashedMediaList::operator=(const HashedMediaList& other)
{
    // Rows and index are copied together, since the row numbers mean something only for the rows
    // they came with. The target's m_suspended stays as it was.
    m_items = other.m_items;
    m_index = other.m_index;
    return *this;
}

HashedMediaList::~HashedMediaList() = default;

void HashedMediaList::append(const Item& item)
{
    m_items.append(item);
    if (!m_suspended)
        indexRow(m_items.size() - 1);
}

void HashedMediaList::appendRange(const QVector<Item>& items)
{
    const int first = m_items.size();
    m_items.append(items);
    // The rows already there keep their places: only the new ones are indexed.
    rebuildHash(first, m_items.size() - 1);
}

void HashedMediaList::reserve(int rows)
{
    m_items.reserve(rows);
    m_index.reserve(rows);
}

void HashedMediaList::insert(int row, const Item& item)
{
    row = qBound(0, row, m_items.size());
    m_items.insert(row, item);
    // Inserting moves each later row down by one, so everything from row to the end gets a new
    // number; the rows before it keep theirs.
    rebuildHash(row, m_items.size() - 1);
}

void HashedMediaList::replace(int row, const Item& item)
{
    if (row < 0 || row >= m_items.size())
        return;
    m_items[row] = item;
    rebuildHash(row);
}

void HashedMediaList::move(int from, int to)
{
    if (from < 0 || to < 0 || from >= m_items.size() || to >= m_items.size() || from == to)
        return;
    const bool shift = shiftsCheaper(qAbs(to - from) + 1);
    m_items.move(from, to);
    if (!shift) {
        rebuildHash(qMin(from, to), qMax(from, to));
        return;
    }
    // Moving row 1 to 3 turns entry 1 into 3, while 2 and 3 step back to 1 and 2. The moved row is
    // tested first below because from lies inside the low to high range too.
    const int step = from < to ? -1 : 1;
    const int low = qMin(from, to);
    const int high = qMax(from, to);
    for (auto entry = m_index.begin(); entry != m_index.end(); ++entry) {
        if (entry.value() == from)
            entry.value() = to;
        else if (entry.value() >= low && entry.value() <= high)
            entry.value() += step;
    }
}

void HashedMediaList::removeRange(int first, int count)
{
    if (first < 0 || first >= m_items.size())
        return;
    count = qBound(0, count, m_items.size() - first);
    // Decided before any entry is dropped: shiftsCheaper compares the sizes of index and list,
    // which would no longer match after the loop below.
    const bool shift = shiftsCheaper(m_items.size() - first);
    // The entries go first, while the items are still there to give their paths.
    for (int row = first; row < first + count; ++row) {
        const Item& item = m_items.at(row);
        if (item && item->song())
            m_index.remove(item->song()->fullPath());
    }
    m_items.remove(first, count);
    if (!shift) {
        rebuildHash(first, m_items.size() - 1);
        return;
    }
    // Removing 3 rows from row 2 turns entry 7 into 4 and leaves entry 1 alone.
    for (auto entry = m_index.begin(); entry != m_index.end(); ++entry)
        if (entry.value() >= first + count)
            entry.value() -= count;
}

// In a list of 80 rows the limit is 10: a move from row 0 to 10 touches 11 rows and may shift, one
// from 0 to 9 touches 10 and indexes them again.
bool HashedMediaList::shiftsCheaper(int rows) const
{
    // Stepping every row number of the index is far cheaper per row than indexing a row afresh
    // (hashing its path): worth it once the rows to index are more than a few of the list. It
    // is exact only while each row has a song of a path no other row has, one entry per row.
    return !m_suspended && rows > m_items.size() / 8 && m_index.size() == m_items.size();
}

void HashedMediaList::removeAll(const Item& item)
{
    // The search resumes at row itself, because after the removal the next item has taken that
    // place.
    for (int row = m_items.indexOf(item); row >= 0; row = m_items.indexOf(item, row))
        removeRange(row, 1);
}

void HashedMediaList::clear()
{
    m_index.clear();
    m_items.clear();
}

int HashedMediaList::keyToIndex(const QString& path) const
{
    return m_index.value(path, -1);
}

HashedMediaList::Item HashedMediaList::at(const QString& path) const
{
    const int row = keyToIndex(path);
    // While indexing is suspended, removeRange shifts no remaining entries, so a stored number can
    // lie past the end; that gives an empty item.
    return row >= 0 && row < m_items.size() ? m_items.at(row) : Item();
}

void HashedMediaList::onSongChanged(const QString& oldPath)
{
    const auto found = m_index.find(oldPath);
    if (found == m_index.end())
        return;
    // Read before the erase, which invalidates the iterator. The song must already carry its new
    // path, since rebuildHash takes the path from the item.
    const int row = found.value();
    m_index.erase(found);
    rebuildHash(row);
}

void HashedMediaList::resume()
{
    // Cleared first, or rebuildHash would return without doing anything.
    m_suspended = false;
    rebuildHash();
}

void HashedMediaList::rebuildHash()
{
    if (m_suspended)
        return;
    // Starting empty drops paths that no row has any more. Rows are then indexed in ascending
    // order, so of two rows with the same path the later one is found.
    m_index.clear();
    for (int row = 0; row < m_items.size(); ++row)
        indexRow(row);
}

void HashedMediaList::rebuildHash(int position)
{
    if (position >= 0 && position < m_items.size())
        indexRow(position);
}

void HashedMediaList::rebuildHash(int first, int last)
{
    if (m_suspended)
        return;
    // An empty range, as after appending nothing or removing the tail, has last below first and
    // indexes no row. Nothing is cleared here: entries for paths outside the range stay.
    first = qMax(first, 0);
    last = qMin(last, m_items.size() - 1);
    for (int row = first; row <= last; ++row)
        indexRow(row);
}

void HashedMediaList::sort(int column, Qt::SortOrder order)
{
    if (column == -1)
        return;
    // Stable, so rows that compare equal keep their previous order.
    std::stable_sort(m_items.begin(), m_items.end(), MediaItemComparator(column, order));
    rebuildHash();
}

HashedMediaList::Snapshot HashedMediaList::snapshot() const
{
    return snapshotOf(m_items);
}

HashedMediaList::Snapshot HashedMediaList::snapshotOf(const QVector<Item>& items)
{
    Snapshot rows;
    appendSnapshot(rows, items, 0, items.size());
    return rows;
}

void HashedMediaList::appendSnapshot(Snapshot& rows, const QVector<Item>& items, int first, int count)
{
    first = qMax(first, 0);
    // With 10 items, first 8 and count 5, end is 10. A first beyond the list gives end equal to
    // first, and the loop does not run.
    const int end = first + qBound(0, count, items.size() - qMin(first, items.size()));
    if (rows.capacity() < rows.size() + end - first)
        rows.reserve(qMax(rows.size() + end - first, items.size()));
    for (int n = first; n < end; ++n) {
        const Item& item = items.at(n);
        SnapshotRow row;
        row.item = item;
        // A null item still gets a row, so positions in the snapshot match those in the list.
        if (item) {
            row.values = item->itemData();
            if (const SongPtr song = item->song()) {
                row.fullPath = song->fullPath();
                row.song = Song::copyOf(song);
            }
        }
        rows.append(std::move(row));
    }
}

void HashedMediaList::sort(Snapshot& rows, int column, Qt::SortOrder order)
{
    if (column == -1)
        return;
    const MediaItemComparator comparator(column, order);
    // Compares the values captured by appendSnapshot instead of asking the items for their data
    // again.
    std::stable_sort(rows.begin(), rows.end(), [&](const SnapshotRow& first, const SnapshotRow& second) {
        return comparator(first.values.value(column).toString(), first.item.data(),
                          second.values.value(column).toString(), second.item.data());
    });
}

HashedMediaList HashedMediaList::fromSnapshot(const Snapshot& rows)
{
    HashedMediaList list;
    list.m_items.reserve(rows.size());
    for (const SnapshotRow& row : rows) {
        // Indexed as indexRow() does, from the copied path: a later row of the same path wins.
        if (row.item && row.song)
            list.m_index.insert(row.fullPath, list.m_items.size());
        // The index entry above used the size before this append, which is exactly the number this
        // row receives. Rows without a song are appended too, only not indexed.
        list.m_items.append(row.item);
    }
    return list;
}

void HashedMediaList::appendKeyed(KeyedRows& rows, const QVector<Item>& items, int first, int count, int column)
{
    first = qMax(first, 0);
    const int end = first + qBound(0, count, items.size() - qMin(first, items.size()));
    // Reserves for the whole source list at once, so a caller adding it in several parts does not
    // reallocate for each part.
    if (rows.capacity() < rows.size() + end - first)
        rows.reserve(qMax(rows.size() + end - first, items.size()));
    for (int n = first; n < end; ++n) {
        const Item& item = items.at(n);
        KeyedRow row;
        row.item = item;
        if (item) {
            // The text is read once here instead of at each comparison. Later sorting and merging
            // must use the same column, because the key holds no other.
            if (column >= 0)
                row.key = item->data(column).toString();
            if (const SongPtr& song = item->song())
                row.fullPath = song->fullPath();
        }
        rows.append(std::move(row));
    }
}

namespace {
/** Row order over cached texts, as MediaItemComparator orders the rows themselves. */
struct KeyedLess
{
    MediaItemComparator comparator;
    bool operator()(const HashedMediaList::KeyedRow& first, const HashedMediaList::KeyedRow& second) const
    {
        return comparator(first.key, first.item.data(), second.key, second.item.data());
    }
};
} // namespace

void HashedMediaList::sortKeyed(KeyedRows& rows, int column, Qt::SortOrder order)
{
    if (column == -1)
        return;
    std::stable_sort(rows.begin(), rows.end(), KeyedLess {MediaItemComparator(column, order)});
}

bool HashedMediaList::isSortedKeyed(const KeyedRows& rows, int column, Qt::SortOrder order)
{
    if (column == -1)
        return true;
    // Equal neighbours count as sorted, in keeping with the stable sort.
    return std::is_sorted(rows.cbegin(), rows.cend(), KeyedLess {MediaItemComparator(column, order)});
}

HashedMediaList::KeyedRows HashedMediaList::mergeKeyed(const KeyedRows& first, const KeyedRows& second, int column,
                                                       Qt::SortOrder order)
{
    KeyedRows merged;
    merged.reserve(first.size() + second.size());
    // Without a sort column the second rows simply follow the first.
    if (column == -1) {
        merged = first;
        merged += second;
        return merged;
    }
    // Both inputs must already be sorted by this column and order. On equal keys the rows of first
    // come before those of second: a, c merged with b, c gives a, b, then c from first and c from
    // second.
    std::merge(first.cbegin(), first.cend(), second.cbegin(), second.cend(), std::back_inserter(merged),
               KeyedLess {MediaItemComparator(column, order)});
    return merged;
}

HashedMediaList HashedMediaList::fromKeyed(const KeyedRows& rows)
{
    HashedMediaList list;
    list.m_items.reserve(rows.size());
    list.m_index.reserve(rows.size());
    for (const KeyedRow& row : rows) {
        // Indexed as indexRow() does, from the cached path: a later row of the same path wins.
        if (row.item && !row.fullPath.isEmpty())
            list.m_index.insert(row.fullPath, list.m_items.size());
        list.m_items.append(row.item);
    }
    return list;
}

void HashedMediaList::indexRow(int row)
{
    const Item& item = m_items.at(row);
    // A row without a song gets no entry, and a path already present is overwritten with this row.
    // Either case leaves fewer entries than rows, which makes shiftsCheaper refuse to shift.
    if (item && item->song())
        m_index.insert(item->song()->fullPath(), row);
}

#pragma once
#include "library/items/MediaItem.h"
#include <QHash>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <Qt>

/**
    The browser's file-list rows with an index from each row's song full path
    to its row, so a song reported by a background job finds its row without a
    scan. A value type: copies share the rows (the MediaItem objects) and are
    used by one thread at a time.

    The rows themselves are written by the thread that shows them (the GUI
    thread) whenever their tags change, so a job on another thread never reads
    them as it works: it takes a Snapshot where nothing writes them meanwhile
    (under the lock their writer holds), works on that and hands back the rows
    in a new order with fromSnapshot().

    While suspended, the operations that re-index rows leave the index alone;
    resume() rebuilds it once. Removing rows still drops their paths, and
    replace() and onSongChanged() still index their one row.
*/
class HashedMediaList
{
public:
    using Item = QSharedPointer<MediaItem>;

    /**
        One row as a job on another thread sees it: copies of what sorting,
        filtering and indexing read. The item only travels along; nothing
        that holds a snapshot reads it.
    */
    struct SnapshotRow
    {
        Item item;
        /** The song's full path, the index key; empty for a row without a song. */
        QString fullPath;
        /** The display values of the columns. */
        QVector<QVariant> values;
        /** A copy of the row's song; null for a row without one. */
        SongPtr song;
    };
    using Snapshot = QVector<SnapshotRow>;

    HashedMediaList() = default;
    /** Copies rows and index; the copy is not suspended. */
    HashedMediaList(const HashedMediaList& other);
    /** Copies rows and index; this list's suspension stays as it was. */
    HashedMediaList& operator=(const HashedMediaList& other);
    ~HashedMediaList();

    const QVector<Item>& items() const { return m_items; }
    int size() const { return m_items.size(); }
    int count() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const Item& operator[](int row) const { return m_items[row]; }

    void append(const Item& item);
    void appendRange(const QVector<Item>& items);
    /** Makes room for as many rows in all, and in the index: appends up to that move and rehash nothing. */
    void reserve(int rows);
    /** Inserts before row. */
    void insert(int row, const Item& item);
    /** Stores item at row and indexes it there; the replaced row's path stays indexed. */
    void replace(int row, const Item& item);
    /** Takes the row at from out and puts it at to; the rows between shift one place towards from. */
    void move(int from, int to);
    /** Removes count rows from first; nothing when first is not below the row count. */
    void removeRange(int first, int count);
    /** Removes every row holding this very item. */
    void removeAll(const Item& item);
    void clear();

    /** The row indexed under a full path, or -1. */
    int keyToIndex(const QString& path) const;
    /** The row indexed under a full path, or null. */
    Item at(const QString& path) const;
    /** After a row's song changed its path: indexes that row under the present full path. */
    void onSongChanged(const QString& oldPath);

    void suspend() { m_suspended = true; }
    /** Ends a batch and rebuilds the whole index. */
    void resume();
    bool isSuspended() const { return m_suspended; }

    /** Indexes every row again (unless suspended). */
    void rebuildHash();
    /** Indexes the one row at position (a row without a song is skipped). */
    void rebuildHash(int position);
    /** Indexes the rows first to last (unless suspended). */
    void rebuildHash(int first, int last);

    /** Stable sort by a column (see MediaItemComparator); nothing for column -1. */
    void sort(int column, Qt::SortOrder order);

    /**
        Copies of the rows' values, in order, for a job on another thread: take
        it where nothing writes the rows meanwhile (on their writer's thread or
        under the lock it writes them under). The texts are shared until written.
    */
    Snapshot snapshot() const;
    /** Snapshots of new rows that no other thread has seen yet. */
    static Snapshot snapshotOf(const QVector<Item>& items);
    /** Appends the snapshots of count items from first (fewer at the end) to rows. */
    static void appendSnapshot(Snapshot& rows, const QVector<Item>& items, int first, int count);
    /** The stable sort of sort() on snapshot rows, by their copied values; nothing for column -1. */
    static void sort(Snapshot& rows, int column, Qt::SortOrder order);
    /** The snapshot's rows in its order, indexed by its paths. Reads no row: any thread. */
    static HashedMediaList fromSnapshot(const Snapshot& rows);

    /**
        One row with the text of the column it is sorted by and its index key,
        read once: sorting then compares cached texts, not the rows' values.
        The item only travels along and breaks ties by identity.
    */
    struct KeyedRow
    {
        Item item;
        QString key;
        /** The song's full path; empty for a row without a song. */
        QString fullPath;
    };
    using KeyedRows = QVector<KeyedRow>;
    /**
        Appends the keyed rows of count items from first (fewer at the end);
        column -1 reads no key. Take it where nothing writes the rows meanwhile.
    */
    static void appendKeyed(KeyedRows& rows, const QVector<Item>& items, int first, int count, int column);
    /** The stable sort of sort() over the cached texts; nothing for column -1. */
    static void sortKeyed(KeyedRows& rows, int column, Qt::SortOrder order);
    /** Whether the rows already stand in the order sortKeyed gives. */
    static bool isSortedKeyed(const KeyedRows& rows, int column, Qt::SortOrder order);
    /**
        The rows of two runs that each stand in sortKeyed's order, in that order:
        what sorting both together gives, in linear time.
    */
    static KeyedRows mergeKeyed(const KeyedRows& first, const KeyedRows& second, int column, Qt::SortOrder order);
    /** The keyed rows in their order, indexed by their paths. Reads no row: any thread. */
    static HashedMediaList fromKeyed(const KeyedRows& rows);

private:
    void indexRow(int row);
    /** Whether shifting the index's row numbers beats indexing rows afresh after rows moved. */
    bool shiftsCheaper(int rows) const;

    QVector<Item> m_items;
    QHash<QString, int> m_index;
    bool m_suspended = false;
};

Q_DECLARE_METATYPE(HashedMediaList)

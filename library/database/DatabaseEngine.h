#pragma once
#include "library/database/Transaction.h"
#include "library/items/Folder.h"
#include "library/items/SharedTexts.h"
#include "library/items/Song.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct sqlite3_stmt;

/**
    One unit of work on the library database and the one place its SQL lives.
    Made only by DatabaseController::transaction(): it holds the controller's
    lock and one open transaction for its whole life, prepares each statement
    on first use and keeps it, and at destruction drops its statements, rolls
    back unless commit() was called, and releases the lock. Used by the one
    thread that obtained it.

    Constraint violations (a song path already stored, a song already in the
    folder, a relation to a missing folder or song) make an operation fail
    without a message, so callers add what may already exist without asking
    first; every other SQL failure logs the driver's text.
*/
class DatabaseEngine
{
public:
    /** Holds one statement of the engine's connection. */
    class QueryWrapper
    {
    public:
        QueryWrapper() = default;
        virtual ~QueryWrapper();
        QueryWrapper(const QueryWrapper&) = delete;
        QueryWrapper& operator=(const QueryWrapper&) = delete;

        /** A statement is held. */
        bool prepared() const { return m_query != nullptr; }
        /** Replaces any statement held by text prepared on connection; false (logged) when that fails. */
        bool prepare(QSqlDatabase& connection, const QString& text);
        /** Runs the statement; false when none is held or it fails (logged unless a constraint failed). */
        virtual bool exec();
        void bindValue(const QString& name, const QVariant& value);
        virtual bool next();
        QSqlRecord record() const;
        QVariant value(const QString& name) const;
        QVariant value(int index) const;
        int numRowsAffected() const;
        /** Ends reading the current result, so the statement holds no read open. */
        void finish();

    protected:
        const QSqlQuery* query() const { return m_query.get(); }

    private:
        std::unique_ptr<QSqlQuery> m_query;
    };

    class SongsQueryWrapper;

    /**
        Rows of a song statement copied out of SQLite, cell by cell, to be made
        songs later and on any thread: a long read holds the database only
        for stepping its rows, and the songs of a block are made while the
        next block is read. Made songs are what the statement's own rows
        would have made.
    */
    class StoredSongs
    {
    public:
        int size() const { return m_rows; }
        bool isEmpty() const { return m_rows == 0; }
        /** Makes room for as many rows in all. */
        void reserve(int rows);
        /**
            Appends the songs of the rows, in order, their repeated texts shared
            through texts (null: a table of this call's own).
        */
        void songs(SharedTexts* texts, SongsVector& out) const;

    private:
        friend class SongsQueryWrapper;
        /** The song's cells of a row, in this order. */
        enum Slot
        {
            IdSlot = 0,
            TimestampSlot = 1,
            PathSlot = 2,
            ProviderSlot = 3,
            MetadataSlot = 4,
            SlotCount = MetadataSlot + Song::MetainfoCount
        };
        /** A cell: its SQLite type, or Absent for a column the statement lacks, or Other. */
        struct Cell
        {
            enum Kind : qint8
            {
                Absent,
                Null,
                Integer,
                Ascii,
                Utf16,
                Other
            };
            // The integer; for a text its offset in its buffer; for Other its index in m_others.
            qint64 value = 0;
            int size = 0;
            Kind kind = Absent;
        };
        class Maker;

        void clear();

        int m_rows = 0;
        std::vector<Cell> m_cells;
        std::string m_ascii;
        std::u16string m_utf16;
        // Cells that are neither texts, integers nor NULL (reals, blobs), and every cell of a
        // driver without SQLite's statement: as the driver gave them.
        std::vector<QVariant> m_others;
    };

    /**
        A statement whose rows are songs: learns the column layout at its first
        run. Its rows are read straight from SQLite's statement, each cell
        converted as Qt's driver and QVariant::toString would convert it:
        the driver would make a QVariant of every cell of every row first.
        Past the first row, value() no longer follows the rows: cells are read
        through record2Song(), storeRow() and number().
    */
    class SongsQueryWrapper : public QueryWrapper
    {
    public:
        SongsQueryWrapper();
        ~SongsQueryWrapper() override;
        bool exec() override;
        /** Moves to the next row; false after the last one and when reading failed (logged, see failed()). */
        bool next() override;
        /** The rows ended in a failure rather than after the last one. */
        bool failed() const { return m_failed; }
        /** A new song made from the current row. */
        SongPtr record2Song() const;
        /** Copies the current row's cells to rows, to be made a song later. */
        void storeRow(StoredSongs& rows) const;
        /** The current row's cell of column as QVariant::toLongLong gives it; 0 for column -1. */
        qint64 number(int column) const;
        /** Songs made from now on share their repeated texts through texts (not owned; null: the statement's own). */
        void shareTexts(SharedTexts* texts) { m_texts = texts; }

    private:
        /** The cell as Qt's SQLite driver gives it; invalid for column -1. */
        QVariant _cell(int column) const;
        /** Copies a cell of the current row. */
        void _storeCell(StoredSongs& rows, int column) const;

        // The statement of Qt's driver, null with another driver (whose rows are read through Qt).
        sqlite3_stmt* m_statement = nullptr;
        bool m_firstRowTaken = false;
        bool m_atEnd = false;
        bool m_failed = false;
        bool m_firstExecution = true;
        // The statement's column of each of a stored row's cells.
        std::array<int, StoredSongs::SlotCount> m_columns {};
        // The shared texts of a longer read (shareTexts), else the statement's own.
        SharedTexts* m_texts = nullptr;
        mutable std::unique_ptr<SharedTexts> m_ownTexts;
        // record2Song's row and what its songs carry from one to the next.
        mutable StoredSongs m_row;
        std::unique_ptr<StoredSongs::Maker> m_maker;
    };

    /** Locks and begins (or nests, see Transaction); only DatabaseController::transaction() makes engines. */
    DatabaseEngine(QSqlDatabase& connection, DatabaseLock& lock);
    /** Drops the statements, then rolls back unless committed and unlocks. */
    virtual ~DatabaseEngine();
    DatabaseEngine(const DatabaseEngine&) = delete;
    DatabaseEngine& operator=(const DatabaseEngine&) = delete;

    /** Makes the engine's work permanent; false when the commit failed (its work is then lost). */
    bool commit();

    // Songs

    /** Stores a new song row (its texts, its path, now as timestamp); false when it exists. */
    bool insertSong(const SongPtr& song);
    void insertSongs(const SongsVector& songs);
    /** The column names of the fifteen metadata texts, in type order. */
    static QStringList metadataFields();
    /** Binds ":<field>" of every metadata field to the song's text. */
    static void bindMetainfo(QueryWrapper& query, const SongPtr& song);
    /** Rewrites the texts of the row of the song's path and refreshes its timestamp; true also when no row matched. */
    bool updateSong(const SongPtr& song);
    void updateSongs(const SongsVector& songs);
    /** Sets the songs' timestamps to now, or to NULL when reset; stops at the first failure. */
    bool updateTimestamp(const SongsVector& songs, bool reset);
    /**
        Stored songs give their fifteen texts to the caller's songs (empty ones
        included); songs not stored yet are inserted with the texts they carry.
    */
    void readMetainfo(SongsVector& songs);
    /** The stored song of path, carrying provider; null when there is none. */
    SongPtr song(const QString& provider, const QString& path);
    /**
        Appends to out up to count songs of folder that follow start in the
        folder's order (from the first for a null start); a start song outside
        the folder gives none. False for a null folder or a failed statement.
    */
    bool songs(const FolderPtr& folder, const SongPtr& start, int count, SongsVector& out);
    /**
        Appends to out up to count songs of folder from the offset-th on (from
        0), in the folder's order: a page that a view scrolled to is read
        before the pages ahead of it. False for a null folder or a failed
        statement.
    */
    bool songsAt(const FolderPtr& folder, int offset, int count, SongsVector& out);
    /**
        Appends to out up to count songs of folder whose position is greater
        than position, in the folder's order, and sets lastPosition to the
        position of the last one appended (untouched when none): a long read
        goes on from there in its next transaction, its songs sharing their
        repeated texts through texts (null: through this call's own). False
        for a null folder or a failed statement.
    */
    bool songsAfter(const FolderPtr& folder, qint64 position, int count, SongsVector& out, qint64& lastPosition,
                    SharedTexts* texts = nullptr);
    /** songsAfter, the rows copied to out to be made songs later, on any thread. */
    bool storedSongsAfter(const FolderPtr& folder, qint64 position, int count, StoredSongs& out, qint64& lastPosition);
    /** Every song of folder, in order. */
    bool songs(const FolderPtr& folder, SongsVector& out);
    /** The number of songs in folder; -1 for a null folder or a failed statement. */
    int songsCount(const FolderPtr& folder);
    /** The id of the stored song of path; -1 when there is none. */
    int getSongId(const QString& path);
    /** Whether a stored song's path begins with prefix (a folder's path ending in '/'); true when unsure. */
    bool hasSongsBelow(const QString& prefix);

    // Positions

    /** The distance appends leave between songs: about ten moves into one gap before neighbours are renumbered. */
    static constexpr int kPositionStep = 1024;
    /** The largest position given out, one below the largest int: a position plus one is still an int. */
    static constexpr int kHighestPosition = std::numeric_limits<int>::max() - 1;

    /** Places the stored song of the song's path in the folder at position; true also when no song matched. */
    bool insertRelation(int idFolder, const SongPtr& song, int position);
    /**
        Places the songs after the folder's last position, in order, each
        kPositionStep past the one before (the first song of an empty folder
        gets 1), so that later moves find free numbers between them; a failed
        one leaves a gap. A folder whose numbers ran out near the largest
        position is spread out first.
    */
    void insertRelations(const FolderPtr& folder, const SongsVector& songs);
    /** The highest position in folder, 0 when it is empty, -1 on failure. */
    int getLastPosition(const FolderPtr& folder);
    /** The song's position in the folder; -1 when it is not there. */
    int getSongPosition(int idFolder, int idSong);
    /**
        Moves the song at positionFrom: moving down (from < to) it follows
        every other song at or before positionTo, moving up it precedes every
        song at or after positionTo; the others keep their order. The song
        takes a free number between its new neighbours (one row written); where
        there is none, the numbers of a few neighbours are spread out first,
        widening the stretch until it has room, so a move writes a handful of
        rows whatever the folder's size (a folder laid down without gaps pays
        once for the stretch it is moved into). False when a statement failed.
    */
    bool reorderSongs(int idFolder, int positionFrom, int positionTo);
    /** Moves every placement of one song, in every folder, to another. */
    bool replaceSongInRelations(int idOldSong, int idNewSong);

    // Folders

    /** Adds a folder row under idParent (0: none); false when the path exists. */
    bool insertFolder(const QString& path, int idParent);
    /** Gives the folder's row a new path (its row only); true also when no row has that id, false when the path is taken. */
    bool renameFolder(int idFolder, const QString& path);
    /** The folder listing of the rows that meet condition, with their child counts, ordered by path. */
    static QString foldersCommand(const QString& condition);
    /** Appends the folders directly below idParent, ordered byte-wise by path, each knowing whether it has sub-folders. */
    bool folders(int idParent, QVector<FolderPtr>& out);
    /** The folder of the id; null when there is none. */
    FolderPtr folder(int idFolder);
    /** The folder of the path; null when there is none. */
    FolderPtr folder(const QString& path);
    /** The id of the folder of path; -1 when there is none. */
    int getFolderId(const QString& path);
    /** Appends every folder that holds the song under the song's provider root (no child counts). */
    bool allParents(const SongPtr& song, QVector<FolderPtr>& out);
    /** A folder made from a row with "path", "idFolder", "idParent" and perhaps "childrenCount". */
    static FolderPtr record2Folder(const QSqlRecord& row);

    // Deletions

    /** Takes the song (with that provider root) out of the folder; true also when it was not there. */
    bool deleteSong(int idFolder, int idSong, const QString& provider);
    /** Takes every song of the provider root out of the folder. */
    bool deleteSongsByProvider(int idFolder, const QString& provider);
    /** Empties the folder. */
    bool deleteSongsFromFolder(int idFolder);
    /** Deletes the folder's row alone; false while songs are still placed in it. Sub-folders are not touched. */
    bool deleteFolder(int idFolder);
    /**
        A temporary table of the ids, named by the clock and a counter so that
        two tables made in one millisecond differ; empty text on failure (no
        table is left then). The caller drops it (dropTempTable) once used.
    */
    QString tempTable(const QVector<int>& ids);
    /** Drops a table tempTable made. */
    bool dropTempTable(const QString& name);
    /** Takes the songs out of the root and every folder directly below it, whatever their providers. */
    bool deleteSongsFromDBRoot(int idRoot, const SongsVector& songs);
    /** The deletion from a child and, where no other child holds the song, from its root; for all songs or one. */
    static QString deleteWithCheckCommand(bool all);
    /** Empties the child folder; its songs leave the root too unless another child of the root holds them. */
    bool deleteAllSongsFromDBChild(int idRoot, int idFolder);
    /** Takes the song out of the child folder, and out of the root unless another child of the root holds it. */
    bool deleteSongFromDBChild(int idRoot, int idFolder, int idSong, const QString& provider);
    /**
        Deletes the songs no folder holds whose timestamp is more than two days
        old (a NULL timestamp keeps a song); logs how many went when any did.
    */
    bool cleanUpSongs();
    /** cleanUpSongs for the candidates alone: the songs a removal took out, found by their ids. */
    bool cleanUpSongs(const QVector<int>& candidates);
    /**
        The clean-up a removal ends with, inside its transaction. The candidates (the songs it
        took out) that no folder holds and that are more than two days old go at once. The
        rest of the library's unplaced songs go too, unless the controller defers that sweep
        (DatabaseController::setCleanUpDeferred): a sweep reads every song of the library, and
        a removal is something a user waits on. Deferred, it is marked due and run later by
        DatabaseController::cleanUpDueSongs in a transaction of its own.
    */
    bool cleanUpAfterRemoval(const QVector<int>& candidates);
    /** The ids of the songs the folder holds, in no particular order; empty on failure. */
    QVector<int> songIdsIn(int idFolder);
    /** The songs' ids, in order, leaving out null songs. */
    static QVector<int> idsOf(const SongsVector& songs);

    /** What a controller keeps of the clean-up of unplaced songs; see cleanUpAfterRemoval. */
    struct CleanUpState
    {
        std::atomic<bool> deferred {false};
        std::atomic<bool> due {false};
    };
    /** The controller's clean-up state; set by DatabaseController::transaction(). */
    void setCleanUpState(CleanUpState* state) { m_cleanUp = state; }

private:
    /** Prepares query with the text of build() unless it holds a statement already. */
    template <typename Build>
    bool _ready(QueryWrapper& query, Build&& build);
    /** Runs a prepared folder listing and gives its first row; null when there is none or it fails. */
    static FolderPtr _firstFolder(QueryWrapper& query);

    /** The songs of a folder between two positions, and the numbers they may be given. */
    struct Stretch
    {
        qint64 first = std::numeric_limits<qint64>::min(); ///< exclusive bound of the songs' positions
        qint64 last = std::numeric_limits<qint64>::max();  ///< exclusive bound of the songs' positions
        qint64 low = 0;                                    ///< exclusive; the numbers given out start above it
        qint64 high = 0;                                   ///< exclusive; the numbers given out stay below it
    };
    /** The position of the offset-th other song before split (counting back) or from split on; false on failure. */
    bool _neighbour(bool before, int idFolder, int idSong, qint64 split, int offset, bool& found, qint64& position);
    /** Gives idSong, placed before the songs from split on, a free number; false on failure. */
    bool _placeSong(int idFolder, int idSong, qint64 split);
    /** Renumbers the stretch's other songs evenly, leaving the place at split to idSong (none for -1). */
    bool _spreadStretch(int idFolder, int idSong, qint64 split, const Stretch& stretch, qint64 places);
    bool _setPosition(int idFolder, int idSong, qint64 position);

    QSqlDatabase& m_connection;
    Transaction m_transaction;
    QueryWrapper m_insertSong;
    QueryWrapper m_insertRelation;
    SongsQueryWrapper m_songsPaged;
    SongsQueryWrapper m_songsAt;
    SongsQueryWrapper m_songByPath;
    QueryWrapper m_lastPosition;
    QueryWrapper m_songPosition;
    QueryWrapper m_songIdByPath;
    QueryWrapper m_updateSong;
    QueryWrapper m_songAtPosition;
    QueryWrapper m_positionBefore;
    QueryWrapper m_positionFrom;
    QueryWrapper m_stretchCount;
    QueryWrapper m_setPosition;
    QueryWrapper m_spreadStretch;
    QueryWrapper m_songsCount;
    QueryWrapper m_insertFolder;
    QueryWrapper m_renameFolder;
    QueryWrapper m_foldersByParent;
    QueryWrapper m_folderById;
    QueryWrapper m_folderByPath;
    QueryWrapper m_folderIdByPath;
    QueryWrapper m_allParents;
    QueryWrapper m_deleteSong;
    QueryWrapper m_deleteSongsFromFolder;
    QueryWrapper m_deleteFolder;
    QueryWrapper m_deleteAllFromChild;
    QueryWrapper m_deleteOneFromChild;
    QueryWrapper m_cleanUpSongs;
    QueryWrapper m_cleanUpSong;
    CleanUpState* m_cleanUp = nullptr;
};

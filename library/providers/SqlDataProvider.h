#pragma once
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"

#include <QString>
#include <QVector>

class DatabaseController;

/**
    The common base of the roots whose folders live in the library database
    (crates, playlists, the database itself): folders are rows of the Folders
    table, songs are placed in them through the Relations table. Every
    operation takes its own transaction and holds it no longer than its call;
    reading operations never commit.

    A provider object has no lock: its current folder is plain state, so one
    object is used by one thread at a time and background work runs on clones.

    A derived constructor calls initRoot() once the base is built, so the root
    row exists from the first run on and the provider stands in it.
*/
class SqlDataProvider : public IDataProvider, public IDataStore
{
    Q_OBJECT

public:
    /** No root and no current folder until the derived constructor calls initRoot(). */
    SqlDataProvider(DatabaseController& database, QObject* parent = nullptr);
    ~SqlDataProvider() override;

    // IDataStore: folders and songs of the database.

    /**
        Creates the folder under the current folder and returns it; a path that
        exists gives its folder as it is. A path outside the root is logged and
        put below the root; an empty path gives null.
    */
    FolderPtr addFolder(const QString& path) override;
    /** Creates path, or the first free of "path (1)" to "path (100)", under the current folder; null when all are taken. */
    FolderPtr addFolderIncremental(const QString& path) override;
    /**
        Gives the folder a new path, and the folders below it the new prefix,
        all in one transaction; false (nothing changed) when a path is taken.
    */
    bool renameFolder(FolderPtr folder, const QString& newPath) override;
    /** Writes the songs' texts back to their rows. */
    void updateSongs(QVector<SongPtr>& songs) override;
    /** Moves moved to anchor's position, or just after it when after is set. */
    bool reorderSong(SongPtr anchor, SongPtr moved, bool after) override;

    /**
        Makes folder current. A folder of another root is logged and used all
        the same; a folder never read from the database (id 0) is looked up by
        its path, and none is current when it is not there.
    */
    bool cd(FolderPtr folder) override;

    // IDataProvider

    /** Appends the sub-folders of the current folder; false without one. */
    bool folders(QVector<FolderPtr>& out) override;
    FolderPtr pwd() override;
    FolderPtr folder(const QString& path) override;
    FolderPtr rootFolder() override;
    /** All songs of the current folder, through the paged form. */
    bool songs(QVector<SongPtr>& out) override;
    /** At most count songs of the current folder after start (from the first for a null start). */
    bool songs(QVector<SongPtr>& out, SongPtr start, int count) override;
    int songsCount() override;
    /**
        Makes the next paged songs() read go on after position in the folder's order instead of
        after its start song, once: a list read page by page goes on from where it was, also
        when the song it stopped at has been removed meanwhile. Before every position a folder
        holds: std::numeric_limits<qint64>::min().
    */
    void setPagePosition(qint64 position)
    {
        m_pagePosition = position;
        m_hasPagePosition = true;
    }
    /** The position of the last song the last paged songs() read read (its start when it read none). */
    qint64 lastPagePosition() const { return m_lastPagePosition; }

    /** True when folder holds at least one song. */
    bool hasSongs(FolderPtr folder);

    /** Whether a removal left the sweep of unplaced songs due (DatabaseController::cleanUpDue). */
    bool cleanUpDue() const;
    /** Runs that sweep (DatabaseController::cleanUpDueSongs); true when none was due or it was committed. */
    bool cleanUpDueSongs();

protected:
    /**
        The derived constructor's part: the root row of type() (made when
        missing), named by the translation of title in the context "Browser",
        and current. Without a root the provider stays without root and current
        folder.
    */
    void initRoot(const char* title);
    /** Chooses a derived constructor that builds a clone: it calls initFrom() instead of initRoot(). */
    struct Cloning
    {};
    /**
        The part of a clone's constructor: a copy of source's root and source's
        current folder, without asking the database. Jobs are cloned on the GUI
        thread while workers hold the database for whole pages. Without a root
        in source, as initRoot().
    */
    void initFrom(const SqlDataProvider& source, const char* title);

    DatabaseController& database() const { return m_database; }

protected:
    /** Takes the position setPagePosition gave for this read, if any. */
    bool takePagePosition(qint64& position)
    {
        if (!m_hasPagePosition)
            return false;
        m_hasPagePosition = false;
        position = m_pagePosition;
        return true;
    }
    void setLastPagePosition(qint64 position) { m_lastPagePosition = position; }

private:
    DatabaseController& m_database;
    qint64 m_pagePosition = 0;
    bool m_hasPagePosition = false;
    qint64 m_lastPagePosition = 0;
    FolderPtr m_rootFolder;
    FolderPtr m_currentFolder;
};

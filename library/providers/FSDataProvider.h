#pragma once
#include "library/providers/IDataProvider.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class DatabaseController;
class FSStateWatch;
class QDirIterator;

/**
    The "/FileSystem/" root: the mounted volumes and every folder and music
    file below them, read straight from disk. Folders are listed with hidden
    ones left out, in the order the file system gives; whether a listed folder
    has sub-folders is found out in the background by the state watch.

    Songs are paged with a directory iterator that stays where the last page
    ended, so listing a large folder page by page reads it once. Whatever root
    lists them, songs carry the root "/FileSystem/", so a file has one identity
    in the library; listing them fills their metadata from the library database
    and registers files it does not know yet.

    One object is used by one thread at a time; clones share only the state
    watch and the database.
*/
class FSDataProvider : public IDataProvider
{
    Q_OBJECT

public:
    /** nameFilters: wildcard patterns of the music files listed. */
    FSDataProvider(const QStringList& nameFilters, QSharedPointer<FSStateWatch> watch, DatabaseController& database,
                   QObject* parent = nullptr);
    ~FSDataProvider() override;

    QString type() override;
    IDataProvider* clone() override;
    DataProviderStateWatch* stateWatch() override;
    /** The volumes for the root; otherwise appends the sub-folders of the current folder. */
    bool folders(QVector<FolderPtr>& out) override;
    FolderPtr pwd() override;
    /** The folder of an existing directory, named by its whole absolute path; one with empty path otherwise. */
    FolderPtr folder(const QString& path) override;
    /** Makes folder current; entering the current folder again keeps the paging position. */
    bool cd(FolderPtr folder) override;
    FolderPtr rootFolder() override;
    bool songs(QVector<SongPtr>& out) override;
    /** One page of the current folder's files after start (from the first without start). */
    bool songs(QVector<SongPtr>& out, SongPtr start, int count) override;

    /** Replaces out with the mounted volumes (the shared volume list), drawn as drives. */
    bool volumes(QVector<FolderPtr>& out);
    /** Restarts the file listing of dirPath, standing on the file after start (when given). */
    void initSongIterator(const QString& dirPath, SongPtr start);
    /** The change notifier. */
    FSStateWatch* fsStateWatch() const { return m_watch.data(); }
    /**
        Writes what song now holds (tags, tempo) into the library's record of its file, so
        the database roots show the same; a file the library does not hold is not added.
        False when the library could not be written.
    */
    bool storeSong(const SongPtr& song);
    /**
        Gives the library's record of the file at path (an absolute file path) the tempo
        text bpm, keeping its other texts; a file the library does not hold is not added.
        False when the library could not be written.
    */
    bool storeTempo(const QString& path, const QString& bpm);
    /** The same through database, for callers that hold no provider of the disk. */
    static bool storeTempo(DatabaseController& database, const QString& path, const QString& bpm);

protected:
    /** A new provider of this class over the same data, without folder. */
    virtual FSDataProvider* _create() const;
    /** Starts a background search for sub-folders of folder. */
    void _searchChildren(const FolderPtr& folder);
    const QStringList& nameFilters() const { return m_nameFilters; }
    DatabaseController& database() const { return m_database; }

    /** Made by rootFolder on first use. */
    FolderPtr m_rootFolder;

private:
    /** Moves the song iterator to the next file; false at the end. */
    bool _stepSongIterator();

    FolderPtr m_currentFolder;
    QString m_lastSongPath;
    std::unique_ptr<QDirIterator> m_songIterator;
    /** The file the song iterator stands on; empty at the end. */
    QString m_songIteratorFile;
    QSharedPointer<FSStateWatch> m_watch;
    QStringList m_nameFilters;
    DatabaseController& m_database;
};

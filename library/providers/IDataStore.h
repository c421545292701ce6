#pragma once
#include "library/items/Folder.h"
#include "library/items/Song.h"
#include <QString>
#include <QVector>

/** The write interface of the roots whose folders live in the library database. */
class IDataStore
{
public:
    virtual ~IDataStore() = default;

    /** Makes folder current (the same operation as IDataProvider::cd). */
    virtual bool cd(FolderPtr folder) = 0;
    /** Creates the folder under the current folder and returns it. */
    virtual FolderPtr addFolder(const QString& path) = 0;
    /** Creates a folder of that name or, when taken, of the first free numbered variant. */
    virtual FolderPtr addFolderIncremental(const QString& path) = 0;
    /** Removes folders; appends those actually removed. */
    virtual bool removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) = 0;
    virtual bool renameFolder(FolderPtr folder, const QString& newPath) = 0;
    /** Adds songs to the current folder. */
    virtual void addSongs(QVector<SongPtr>& songs) = 0;
    /** Removes songs from the current folder. */
    virtual bool removeSongs(const QVector<SongPtr>& songs) = 0;
    /** Moves moved next to anchor within the current folder. */
    virtual bool reorderSong(SongPtr anchor, SongPtr moved, bool after) = 0;
    /** Adds one song by path and returns it. */
    virtual SongPtr addSong(const QString& path)
    {
        SongPtr song(new Song(path));
        QVector<SongPtr> songs {song};
        addSongs(songs);
        return song;
    }
    /** Writes the songs' metadata back. */
    virtual void updateSongs(QVector<SongPtr>& songs) = 0;
    /** Writes one song's metadata back, as updateSongs does for a list of one. */
    virtual void updateSong(SongPtr song)
    {
        QVector<SongPtr> songs {song};
        updateSongs(songs);
    }
};

#pragma once
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "library/providers/SqlDataProvider.h"
#include "library/watch/PlaylistStateWatch.h"

#include <QSharedPointer>
#include <QString>

class StateMap;

/**
    The root "/PlayLists/": flat playlists directly below the root, their songs
    in playlist order, each mirrored as "<name>.M3U" in the folder of
    "/Engine/Locations/PlaylistPath". A removed playlist's file moves to the
    folder of "/Engine/Locations/DeletedPlaylistPath" (it stays where it is when
    that is empty).

    The browser's own provider (the one made with a parent) opens the session
    playlist of this run, "Session Playlist MM-dd-yy", numbered " (001)" and up
    when the day has one already; songs given to the root go into it, and it
    cannot be removed while the program runs.

    M3U files are written whole to a temporary file beside the old one and
    renamed over it, so a failed write leaves the old file. Database changes
    come first: a file is renamed or moved only once the database change it
    mirrors is committed.

    Threads: the browser's provider lives in the GUI thread and hears the two
    location properties there; clones (for background jobs) take the folder
    texts and the session playlist as they are when cloned and observe nothing.
*/
class PlayListProvider : public SqlDataProvider, public Property::Observer
{
    Q_OBJECT

public:
    /** With a parent (the browser's provider, never a clone) the session playlist is made. */
    PlayListProvider(QSharedPointer<PlaylistStateWatch> watch, StateMap* map, DatabaseController& database,
                     QObject* parent = nullptr);
    ~PlayListProvider() override;

    QString type() override;
    IDataProvider* clone() override;
    DataProviderStateWatch* stateWatch() override;
    PlaylistStateWatch* playlistStateWatch() const;

    /** Creates the playlist named by the last component of path directly below the root. */
    FolderPtr addFolder(const QString& path) override;
    /** As addFolder, numbered " (1)" to " (100)" when the name is taken; null when all are. */
    FolderPtr addFolderIncremental(const QString& path) override;
    /** Renames the playlist and, once that succeeded, its M3U file. */
    bool renameFolder(FolderPtr folder, const QString& newPath) override;

    /**
        Deletes the playlists (never the root or the session playlist, for which
        removingSessionPlaylist() is emitted instead) all or nothing; after the
        commit their files move to the deleted-playlists folder.
    */
    bool removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) override;
    /** Appends the songs to the current playlist (the session playlist when the root is current) and rewrites its
        file. */
    void addSongs(QVector<SongPtr>& songs) override;
    /** Takes the songs out of the current playlist, all or nothing; the file follows with the next addition. */
    bool removeSongs(const QVector<SongPtr>& songs) override;
    /** Adds the song of a full path as addSongs does; null, with no file written, when the current playlist holds
        it. */
    SongPtr addSong(const QString& path) override;
    /** Follows the two location properties. */
    void stateChanged(Property* property) override;

    /** Starts following "/Engine/Locations/PlaylistPath" and "/Engine/Locations/DeletedPlaylistPath". */
    void connectPellor(StateMap* map);
    /** Stops following them. */
    void disconnectPellor(StateMap* map);
    /** Deletes the session playlist when it holds no song (at exit); leaves it current. */
    void deleteEmptySession();
    /**
        Writes "<playlist folder><name>.M3U": "#EXTM3U", then per song
        "#EXTINF:<seconds>,[<artist> - ]<title or file base name>" and its path,
        in UTF-8 with line feeds. False, with the old file untouched, when it
        cannot be written.
    */
    bool m3uSave(const QString& name, QVector<SongPtr>& songs);

private:
    /** The playlist songs are added to: the current one, or the session playlist for the root. */
    FolderPtr _targetOf(const FolderPtr& current) const;
    /** Rewrites target's file from its songs as stored; the current folder stays. */
    void _saveFileOf(const FolderPtr& target);
    void _makeSessionPlaylist();

    QSharedPointer<PlaylistStateWatch> m_watch;
    zem::refptr<StateMap> m_map;
    zem::refptr<Property> m_playlistPathProperty;
    zem::refptr<Property> m_deletedPlaylistPathProperty;
    FolderPtr m_sessionFolder;
    QString m_playlistFolder;
    QString m_deletedFolder;
};

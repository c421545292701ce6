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
    come first: after every committed change of a playlist's songs (added,
    removed, reordered) its file is written again, and a file is renamed or
    moved only once the database change it mirrors is committed. A file that
    cannot follow is logged and reported through playlistFileNotMoved(); a
    rename whose file cannot follow is undone.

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
    /**
        Renames the playlist and, once that succeeded, its M3U file. False, with the old
        name kept, for a new path that is no playlist directly below the root (a name
        holding '/') and when the file cannot be renamed.
    */
    bool renameFolder(FolderPtr folder, const QString& newPath) override;
    /** Moves a song within the current playlist and, when it moved, rewrites the playlist's file. */
    bool reorderSong(SongPtr anchor, SongPtr moved, bool after) override;

    /**
        Deletes the playlists (never the root or the session playlist, for which
        removingSessionPlaylist() is emitted instead) all or nothing; after the
        commit their files move to the deleted-playlists folder.
    */
    bool removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed) override;
    /** Appends the songs to the current playlist (the session playlist when the root is current) and, when the
        playlist changed, rewrites its file. */
    void addSongs(QVector<SongPtr>& songs) override;
    /** Takes the songs out of the current playlist, all or nothing, and rewrites its file. */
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
    /**
        Deletes the session playlist when it holds no song (at exit) and moves its file as a
        removal does; the current folder stays, or becomes the root when it was the session.
    */
    void deleteEmptySession();
    /**
        Writes "<playlist folder><name>.M3U" with the text of m3uBytes(). False, with
        the old file untouched, when it cannot be written.
    */
    bool m3uSave(const QString& name, QVector<SongPtr>& songs);
    /**
        The M3U text of songs: "#EXTM3U", then per song
        "#EXTINF:<seconds>,[<artist> - ]<title or file base name>" (line breaks folded
        into blanks) and its path, in UTF-8 with line feeds. A path is written so that
        the playlist reader reads back exactly it (a "file://" URL where blanks end it);
        a song whose path no line can carry (a line break in it) is left out with a
        logged line. written, when given, receives the songs written, in order.
    */
    static QByteArray m3uBytes(const QVector<SongPtr>& songs, QVector<SongPtr>* written = nullptr);

private:
    /** clone()'s: source's folders, folder texts and session playlist, read from no database. */
    PlayListProvider(const PlayListProvider& source, Cloning);

    /** The playlist songs are added to: the current one, or the session playlist for the root. */
    FolderPtr _targetOf(const FolderPtr& current) const;
    /** Rewrites target's file from its songs as stored; the current folder stays. */
    void _saveFileOf(const FolderPtr& target);
    /** True for a playlist folder: not null and not the root. */
    bool _isPlaylist(const FolderPtr& folder) const;
    /**
        Moves a removed playlist's file, when it has one, to the deleted-playlists folder,
        under the first free of "<name>.M3U", "<name> (1).M3U", ...; false, logged and
        reported, when it cannot be moved.
    */
    bool _moveToDeleted(const QString& name);
    void _makeSessionPlaylist();

    QSharedPointer<PlaylistStateWatch> m_watch;
    zem::refptr<StateMap> m_map;
    zem::refptr<Property> m_playlistPathProperty;
    zem::refptr<Property> m_deletedPlaylistPathProperty;
    FolderPtr m_sessionFolder;
    QString m_playlistFolder;
    QString m_deletedFolder;
};

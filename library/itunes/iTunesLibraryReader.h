#pragma once
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "foundation/thread/PellorThread.h"
#include "library/itunes/iTunesPlaylistItem.h"
#include "library/itunes/iTunesTrackItem.h"
#include "library/items/Folder.h"
#include "library/items/Song.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>
#include <memory>
#include <vector>

class QFile;
class QXmlStreamReader;

/**
    Reads one iTunes library file (an XML property list) once, on a thread of
    its own, and keeps its usable tracks and its playlists in memory. Video
    tracks and protected ".m4p" tracks are left out, and playlists that list
    them skip them.

    readPlaylists() and readSongs() may be called from any thread; they wait
    while the file is being read. state() and hasPlaylists() may be read at
    any time without waiting. A reader reads at most once: the library watch
    makes a new reader for every new read.
*/
class iTunesLibraryReader : public QObject, public PellorThread
{
    Q_OBJECT

public:
    /** How far the read got. */
    enum ReadState : int
    {
        NotRead = 0,
        Reading = 1,
        /** Read to the end of the document. */
        Read = 2,
        /** The XML is not well formed (truncated, malformed, or a track could not be read). */
        Corrupt = 3,
        /** The file is missing or unreadable, or no temporary copy could be made. */
        Missing = 4,
        /** The thread was asked to stop before the end. */
        Stopped = 5,
        /** Reading failed by an exception (out of memory). */
        OutOfMemory = 6
    };

    /** Nothing is read yet; busy, when it has a translator, counts the read while it runs. */
    iTunesLibraryReader(const QString& path, zem::refptr<Property> busy, QObject* parent = nullptr);
    /** Stops the read (waiting for it) and frees what was read. */
    ~iTunesLibraryReader() override;

    /** The library file this reader reads. */
    QString libraryPath() const { return m_path; }
    /** A ReadState value. */
    int state() const { return m_state.load(); }
    /** True once the read met the first named playlist. */
    bool hasPlaylists() const { return m_hasPlaylists.load(); }

    /** The kept record of a track id, or null (left out, or not in the file). */
    QSharedPointer<const iTunesTrackItem> track(qint32 id) const;

    /** Appends one folder "/iTunes/<name>" per playlist, in file order; always true. */
    bool readPlaylists(QVector<FolderPtr>& out) const;
    /**
        Appends the songs of the first playlist named playlist, with their
        metadata filled from the library; false (with one warning) when there
        is no such playlist. The whole playlist comes for a null start, nothing
        for any other start. count is not used.
    */
    bool readSongs(QVector<SongPtr>& out, const QString& playlist, SongPtr start, int count) const;

signals:
    /** The read ended, whatever its state; emitted on the reader's thread. */
    void finishedReadingLibrary();

protected:
    void run() override;

private:
    /** The whole read, under the mutex; returns the final state. */
    int readLibrary();
    /** Copies library into copy, turning the marks iTunes writes into ones the XML reader takes. */
    static bool copySanitised(QFile& library, QFile& copy);
    /** The main loop over the copy; returns the final state. */
    int parseLibrary(QXmlStreamReader& xml);
    /** The "Tracks" dict; Reading to go on with the main loop, else the final state. */
    int readTracks(QXmlStreamReader& xml);
    /** The "Playlists" array; Reading to go on, else the final state. */
    int readPlaylistArray(QXmlStreamReader& xml);
    /** One playlist dict; Reading to go on, else the final state. */
    int readPlaylistDict(QXmlStreamReader& xml);
    /** One track dict from its opening to its closing; null at a parse error between keys and values. */
    static QSharedPointer<iTunesTrackItem> readTrackElement(QXmlStreamReader& xml);
    /** Copies a track's metadata into song. */
    void fillMetaInfo(const SongPtr& song, const iTunesTrackItem& track) const;

    const QString m_path;
    QMap<qint32, QSharedPointer<const iTunesTrackItem>> m_tracksById;
    QHash<QString, QSharedPointer<const iTunesTrackItem>> m_tracksByLocation;
    std::vector<std::unique_ptr<iTunesPlaylistItem>> m_playlists;
    /** Where "Playlist Items" go while reading; null between playlists. */
    iTunesPlaylistItem* m_currentPlaylist = nullptr;
    QString m_libraryPersistentId;
    QHash<QString, QString> m_kinds;
    mutable std::mutex m_mutex;
    std::atomic<int> m_state {NotRead};
    std::atomic<bool> m_hasPlaylists {false};
    zem::refptr<Property> m_busy;
};

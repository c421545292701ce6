#pragma once
#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringView>
#include <QVector>
#include <QtGlobal>

/**
    One music file as the library knows it: its provider root, its file path
    below that root, its database id and fifteen metadata texts. The full path
    (root followed by the file path) is its identity everywhere.

    A plain record without a lock, handed between threads as a SongPtr. Whoever
    shows a song owns it: once a song is a row of the file list, only the GUI
    thread writes it, and work on other threads (the spider, the list's sort
    and filter jobs) reads copies taken where nothing writes the song meanwhile
    and hands back new records for the GUI thread to merge. Copies share their
    texts until written.

    A library list holds a hundred thousand of these, so a song keeps its file
    path inside its full path rather than as a second text, and a known
    provider root as one text shared by every song of that root.
*/
class Song
{
public:
    /** The metadata fields; each name is also the Songs table's column. */
    enum MetainfoType
    {
        Title = 0,
        Artist = 1,
        Album = 2,
        Year = 3,
        Track = 4,
        Genre = 5,
        Custom1 = 6,
        Custom2 = 7,
        Custom3 = 8,
        Type = 9,
        Label = 10,
        Length = 11,
        Bitrate = 12,
        Key = 13,
        Bpm = 14,
        /** Read only: the file name. */
        Path = 16
    };
    /** Number of metadata texts (types 0 to 14). */
    static constexpr int MetainfoCount = 15;

    /** A song of a full path such as "/Music/" followed by an absolute file path. */
    explicit Song(const QString& fullPath);
    /** A song of a provider root and a file path below it. */
    Song(const QString& provider, const QString& path);
    /** The same, the file path read in place (a database row's text): only the full path is made. */
    Song(const QString& provider, QStringView path);
    /** An independent record of the same values; take it where nothing writes other meanwhile. */
    Song(const Song& other) = default;
    Song& operator=(const Song& other) = default;
    virtual ~Song();

    /** A new record of the same values (null for null); see the constructor by copy. */
    static QSharedPointer<Song> copyOf(const QSharedPointer<Song>& song);
    /** copyOf each song of songs, in order. */
    static QVector<QSharedPointer<Song>> copiesOf(const QVector<QSharedPointer<Song>>& songs);

    /** id -1, file found. */
    void init();

    const QString& provider() const { return m_provider; }
    /** The file path below the root, as a text of its own. */
    QString path() const { return pathView().toString(); }
    /** The file path below the root, read in place: valid until the song's path changes. */
    QStringView pathView() const;
    const QString& fullPath() const { return m_fullPath; }
    /**
        Splits a full path at its second '/' into root and file path. A text not
        starting with '/' becomes the full path alone, with one critical line.
    */
    void setPath(const QString& fullPath);
    /** Stores root and file path ('/' separators); an unknown root is logged and kept. */
    void setPath(const QString& provider, const QString& path);
    void setPath(const QString& provider, QStringView path);

    qint64 id() const { return m_id; }
    void setId(qint64 id) { m_id = id; }
    /** When the record was last written to the database; invalid until read from it. */
    const QDateTime& timestamp() const { return m_timestamp; }
    void setTimestamp(const QDateTime& timestamp) { m_timestamp = timestamp; }
    /** False while the library reports the file missing. */
    bool fileFound() const { return m_fileFound; }
    void setFileFound(bool found) { m_fileFound = found; }

    const QString& title() const { return m_meta[Title]; }
    void setTitle(const QString& text) { m_meta[Title] = text; }
    const QString& artist() const { return m_meta[Artist]; }
    void setArtist(const QString& text) { m_meta[Artist] = text; }
    const QString& album() const { return m_meta[Album]; }
    void setAlbum(const QString& text) { m_meta[Album] = text; }
    const QString& year() const { return m_meta[Year]; }
    void setYear(const QString& text) { m_meta[Year] = text; }
    const QString& track() const { return m_meta[Track]; }
    void setTrack(const QString& text) { m_meta[Track] = text; }
    const QString& genre() const { return m_meta[Genre]; }
    void setGenre(const QString& text) { m_meta[Genre] = text; }
    const QString& custom1() const { return m_meta[Custom1]; }
    /** Stored without carriage returns, line feeds turned into blanks: it shows on one line. */
    void setCustom1(const QString& text);
    const QString& custom2() const { return m_meta[Custom2]; }
    void setCustom2(const QString& text) { m_meta[Custom2] = text; }
    const QString& custom3() const { return m_meta[Custom3]; }
    void setCustom3(const QString& text) { m_meta[Custom3] = text; }
    const QString& type() const { return m_meta[Type]; }
    void setType(const QString& text) { m_meta[Type] = text; }
    const QString& label() const { return m_meta[Label]; }
    void setLabel(const QString& text) { m_meta[Label] = text; }
    const QString& length() const { return m_meta[Length]; }
    void setLength(const QString& text) { m_meta[Length] = text; }
    const QString& bitrate() const { return m_meta[Bitrate]; }
    void setBitRate(const QString& text) { m_meta[Bitrate] = text; }
    const QString& key() const { return m_meta[Key]; }
    void setKey(const QString& text) { m_meta[Key] = text; }
    const QString& bpm() const { return m_meta[Bpm]; }
    void setBpm(const QString& text) { m_meta[Bpm] = text; }

    /** Sets a metadata text by type (0 to 14); any other type is logged and ignored. */
    void set(int type, const QString& text);
    void set(int type, QString&& text);
    /** A metadata text by type (0 to 14), the file name for 16; empty with a log line otherwise. */
    QString get(int type) const;

    /** Copies the fifteen metadata texts of other, empty ones included; nothing else. */
    void mergeMetaInfo(const Song& other);
    void mergeMetaInfo(const QSharedPointer<Song>& other);

    /** The field name of a type ("title" ... "bpm", "path" for 16); empty with a log line otherwise. */
    static const char* nameOf(int type);
    /** The field names of types 0 to 14, built once; the database builds its column lists from them. */
    static const QString& stringNameOf(int type);

private:
    QString m_provider;
    QString m_fullPath;
    // The file path when the full path no longer ends in it (a full path set that is no path);
    // unused otherwise, when the file path is the full path after the root.
    QString m_pathApart;
    qint64 m_id = -1;
    QString m_meta[MetainfoCount];
    QDateTime m_timestamp;
    bool m_fileFound = true;
    bool m_hasPathApart = false;
};

using SongPtr = QSharedPointer<Song>;
using SongsVector = QVector<SongPtr>;

Q_DECLARE_METATYPE(SongPtr)

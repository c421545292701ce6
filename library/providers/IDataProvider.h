#pragma once
#include "library/items/Folder.h"
#include "library/items/Song.h"
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QVector>

class DatabaseController;
class DataProviderStateWatch;

/** The nine library roots. Every path of a folder or a song in the library begins with one of them. */
constexpr QLatin1String CRATES_DATA_PROVIDER_TYPE("/Crates/", sizeof("/Crates/") - 1);
constexpr QLatin1String PLAYLISTS_DATA_PROVIDER_TYPE("/PlayLists/", sizeof("/PlayLists/") - 1);
constexpr QLatin1String DB_DATA_PROVIDER_TYPE("/Database/", sizeof("/Database/") - 1);
constexpr QLatin1String FS_DATA_PROVIDER_TYPE("/FileSystem/", sizeof("/FileSystem/") - 1);
constexpr QLatin1String MUSIC_DATA_PROVIDER_TYPE("/Music/", sizeof("/Music/") - 1);
constexpr QLatin1String SNAPSHOTS_DATA_PROVIDER_TYPE("/Snapshots/", sizeof("/Snapshots/") - 1);
constexpr QLatin1String ITUNES_DATA_PROVIDER_TYPE("/iTunes/", sizeof("/iTunes/") - 1);
constexpr QLatin1String IPOD_DATA_PROVIDER_TYPE("/iPod/", sizeof("/iPod/") - 1);
constexpr QLatin1String DESKTOP_DATA_PROVIDER_TYPE("/Desktop/", sizeof("/Desktop/") - 1);

/**
    The reader of one library root: a cursor (the current folder) over a tree of
    folders, each with its songs. The browser keeps one long-lived provider per
    root and does background work on clones; one object is used by one thread
    at a time.
*/
class IDataProvider : public QObject
{
    Q_OBJECT

public:
    /** The roots in the order a path's root is searched (getType). */
    enum DataProviderType : int
    {
        Crates = 0,
        PlayLists = 1,
        Database = 2,
        FileSystem = 3,
        Music = 4,
        Snapshots = 5,
        ITunes = 6,
        IPod = 7,
        Desktop = 8
    };
    /** Number of roots. */
    static constexpr int TypeCount = 9;

    explicit IDataProvider(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~IDataProvider() override = default;

    /** The root string. */
    virtual QString type() = 0;
    /** A provider of the same class over the same data, at this provider's current folder; the caller owns it. */
    virtual IDataProvider* clone() = 0;
    /** The change notifier, not owned; null for a provider without one. */
    virtual DataProviderStateWatch* stateWatch() = 0;
    /** Appends the sub-folders of the current folder. */
    virtual bool folders(QVector<FolderPtr>& out) = 0;
    /** The current folder (may be null). */
    virtual FolderPtr pwd() = 0;
    /** The folder of path; null when there is none. */
    virtual FolderPtr folder(const QString& path) = 0;
    /** Makes folder current. */
    virtual bool cd(FolderPtr folder) = 0;
    virtual FolderPtr rootFolder() = 0;
    /** Appends all songs of the current folder. */
    virtual bool songs(QVector<SongPtr>& out) = 0;
    /**
        Appends at most count songs of the current folder that follow start in
        the folder's order; a null start means from the first. A provider that
        cannot page serves only the first page: the whole list for a null start,
        false for any other.
    */
    virtual bool songs(QVector<SongPtr>& out, SongPtr start, int count);
    /** The song with its metadata filled; here the same song, unchanged. */
    virtual SongPtr readMetaInfo(SongPtr song);
    /** The number of songs of the current folder; -1 when unknown. */
    virtual int songsCount();

    /** Fills the songs' metadata from the database in one transaction; unknown songs are stored there. */
    static void checkCache(DatabaseController& database, QVector<SongPtr>& songs);

    /** The root string of a type; "<invalid>" with one critical line for any other value. */
    static QString nameOf(DataProviderType type);
    /** True when the text is exactly one of the nine roots (case-sensitive). */
    static bool isValid(const QString& text);
};

/**
    The first root, in table order, that the path starts with; an empty text
    when none does, with one critical line when log is set.
*/
QString getType(const QString& path, bool log = true);

/** Takes root off the start of path when path begins with it; otherwise leaves path unchanged. */
void typeRemove(QString& path, QString root);

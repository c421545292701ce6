#pragma once
#include <QLatin1String>
#include <QString>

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
    The reader of one library root. Here: the numbering of the roots and the
    class functions that name a root and test a text for being one.
*/
class IDataProvider
{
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

    virtual ~IDataProvider() = default;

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

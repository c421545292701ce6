#include "library/providers/IDataProvider.h"
#include "library/LibraryLog.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"

namespace {
// Table order is search order: getType takes the first root a path starts with.
constexpr QLatin1String kRoots[IDataProvider::TypeCount] = {
    CRATES_DATA_PROVIDER_TYPE, PLAYLISTS_DATA_PROVIDER_TYPE, DB_DATA_PROVIDER_TYPE,
    FS_DATA_PROVIDER_TYPE,     MUSIC_DATA_PROVIDER_TYPE,     SNAPSHOTS_DATA_PROVIDER_TYPE,
    ITUNES_DATA_PROVIDER_TYPE, IPOD_DATA_PROVIDER_TYPE,      DESKTOP_DATA_PROVIDER_TYPE,
};
} // namespace

QString IDataProvider::nameOf(DataProviderType type)
{
    // Texts of static data, the roots of kRoots in its order: every song of a root keeps its
    // root's text, and copies of static data touch no reference count, on whichever thread
    // songs are made.
    static const QString names[TypeCount] = {
        QStringLiteral("/Crates/"),     QStringLiteral("/PlayLists/"), QStringLiteral("/Database/"),
        QStringLiteral("/FileSystem/"), QStringLiteral("/Music/"),     QStringLiteral("/Snapshots/"),
        QStringLiteral("/iTunes/"),     QStringLiteral("/iPod/"),      QStringLiteral("/Desktop/"),
    };
    const int value = static_cast<int>(type);
    if (value < 0 || value >= TypeCount) {
        qCCritical(lcLibrary).noquote() << "Invalid data provider type" << value;
        return QStringLiteral("<invalid>");
    }
    Q_ASSERT(names[value] == kRoots[value]);
    return names[value];
}

bool IDataProvider::isValid(const QString& text)
{
    for (const QLatin1String& root : kRoots)
        if (text == root)
            return true;
    return false;
}

QString getType(const QString& path, bool log)
{
    for (const QLatin1String& root : kRoots)
        if (path.startsWith(root))
            return root;
    if (log)
        qCCritical(lcLibrary) << "Invalid provider path:" << path;
    return QString();
}

void typeRemove(QString& path, QString root)
{
    if (path.startsWith(root))
        path.remove(0, root.size());
}

bool IDataProvider::songs(QVector<SongPtr>& out, SongPtr start, int count)
{
    Q_UNUSED(count);
    if (start)
        return false;
    return songs(out);
}

SongPtr IDataProvider::readMetaInfo(SongPtr song)
{
    return song;
}

int IDataProvider::songsCount()
{
    return -1;
}

void IDataProvider::checkCache(DatabaseController& database, QVector<SongPtr>& songs)
{
    if (songs.isEmpty())
        return;
    QSharedPointer<DatabaseEngine> engine = database.transaction();
    engine->readMetainfo(songs);
    engine->commit();
}

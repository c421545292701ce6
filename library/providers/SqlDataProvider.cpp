#include "library/providers/SqlDataProvider.h"
#include "library/LibraryLog.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"

#include <QCoreApplication>
#include <QSet>

#include <limits>

namespace {

/** A folder's path as the prefix of the paths of the folders below it. */
QString sqlDataProviderPrefixOf(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

/**
    Gives every folder below idParent that carries oldPrefix the new prefix
    instead; false at the first rename the database refuses. visited guards
    against a parent chain that loops back on itself.
*/
bool sqlDataProviderRenameBelow(DatabaseEngine& engine, int idParent, const QString& oldPrefix,
                                const QString& newPrefix, QSet<qint64>& visited)
{
    QVector<FolderPtr> children;
    if (!engine.folders(idParent, children))
        return false;
    for (const FolderPtr& child : children) {
        if (visited.contains(child->id()))
            continue;
        visited.insert(child->id());
        if (child->path().startsWith(oldPrefix)
            && !engine.renameFolder(int(child->id()), newPrefix + child->path().mid(oldPrefix.size())))
            return false;
        if (!sqlDataProviderRenameBelow(engine, int(child->id()), oldPrefix, newPrefix, visited))
            return false;
    }
    return true;
}

/** A record of its own with folder's fields: the original may take a new name or path meanwhile. */
FolderPtr sqlDataProviderCopyOf(const FolderPtr& folder)
{
    FolderPtr copy(new Folder(folder->path()));
    copy->setName(folder->name());
    copy->setId(folder->id());
    copy->setParentId(folder->parentId());
    copy->setIconType(folder->iconType());
    copy->setHasChildren(folder->hasChildren());
    copy->setHasMissingSongs(folder->hasMissingSongs());
    return copy;
}

} // namespace

SqlDataProvider::SqlDataProvider(DatabaseController& database, QObject* parent)
    : IDataProvider(parent)
    , m_database(database)
{
}

SqlDataProvider::~SqlDataProvider() = default;

void SqlDataProvider::initRoot(const char* title)
{
    // The base's own: a derived addFolder may put its argument below the root.
    m_rootFolder = SqlDataProvider::addFolder(type());
    if (!m_rootFolder)
        return;
    m_rootFolder->setName(QCoreApplication::translate("Browser", title));
    cd(m_rootFolder);
}

void SqlDataProvider::initFrom(const SqlDataProvider& source, const char* title)
{
    if (!source.m_rootFolder) {
        initRoot(title);
        return;
    }
    m_rootFolder = sqlDataProviderCopyOf(source.m_rootFolder);
    // Shared, as cd() shares a folder it is given.
    m_currentFolder = source.m_currentFolder;
}

bool SqlDataProvider::cd(FolderPtr folder)
{
    if (folder && !folder->path().startsWith(type()))
        qCCritical(lcLibrary) << "SqlDataProvider::cd(). Invalid folder" << folder->path();
    // A record never read from the database stands for the stored folder of its path.
    if (folder && folder->id() == 0)
        m_currentFolder = this->folder(folder->path());
    else
        m_currentFolder = folder;
    return true;
}

FolderPtr SqlDataProvider::pwd()
{
    return m_currentFolder;
}

FolderPtr SqlDataProvider::rootFolder()
{
    return m_rootFolder;
}

bool SqlDataProvider::folders(QVector<FolderPtr>& out)
{
    if (!m_currentFolder)
        return false;
    return m_database.transaction()->folders(int(m_currentFolder->id()), out);
}

FolderPtr SqlDataProvider::folder(const QString& path)
{
    return m_database.transaction()->folder(path);
}

bool SqlDataProvider::songs(QVector<SongPtr>& out)
{
    return songs(out, SongPtr(), std::numeric_limits<int>::max());
}

bool SqlDataProvider::songs(QVector<SongPtr>& out, SongPtr start, int count)
{
    qint64 position = 0;
    if (!takePagePosition(position))
        return m_database.transaction()->songs(m_currentFolder, start, count, out);
    if (!m_currentFolder)
        return false;
    const bool read = m_database.transaction()->songsAfter(m_currentFolder, position, count, out, position);
    setLastPagePosition(position);
    return read;
}

int SqlDataProvider::songsCount()
{
    return m_database.transaction()->songsCount(m_currentFolder);
}

bool SqlDataProvider::hasSongs(FolderPtr folder)
{
    SongsVector first;
    return m_database.transaction()->songs(folder, SongPtr(), 1, first) && !first.isEmpty();
}

bool SqlDataProvider::cleanUpDue() const
{
    return m_database.cleanUpDue();
}

bool SqlDataProvider::cleanUpDueSongs()
{
    return m_database.cleanUpDueSongs();
}

FolderPtr SqlDataProvider::addFolder(const QString& path)
{
    if (path.isEmpty())
        return FolderPtr();
    QString stored = path;
    if (!stored.startsWith(type())) {
        qCCritical(lcLibrary) << "SqlDataProvider::addFolder(). Invalid folder path:" << path;
        stored.prepend(type());
    }
    const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
    const int idParent = m_currentFolder ? int(m_currentFolder->id()) : 0;
    // An existing path stays as it is (its own parent included) and is the result.
    engine->insertFolder(stored, idParent);
    const FolderPtr made = engine->folder(stored);
    engine->commit();
    return made;
}

FolderPtr SqlDataProvider::addFolderIncremental(const QString& path)
{
    if (path.isEmpty())
        return FolderPtr();
    const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
    const int idParent = m_currentFolder ? int(m_currentFolder->id()) : 0;
    for (int i = 0; i <= 100; ++i) {
        const QString candidate = i == 0 ? path : QStringLiteral("%1 (%2)").arg(path).arg(i);
        if (engine->getFolderId(candidate) != -1)
            continue;
        if (!engine->insertFolder(candidate, idParent))
            return FolderPtr();
        const FolderPtr made = engine->folder(candidate);
        if (made)
            engine->commit();
        return made;
    }
    return FolderPtr();
}

bool SqlDataProvider::renameFolder(FolderPtr folder, const QString& newPath)
{
    if (!folder || newPath.isEmpty())
        return false;
    const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
    const FolderPtr stored = engine->folder(int(folder->id()));
    const QString oldPath = stored ? stored->path() : folder->path();
    if (!engine->renameFolder(int(folder->id()), newPath))
        return false;
    // The folders below carry the old path as their prefix: left as they were, their
    // lookups by path would fail and a new folder of the old name would collide.
    QSet<qint64> visited {folder->id()};
    if (oldPath != newPath
        && !sqlDataProviderRenameBelow(*engine, int(folder->id()), sqlDataProviderPrefixOf(oldPath),
                                       sqlDataProviderPrefixOf(newPath), visited))
        return false;
    folder->setPath(newPath);
    engine->commit();
    return true;
}

void SqlDataProvider::updateSongs(QVector<SongPtr>& songs)
{
    const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
    engine->updateSongs(SongsVector(songs));
    engine->commit();
}

bool SqlDataProvider::reorderSong(SongPtr anchor, SongPtr moved, bool after)
{
    if (!m_currentFolder || !anchor || !moved)
        return false;
    if (anchor->id() == moved->id())
        return true;
    const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
    const int idFolder = int(m_currentFolder->id());
    const int from = engine->getSongPosition(idFolder, int(moved->id()));
    const int to = engine->getSongPosition(idFolder, int(anchor->id()));
    if (from == -1 || to == -1)
        return false;
    // Moved down, a song that takes the anchor's place already stands directly after it (the
    // anchor moves up by one); one further would put it after the anchor's next neighbour.
    const int target = after && from > to ? to + 1 : to;
    if (!engine->reorderSongs(idFolder, from, target))
        return false;
    engine->commit();
    return true;
}

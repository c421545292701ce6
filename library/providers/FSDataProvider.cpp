/*
 * Lists volumes, folders and music files from disk, and writes song records to the library
 * database. Files are paged through one directory iterator kept between calls: cd() opens it,
 * songs() hands out the file it stands on and steps it, and initSongIterator() opens it anew when
 * the asked start does not fit. m_songIteratorFile is the next file to give out, while
 * m_lastSongPath is the full path of the last song given, which the next call's start is compared
 * with.
 */
#include "library/providers/FSDataProvider.h"
#include "library/LibraryLog.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/watch/FSStateWatch.h"
#include "platform/diskarbitration/VolumeList.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <climits>

namespace {
// Only absolute directories are listed: an empty or relative local path (the root's own,
// or bad input) would otherwise list the process's working folder.
bool isListableDirectory(const QString& localPath)
{
    // Tests only the form of the path, not whether the directory exists; folder() checks that
    // itself.
    return !localPath.isEmpty() && QDir::isAbsolutePath(localPath);
}
} // namespace

FSDataProvider::FSDataProvider(const QStringList& nameFilters, QSharedPointer<FSStateWatch> watch,
                               DatabaseController& database, QObject* parent)
    : IDataProvider(parent)
    , m_watch(std::move(watch))
    , m_nameFilters(nameFilters)
    , m_database(database)
{
}

FSDataProvider::~FSDataProvider() = default;

QString FSDataProvider::type()
{
    return QLatin1String(FS_DATA_PROVIDER_TYPE);
}

FSDataProvider* FSDataProvider::_create() const
{
    return new FSDataProvider(m_nameFilters, m_watch, m_database);
}

IDataProvider* FSDataProvider::clone()
{
    // _create is virtual, so a derived provider clones into its own class. Without a current
    // folder cd() refuses the null and the clone has none either.
    FSDataProvider* made = _create();
    // The clone starts a listing of its own at this provider's folder.
    made->cd(pwd());
    return made;
}

DataProviderStateWatch* FSDataProvider::stateWatch()
{
    return m_watch.data();
}

void FSDataProvider::_searchChildren(const FolderPtr& folder)
{
    if (m_watch)
        m_watch->searchChildren(folder);
}

bool FSDataProvider::volumes(QVector<FolderPtr>& out)
{
    out.clear();
    for (const QString& volume : zem::diskarbitration::VolumeList().volumes()) {
        const QFileInfo entry(volume);
        if (!entry.isDir())
            continue;
        qCDebug(lcLibrary) << "root" << entry.absolutePath();
        // The volume "/Volumes/USB" becomes "/FileSystem//Volumes/USB". The double slash is
        // needed: typeRemove takes off the twelve characters of the root and must leave an
        // absolute path.
        FolderPtr made(new Folder(type() + entry.absoluteFilePath()));
        made->setName(entry.fileName());
        made->setIconType(Folder::DriveIcon);
        out.append(made);
    }
    return true;
}

bool FSDataProvider::folders(QVector<FolderPtr>& out)
{
    if (!m_currentFolder)
        return false;
    // Compared with the fixed root, not with type(), so folders under "/Desktop/" go on to the
    // directory listing below.
    if (m_currentFolder->path() == QLatin1String(FS_DATA_PROVIDER_TYPE)) {
        volumes(out);
        for (const FolderPtr& volume : qAsConst(out))
            _searchChildren(volume);
        return true;
    }
    QString local = m_currentFolder->path();
    typeRemove(local, type());
    if (!isListableDirectory(local))
        return true;
    // AllDirs lists directories whatever their names, so the music file patterns do not hide
    // folders.
    QDirIterator entries(local, m_nameFilters, QDir::AllDirs | QDir::NoDotAndDotDot);
    QStringList names;
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        // Bundles, such as macOS applications, are directories on disk but are not offered as
        // folders to browse.
        if (!entry.isDir() || entry.isBundle() || entry.isHidden())
            continue;
        FolderPtr made(new Folder(type() + entry.absoluteFilePath()));
        made->setIconType(Folder::FolderIcon);
        out.append(made);
        names.append(entry.fileName());
        _searchChildren(made);
    }
    // Sub-folders made or removed later reach the views that loaded these.
    if (m_watch)
        m_watch->watchFolder(m_currentFolder->path(), names);
    return true;
}

bool FSDataProvider::storeSong(const SongPtr& song)
{
    if (!song)
        return false;
    const QSharedPointer<DatabaseEngine> engine = m_database.transaction();
    return engine && engine->updateSong(song) && engine->commit();
}

bool FSDataProvider::storeTempo(const QString& path, const QString& bpm)
{
    return storeTempo(m_database, path, bpm);
}

bool FSDataProvider::storeTempo(DatabaseController& database, const QString& path, const QString& bpm)
{
    const QSharedPointer<DatabaseEngine> engine = database.transaction();
    if (!engine)
        return false;
    // The stored texts go back whole: only the tempo may change.
    const SongPtr stored = engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), path);
    // True here means that nothing had to be written, so it does not tell whether the library
    // holds the file.
    if (!stored || stored->bpm() == bpm)
        return true;
    stored->setBpm(bpm);
    return engine->updateSong(stored) && engine->commit();
}

FolderPtr FSDataProvider::pwd()
{
    return m_currentFolder;
}

FolderPtr FSDataProvider::folder(const QString& path)
{
    // The path may come with or without the root: "/FileSystem//Volumes/USB" and "/Volumes/USB"
    // give the same folder.
    QString local = path;
    typeRemove(local, type());
    FolderPtr made(new Folder(QString()));
    const QDir directory(local);
    if (isListableDirectory(local) && directory.exists()) {
        made->setPath(type() + directory.absolutePath());
        made->setName(directory.absolutePath());
    }
    return made;
}

bool FSDataProvider::cd(FolderPtr folder)
{
    if (!folder)
        return false;
    // Paths are compared, not pointers, so another Folder object for the same place keeps the
    // paging. If no iterator stands, the folder is opened again.
    if (m_songIterator && m_currentFolder && m_currentFolder->path() == folder->path())
        return true;
    m_currentFolder = folder;
    QString local = folder->path();
    typeRemove(local, type());
    initSongIterator(local, SongPtr());
    return true;
}

FolderPtr FSDataProvider::rootFolder()
{
    if (!m_rootFolder) {
        m_rootFolder.reset(new Folder(QLatin1String(FS_DATA_PROVIDER_TYPE)));
        m_rootFolder->setName(QCoreApplication::translate("Browser", "Files"));
        // Set outright, as the root is no directory whose sub-folders could be searched for.
        m_rootFolder->setHasChildren(true);
    }
    return m_rootFolder;
}

bool FSDataProvider::_stepSongIterator()
{
    // The empty text is the end mark the other methods test; a missing iterator counts as the end
    // too.
    m_songIteratorFile = m_songIterator && m_songIterator->hasNext() ? m_songIterator->next() : QString();
    return !m_songIteratorFile.isEmpty();
}

void FSDataProvider::initSongIterator(const QString& dirPath, SongPtr start)
{
    m_songIterator.reset();
    m_songIteratorFile.clear();
    // Without a listable directory no iterator stands: the listing is empty.
    if (isListableDirectory(dirPath))
        m_songIterator = std::make_unique<QDirIterator>(dirPath, m_nameFilters, QDir::Files);
    _stepSongIterator();
    if (!start)
        return;
    const QString root = QLatin1String(FS_DATA_PROVIDER_TYPE);
    // Walks the files one by one to find start. With files a, b, c and start b it stops at b, and
    // the step after the loop leaves the iterator on c, the first file of the page.
    while (root + m_songIteratorFile != start->fullPath()) {
        if (!_stepSongIterator()) {
            // The start song is not here: the listing is exhausted.
            m_lastSongPath.clear();
            return;
        }
    }
    m_lastSongPath = start->fullPath();
    _stepSongIterator();
}

bool FSDataProvider::songs(QVector<SongPtr>& out, SongPtr start, int count)
{
    if (!m_currentFolder)
        return false;
    out.clear();
    // The iterator is reused only when the call continues where it stands. After a page a, b it
    // stands on c: start b reads on, whereas start a, or no start at all, opens the listing again.
    const bool restart =
        !m_songIterator || (start && m_lastSongPath != start->fullPath()) || (!start && !m_lastSongPath.isEmpty());
    if (restart)
        initSongIterator(m_currentFolder->folderPath(), start);
    const QString root = QLatin1String(FS_DATA_PROVIDER_TYPE);
    for (int n = 0; n < count && !m_songIteratorFile.isEmpty(); ++n) {
        // Must be noted before the step below, which overwrites m_songIteratorFile.
        m_lastSongPath = root + m_songIteratorFile;
        out.append(SongPtr(new Song(root, m_songIteratorFile)));
        _stepSongIterator();
    }
    checkCache(m_database, out);
    // False also when the listing is at its end or the folder holds no matching file, not just on
    // failure.
    return !out.isEmpty();
}

bool FSDataProvider::songs(QVector<SongPtr>& out)
{
    return songs(out, SongPtr(), INT_MAX);
}

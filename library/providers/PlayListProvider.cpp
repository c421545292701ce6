#include "library/providers/PlayListProvider.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "library/LibraryLog.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "platform/fmod/M3uEntryReader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

#include <string>
#include <utility>

namespace {
const char* const kPlaylistPathProperty = "/Engine/Locations/PlaylistPath";
const char* const kDeletedPlaylistPathProperty = "/Engine/Locations/DeletedPlaylistPath";
const QLatin1String kM3uExtension(".M3U");
const char* const kPlayListProviderTitle = QT_TRANSLATE_NOOP("Browser", "Playlists");

// The file path of a full path: what follows its provider root.
QString playlistFilePathOf(const QString& fullPath)
{
    return fullPath.mid(fullPath.indexOf(QLatin1Char('/'), 1) + 1);
}

// The last component of a playlist path, one closing '/' dropped.
QString playlistNameOf(QString path)
{
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A length text as whole seconds: "m:s" below six characters, "h:m:s" from six on; 0 when it is no valid time.
int m3uSecondsOf(const QString& length)
{
    const QTime time = QTime::fromString(length, length.size() < 6 ? QStringLiteral("m:s") : QStringLiteral("h:m:s"));
    if (!time.isValid())
        return 0;
    return time.hour() * 3600 + time.minute() * 60 + time.second();
}

// A playlist path names one playlist directly below the root: a name holding '/' would be
// shown as its last part and write another playlist's file.
bool isFlatPlaylistPath(const QString& path)
{
    const QString root = PLAYLISTS_DATA_PROVIDER_TYPE;
    if (!path.startsWith(root))
        return false;
    QString name = path.mid(root.size());
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return !name.isEmpty() && !name.contains(QLatin1Char('/'));
}

// A location property's text as a folder: '/' separators and a closing '/'. Empty stays empty:
// for the deleted playlists that means the files stay where they are.
bool playlistFolderTextOf(Property* property, QString& folder)
{
    Translator* translator = property->translator();
    if (translator == nullptr)
        return false;
    QString text = translator->string();
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    folder = text;
    return true;
}
} // namespace

PlayListProvider::PlayListProvider(QSharedPointer<PlaylistStateWatch> watch, StateMap* map,
                                   DatabaseController& database, QObject* parent)
    : SqlDataProvider(database, parent)
    , m_watch(std::move(watch))
    , m_map(map)
{
    initRoot(kPlayListProviderTitle);
    if (parent != nullptr)
        _makeSessionPlaylist();
    if (const FolderPtr root = rootFolder())
        root->setHasChildren(true);
}

PlayListProvider::PlayListProvider(const PlayListProvider& source, Cloning)
    : SqlDataProvider(source.database(), nullptr)
    , m_watch(source.m_watch)
    , m_map(source.m_map)
    , m_sessionFolder(source.m_sessionFolder)
    , m_playlistFolder(source.m_playlistFolder)
    , m_deletedFolder(source.m_deletedFolder)
{
    initFrom(source, kPlayListProviderTitle);
    if (const FolderPtr root = rootFolder())
        root->setHasChildren(true);
}

PlayListProvider::~PlayListProvider() = default;

void PlayListProvider::_makeSessionPlaylist()
{
    const QString root = PLAYLISTS_DATA_PROVIDER_TYPE;
    const QString day = QDate::currentDate().toString(QStringLiteral("MM-dd-yy"));
    for (int i = 0;; ++i) {
        const QString candidate = i == 0
            ? QStringLiteral("%1Session Playlist %2").arg(root, day)
            : QStringLiteral("%1Session Playlist %2 (%3)").arg(root, day).arg(i, 3, 10, QLatin1Char('0'));
        if (folder(candidate))
            continue;
        m_sessionFolder = addFolder(candidate);
        return;
    }
}

QString PlayListProvider::type()
{
    return PLAYLISTS_DATA_PROVIDER_TYPE;
}

IDataProvider* PlayListProvider::clone()
{
    return new PlayListProvider(*this, Cloning());
}

DataProviderStateWatch* PlayListProvider::stateWatch()
{
    return m_watch.data();
}

PlaylistStateWatch* PlayListProvider::playlistStateWatch() const
{
    return m_watch.data();
}

FolderPtr PlayListProvider::addFolder(const QString& path)
{
    if (path.isEmpty())
        return FolderPtr();
    // The root itself is no playlist named "PlayLists": it is made (or found) as it is.
    if (path == PLAYLISTS_DATA_PROVIDER_TYPE)
        return SqlDataProvider::addFolder(path);
    const QString name = QDir(path).dirName();
    const FolderPtr remembered = pwd();
    const FolderPtr root = rootFolder();
    // Playlists are flat: whatever is current, the new one lands directly below the root.
    if (remembered != root)
        cd(root);
    const FolderPtr made = SqlDataProvider::addFolder(QString(PLAYLISTS_DATA_PROVIDER_TYPE) + name);
    cd(remembered);
    return made;
}

FolderPtr PlayListProvider::addFolderIncremental(const QString& path)
{
    if (path.isEmpty())
        return FolderPtr();
    const QString name = QDir(path).dirName();
    const FolderPtr remembered = pwd();
    const FolderPtr root = rootFolder();
    if (remembered != root)
        cd(root);
    const FolderPtr made = SqlDataProvider::addFolderIncremental(QString(PLAYLISTS_DATA_PROVIDER_TYPE) + name);
    cd(remembered);
    return made;
}

bool PlayListProvider::renameFolder(FolderPtr folder, const QString& newPath)
{
    if (!folder)
        return false;
    const QString oldPath = folder->path();
    if (oldPath != PLAYLISTS_DATA_PROVIDER_TYPE && !isFlatPlaylistPath(newPath)) {
        qCWarning(lcLibrary) << "Playlist" << oldPath << "not renamed: no playlist name in" << newPath;
        return false;
    }
    if (!SqlDataProvider::renameFolder(folder, newPath))
        return false;
    const QString from = m_playlistFolder + playlistNameOf(oldPath) + kM3uExtension;
    const QString to = m_playlistFolder + playlistNameOf(newPath) + kM3uExtension;
    // A playlist that never held a song has no file yet; one that has must keep its playlist's name.
    if (!m_playlistFolder.isEmpty() && from != to && QFileInfo::exists(from) && !QFile::rename(from, to)) {
        qCWarning(lcLibrary) << "Playlist file" << from << "could not be renamed to" << to
                             << "- the playlist keeps its name";
        if (!SqlDataProvider::renameFolder(folder, oldPath))
            qCCritical(lcLibrary) << "Playlist" << newPath << "could not take back its name" << oldPath;
        if (m_watch)
            emit m_watch->playlistFileNotMoved(from, to);
        return false;
    }
    if (m_sessionFolder && m_sessionFolder->path() == oldPath)
        m_sessionFolder = this->folder(newPath);
    return true;
}

bool PlayListProvider::_moveToDeleted(const QString& name)
{
    const QString from = m_playlistFolder + name + kM3uExtension;
    if (m_deletedFolder.isEmpty() || !QFileInfo::exists(from))
        return true;
    // The folder keeps every removed playlist: an older file of the same name stays beside this one.
    for (int i = 0; i <= 100; ++i) {
        const QString to =
            m_deletedFolder + (i == 0 ? name : QStringLiteral("%1 (%2)").arg(name).arg(i)) + kM3uExtension;
        if (QFileInfo::exists(to))
            continue;
        if (QFile::rename(from, to))
            return true;
        qCWarning(lcLibrary) << "Playlist file" << from << "could not be moved to" << to;
        if (m_watch)
            emit m_watch->playlistFileNotMoved(from, to);
        return false;
    }
    qCWarning(lcLibrary) << "Playlist file" << from << "not moved: every name for it is taken in" << m_deletedFolder;
    if (m_watch)
        emit m_watch->playlistFileNotMoved(from, m_deletedFolder + name + kM3uExtension);
    return false;
}

bool PlayListProvider::removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed)
{
    const int reported = removed.size();
    QStringList moves;
    {
        const QSharedPointer<DatabaseEngine> engine = database().transaction();
        QVector<int> candidates;
        for (const FolderPtr& folder : folders) {
            // The root holds every playlist: deleting its row would orphan them all.
            if (!folder || folder->path() == PLAYLISTS_DATA_PROVIDER_TYPE)
                continue;
            if (m_sessionFolder && folder->path() == m_sessionFolder->path()) {
                if (m_watch)
                    emit m_watch->removingSessionPlaylist();
                continue;
            }
            const int id = int(folder->id());
            const QVector<int> held = engine->songIdsIn(id);
            if (!engine->deleteSongsFromFolder(id) || !engine->deleteFolder(id))
                continue;
            candidates += held;
            removed.append(folder);
            moves.append(playlistNameOf(folder->path()));
        }
        if (!engine->cleanUpAfterRemoval(candidates) || !engine->commit()) {
            removed.resize(reported);
            return false;
        }
    }
    // Files move only once their playlists are gone for good.
    for (const QString& name : qAsConst(moves))
        _moveToDeleted(name);
    return true;
}

FolderPtr PlayListProvider::_targetOf(const FolderPtr& current) const
{
    if (current && current->path() == PLAYLISTS_DATA_PROVIDER_TYPE)
        return m_sessionFolder;
    return current;
}

bool PlayListProvider::_isPlaylist(const FolderPtr& folder) const
{
    return folder && folder->path() != PLAYLISTS_DATA_PROVIDER_TYPE;
}

void PlayListProvider::_saveFileOf(const FolderPtr& target)
{
    const FolderPtr remembered = pwd();
    cd(target);
    SongsVector all;
    const bool read = songs(all);
    cd(remembered);
    // A list that could not be read would write an empty file over the playlist's.
    if (!read) {
        qCWarning(lcLibrary) << "Playlist file of" << target->path() << "not written: its songs cannot be read";
        return;
    }
    if (!m3uSave(target->name(), all) && !m_playlistFolder.isEmpty())
        qCWarning(lcLibrary) << "Playlist file" << m_playlistFolder + target->name() + kM3uExtension
                             << "could not be written";
}

void PlayListProvider::addSongs(QVector<SongPtr>& songs)
{
    const FolderPtr target = _targetOf(pwd());
    if (!target || songs.isEmpty())
        return;
    bool changed = false;
    {
        const QSharedPointer<DatabaseEngine> engine = database().transaction();
        const int before = engine->songsCount(target);
        engine->insertSongs(songs);
        engine->insertRelations(target, songs);
        const int after = engine->songsCount(target);
        // Only a committed change of the list reaches the file.
        const bool committed = engine->commit();
        changed = committed && after >= 0 && after != before;
    }
    if (changed)
        _saveFileOf(target);
}

SongPtr PlayListProvider::addSong(const QString& path)
{
    const FolderPtr current = pwd();
    const FolderPtr target = _targetOf(current);
    if (!current || !target)
        return SongPtr();
    const SongPtr song(new Song(path));
    bool changed = false;
    {
        const QSharedPointer<DatabaseEngine> engine = database().transaction();
        // Asked of the current folder: with the root current the song is never found here, and the
        // relation below then adds no second row to the session playlist.
        const int songId = engine->getSongId(playlistFilePathOf(path));
        if (engine->getSongPosition(int(current->id()), songId) != -1) {
            engine->commit();
            return SongPtr();
        }
        const int before = engine->songsCount(target);
        const SongsVector one {song};
        engine->insertSongs(one);
        engine->insertRelations(target, one);
        const int after = engine->songsCount(target);
        // A song the session holds already changes nothing: its file is not written again.
        const bool committed = engine->commit();
        changed = committed && after >= 0 && after != before;
    }
    if (changed)
        _saveFileOf(target);
    return song;
}

bool PlayListProvider::removeSongs(const QVector<SongPtr>& songs)
{
    const FolderPtr current = pwd();
    if (!current)
        return false;
    {
        const QSharedPointer<DatabaseEngine> engine = database().transaction();
        for (const SongPtr& song : songs) {
            if (!song || !engine->deleteSong(int(current->id()), int(song->id()), song->provider()))
                return false;
        }
        if (!engine->cleanUpAfterRemoval(DatabaseEngine::idsOf(SongsVector(songs))) || !engine->commit())
            return false;
    }
    if (_isPlaylist(current) && !songs.isEmpty())
        _saveFileOf(current);
    return true;
}

bool PlayListProvider::reorderSong(SongPtr anchor, SongPtr moved, bool after)
{
    // A song moved onto itself changes nothing and writes nothing.
    const bool moves = anchor && moved && anchor->id() != moved->id();
    if (!SqlDataProvider::reorderSong(anchor, moved, after))
        return false;
    const FolderPtr current = pwd();
    if (moves && _isPlaylist(current))
        _saveFileOf(current);
    return true;
}

void PlayListProvider::deleteEmptySession()
{
    if (!m_sessionFolder)
        return;
    {
        const QSharedPointer<DatabaseEngine> engine = database().transaction();
        if (engine->songsCount(m_sessionFolder) != 0)
            return;
        if (!engine->deleteFolder(int(m_sessionFolder->id())) || !engine->commit()) {
            qCWarning(lcLibrary) << "Empty session playlist" << m_sessionFolder->path() << "could not be deleted";
            return;
        }
    }
    const FolderPtr gone = m_sessionFolder;
    m_sessionFolder.reset();
    // The cursor stays where it was, unless it stood in the playlist just deleted.
    const FolderPtr current = pwd();
    if (current && current->path() == gone->path())
        cd(rootFolder());
    _moveToDeleted(playlistNameOf(gone->path()));
}

void PlayListProvider::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    if (property == m_playlistPathProperty.get())
        playlistFolderTextOf(property, m_playlistFolder);
    else if (property == m_deletedPlaylistPathProperty.get())
        playlistFolderTextOf(property, m_deletedFolder);
}

void PlayListProvider::connectPellor(StateMap* map)
{
    if (map == nullptr)
        return;
    m_playlistPathProperty = map->getProperty(kPlaylistPathProperty);
    m_deletedPlaylistPathProperty = map->getProperty(kDeletedPlaylistPathProperty);
    // A property that holds its text already reports it at once.
    m_playlistPathProperty->addObserver(this);
    m_deletedPlaylistPathProperty->addObserver(this);
}

void PlayListProvider::disconnectPellor(StateMap* map)
{
    if (map == nullptr)
        return;
    map->getProperty(kPlaylistPathProperty)->removeObserver(this);
    map->getProperty(kDeletedPlaylistPathProperty)->removeObserver(this);
}

bool PlayListProvider::m3uSave(const QString& name, QVector<SongPtr>& songs)
{
    // Without a playlist folder the file would land in whatever the working directory is.
    if (m_playlistFolder.isEmpty())
        return false;
    QSaveFile file(m_playlistFolder + name + kM3uExtension);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = m3uBytes(songs);
    // The device buffers: only a flush tells whether the bytes reached the disk.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QByteArray PlayListProvider::m3uBytes(const QVector<SongPtr>& songs, QVector<SongPtr>* written)
{
    // One encoding whatever the locale, so the playlist import reads every path back as written.
    QByteArray bytes("#EXTM3U\n");
    for (const SongPtr& song : songs) {
        if (!song)
            continue;
        const QString& path = song->path();
        const QByteArray utf8 = path.toUtf8();
        std::string entry;
        if (QString::fromUtf8(utf8) != path || !zem::fmod::M3uEntryReader::lineForEntry(utf8.toStdString(), entry)) {
            qCWarning(lcLibrary) << "Song left out of the playlist file: no M3U line reads back as its path" << path;
            continue;
        }
        QString info = QStringLiteral("#EXTINF:%1,").arg(m3uSecondsOf(song->length()));
        if (!song->artist().isEmpty())
            info += song->artist() + QStringLiteral(" - ");
        info += song->title().isEmpty() ? QFileInfo(path).completeBaseName() : song->title();
        const std::string infoLine = zem::fmod::M3uEntryReader::commentLine(info.toUtf8().toStdString());
        bytes.append(infoLine.data(), int(infoLine.size())).append('\n');
        bytes.append(entry.data(), int(entry.size())).append('\n');
        if (written)
            written->append(song);
    }
    return bytes;
}

#include "library/providers/PlayListProvider.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QTime>

#include <utility>

namespace {
const char* const kPlaylistPathProperty = "/Engine/Locations/PlaylistPath";
const char* const kDeletedPlaylistPathProperty = "/Engine/Locations/DeletedPlaylistPath";
const QLatin1String kM3uExtension(".M3U");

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
    initRoot(QT_TRANSLATE_NOOP("Browser", "Playlists"));
    if (parent != nullptr)
        _makeSessionPlaylist();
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
    auto* copy = new PlayListProvider(m_watch, m_map.get(), database(), nullptr);
    copy->m_sessionFolder = m_sessionFolder;
    copy->m_playlistFolder = m_playlistFolder;
    copy->m_deletedFolder = m_deletedFolder;
    copy->cd(pwd());
    return copy;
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
    if (!SqlDataProvider::renameFolder(folder, newPath))
        return false;
    if (m_sessionFolder && m_sessionFolder->path() == oldPath)
        m_sessionFolder = this->folder(newPath);
    // The file follows only a rename the database took; a failed file rename leaves the old name.
    QFile::rename(m_playlistFolder + playlistNameOf(oldPath) + kM3uExtension,
                  m_playlistFolder + playlistNameOf(newPath) + kM3uExtension);
    return true;
}

bool PlayListProvider::removeFolders(const QVector<FolderPtr>& folders, QVector<FolderPtr>& removed)
{
    const int reported = removed.size();
    QVector<std::pair<QString, QString>> moves;
    {
        const QSharedPointer<DatabaseEngine> engine = database().transaction();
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
            if (!engine->deleteSongsFromFolder(id) || !engine->deleteFolder(id))
                continue;
            removed.append(folder);
            if (!m_deletedFolder.isEmpty()) {
                const QString name = playlistNameOf(folder->path()) + kM3uExtension;
                moves.append({m_playlistFolder + name, m_deletedFolder + name});
            }
        }
        if (!engine->cleanUpSongs() || !engine->commit()) {
            removed.resize(reported);
            return false;
        }
    }
    // Files move only once their playlists are gone for good; a file of the same name there stays.
    for (const auto& move : qAsConst(moves))
        QFile::rename(move.first, move.second);
    return true;
}

FolderPtr PlayListProvider::_targetOf(const FolderPtr& current) const
{
    if (current && current->path() == PLAYLISTS_DATA_PROVIDER_TYPE)
        return m_sessionFolder;
    return current;
}

void PlayListProvider::_saveFileOf(const FolderPtr& target)
{
    const FolderPtr remembered = pwd();
    cd(target);
    SongsVector all;
    songs(all);
    m3uSave(target->name(), all);
    cd(remembered);
}

void PlayListProvider::addSongs(QVector<SongPtr>& songs)
{
    const FolderPtr target = _targetOf(pwd());
    if (!target)
        return;
    {
        const QSharedPointer<DatabaseEngine> engine = database().transaction();
        engine->insertSongs(songs);
        engine->insertRelations(target, songs);
        engine->commit();
    }
    _saveFileOf(target);
}

SongPtr PlayListProvider::addSong(const QString& path)
{
    const FolderPtr current = pwd();
    const FolderPtr target = _targetOf(current);
    if (!current || !target)
        return SongPtr();
    const SongPtr song(new Song(path));
    {
        const QSharedPointer<DatabaseEngine> engine = database().transaction();
        // Asked of the current folder: with the root current the song is never found here, and the
        // relation below then adds no second row to the session playlist.
        const int songId = engine->getSongId(playlistFilePathOf(path));
        if (engine->getSongPosition(int(current->id()), songId) != -1) {
            engine->commit();
            return SongPtr();
        }
        const SongsVector one {song};
        engine->insertSongs(one);
        engine->insertRelations(target, one);
        engine->commit();
    }
    _saveFileOf(target);
    return song;
}

bool PlayListProvider::removeSongs(const QVector<SongPtr>& songs)
{
    const FolderPtr current = pwd();
    if (!current)
        return false;
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    for (const SongPtr& song : songs) {
        if (!song || !engine->deleteSong(int(current->id()), int(song->id()), song->provider()))
            return false;
    }
    if (!engine->cleanUpSongs())
        return false;
    return engine->commit();
}

void PlayListProvider::deleteEmptySession()
{
    if (!m_sessionFolder)
        return;
    cd(m_sessionFolder);
    SongsVector held;
    if (!songs(held) || !held.isEmpty())
        return;
    const QSharedPointer<DatabaseEngine> engine = database().transaction();
    engine->deleteFolder(int(m_sessionFolder->id()));
    engine->commit();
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
    QTextStream out(&file);
    // One encoding whatever the locale, so the playlist import reads every path back as written.
    out.setCodec("UTF-8");
    out.setGenerateByteOrderMark(false);
    out << "#EXTM3U\n";
    for (const SongPtr& song : qAsConst(songs)) {
        if (!song)
            continue;
        out << "#EXTINF:" << m3uSecondsOf(song->length()) << ',';
        if (!song->artist().isEmpty())
            out << song->artist() << " - ";
        out << (song->title().isEmpty() ? QFileInfo(song->path()).completeBaseName() : song->title()) << '\n';
        out << song->path() << '\n';
    }
    out.flush();
    if (out.status() != QTextStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

/*
 * Answers for the iTunes root and its playlists by asking the watch's reader afresh, keeping just
 * the root folder and the current folder itself. cd picks the folder that folders and songs then
 * work on. Without a reader both return false; with a corrupt library both return true, folders
 * adding a single notice folder and songs adding nothing.
 */
#include "library/itunes/iTunesDataProvider.h"

#include "library/itunes/iTunesLibraryReader.h"
#include "library/itunes/iTunesStateWatch.h"

#include <QCoreApplication>

#include <limits>

const QString iTunesDataProvider::_type = QLatin1String(ITUNES_DATA_PROVIDER_TYPE);

iTunesDataProvider::iTunesDataProvider(QSharedPointer<iTunesStateWatch> watch, DatabaseController& database,
                                       QObject* parent)
    : IDataProvider(parent)
    , m_watch(std::move(watch))
    , m_database(database)
{
}

iTunesDataProvider::~iTunesDataProvider() = default;

QString iTunesDataProvider::type()
{
    return _type;
}

// m_root is not handed on, so the copy makes its own when asked. Having no parent, the copy
// belongs to the caller.
IDataProvider* iTunesDataProvider::clone()
{
    auto* copy = new iTunesDataProvider(m_watch, m_database, nullptr);
    copy->m_current = m_current;
    return copy;
}

// Null when the provider was made without a watch.
DataProviderStateWatch* iTunesDataProvider::stateWatch()
{
    return m_watch.data();
}

bool iTunesDataProvider::folders(QVector<FolderPtr>& out)
{
    const QSharedPointer<iTunesLibraryReader> reader = m_watch ? m_watch->reader() : nullptr;
    if (!reader)
        return false;
    // Tested before the current folder, so the notice appears even when cd was never called.
    if (reader->state() == iTunesLibraryReader::Corrupt) {
        FolderPtr corrupt(new Folder(_type + QStringLiteral("<corrupt>")));
        corrupt->setName(QCoreApplication::translate("Browser", "iTunes library corrupt"));
        out.append(corrupt);
        return true;
    }
    if (!m_current)
        return false;
    // Compared by path, not by pointer, so another Folder object for the root counts as well.
    if (m_current->path() == _type)
        return reader->readPlaylists(out);
    return true; // a playlist holds no folders
}

FolderPtr iTunesDataProvider::pwd()
{
    return m_current;
}

FolderPtr iTunesDataProvider::folder(const QString& path)
{
    if (path == _type)
        return rootFolder();
    // Paths of other providers are turned away before the reader has to list its playlists.
    if (!path.startsWith(_type))
        return FolderPtr();
    const QSharedPointer<iTunesLibraryReader> reader = m_watch ? m_watch->reader() : nullptr;
    if (!reader)
        return FolderPtr();
    QVector<FolderPtr> playlists;
    reader->readPlaylists(playlists);
    for (const FolderPtr& playlist : playlists)
        if (playlist->path() == path)
            return playlist;
    return FolderPtr();
}

// The folder is not checked: a null one is accepted and leaves the provider without a current
// folder.
bool iTunesDataProvider::cd(FolderPtr folder)
{
    m_current = folder;
    return true;
}

FolderPtr iTunesDataProvider::rootFolder()
{
    if (m_root)
        return m_root;
    m_root = FolderPtr(new Folder(_type));
    const QSharedPointer<iTunesLibraryReader> reader = m_watch ? m_watch->reader() : nullptr;
    // A corrupt library counts as having children, because folders shows the notice folder below
    // the root.
    if (reader)
        m_root->setHasChildren(reader->hasPlaylists() || reader->state() == iTunesLibraryReader::Corrupt);
    m_root->setName(QCoreApplication::translate("Browser", "iTunes"));
    return m_root;
}

bool iTunesDataProvider::songs(QVector<SongPtr>& out)
{
    // A null start with the largest int as count asks for the playlist from its beginning with no
    // practical limit.
    return songs(out, SongPtr(), std::numeric_limits<int>::max());
}

bool iTunesDataProvider::songs(QVector<SongPtr>& out, SongPtr start, int count)
{
    // Held for the whole call: the watch may replace its reader meanwhile.
    const QSharedPointer<iTunesLibraryReader> reader = m_watch ? m_watch->reader() : nullptr;
    if (!reader)
        return false;
    if (reader->state() == iTunesLibraryReader::Corrupt)
        return true;
    if (!m_current)
        return false;
    // The root holds playlists but no songs, so an empty result is a success here.
    if (m_current->path() == _type)
        return true;
    // Collected apart from out, so checkCache gets this call's songs alone and a failed read
    // leaves out unchanged.
    QVector<SongPtr> found;
    const bool read = reader->readSongs(found, m_current->folderPath(), start, count);
    if (read) {
        checkCache(m_database, found);
        out += found;
    }
    return read;
}

/*
 * Puts the music folder on top of the file system provider: the root is built on first request
 * from the path the shared watch reports, and cd() swaps the bare root for it before the base
 * class navigates.
 */
#include "library/providers/MusicDataProvider.h"
#include "library/watch/MusicStateWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

MusicDataProvider::MusicDataProvider(const QStringList& nameFilters, QSharedPointer<MusicStateWatch> watch,
                                     DatabaseController& database, QObject* parent)
    : FSDataProvider(nameFilters, watch, database, parent)
    , m_musicWatch(watch)
{
    // Sub-folders made in the music folder while the program runs appear below its root.
    if (m_musicWatch)
        m_musicWatch->followMusicFolder();
}

MusicDataProvider::~MusicDataProvider() = default;

QString MusicDataProvider::type()
{
    return QLatin1String(MUSIC_DATA_PROVIDER_TYPE);
}

FSDataProvider* MusicDataProvider::_create() const
{
    // The copy has no parent, so its caller must own it; it shares the watch but builds its own
    // root folder.
    return new MusicDataProvider(nameFilters(), m_musicWatch, database());
}

DataProviderStateWatch* MusicDataProvider::stateWatch()
{
    return m_musicWatch.data();
}

bool MusicDataProvider::cd(FolderPtr folder)
{
    if (!folder || folder->path().isEmpty())
        return false;
    if (folder->path() == QLatin1String(MUSIC_DATA_PROVIDER_TYPE))
        return FSDataProvider::cd(rootFolder());
    return FSDataProvider::cd(folder);
}

FolderPtr MusicDataProvider::rootFolder()
{
    // Once built, the root keeps its path even if the watch later reports another one.
    if (!m_rootFolder) {
        const QString music =
            m_musicWatch ? m_musicWatch->musicPath() : QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        // On Windows "C:\Tunes" becomes "/Music/C:/Tunes", so this path never equals the bare root
        // that cd() redirects.
        m_rootFolder.reset(new Folder(QLatin1String(MUSIC_DATA_PROVIDER_TYPE) + QDir::fromNativeSeparators(music)));
        m_rootFolder->setName(QCoreApplication::translate("Browser", "Music"));
        _searchChildren(m_rootFolder);
    }
    return m_rootFolder;
}

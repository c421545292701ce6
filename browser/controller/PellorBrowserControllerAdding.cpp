// Adding to the database, the crates and the playlists; duplicating crates and playlists.
#include "browser/controller/PellorBrowserController.h"

void PellorBrowserController::addToDatabaseSlot() {}

void PellorBrowserController::addToDatabaseRecurseSlot() {}

void PellorBrowserController::addToCratesSlot() {}

void PellorBrowserController::addToPlaylistSlot() {}

void PellorBrowserController::addToNewCrateSlot() {}

void PellorBrowserController::addToNewPlaylistSlot() {}

void PellorBrowserController::doAddToNewCratesPlaylist(QString providerPath)
{
    Q_UNUSED(providerPath);
}

void PellorBrowserController::createCrateSlot() {}

void PellorBrowserController::createPlaylistSlot() {}

void PellorBrowserController::duplicateSlot() {}

void PellorBrowserController::addToDB(QString providerPath, bool recursive)
{
    Q_UNUSED(providerPath);
    Q_UNUSED(recursive);
}

void PellorBrowserController::addToCratesPlaylist(const QString& providerPath, const QString& folderPath, bool retain)
{
    Q_UNUSED(providerPath);
    Q_UNUSED(folderPath);
    Q_UNUSED(retain);
}

void PellorBrowserController::doCopySongs(IDataProvider* source, IDataProvider* target)
{
    Q_UNUSED(source);
    Q_UNUSED(target);
}

QModelIndex PellorBrowserController::rootCrateIndex() const
{
    return QModelIndex();
}

IDataProvider* PellorBrowserController::selectDataProvider(SongPtr song) const
{
    Q_UNUSED(song);
    return nullptr;
}

// Adding to the database, the crates and the playlists; duplicating crates and playlists.
#include "browser/controller/BrowserControllerLog.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/tree/PellorBrowserModel.h"
#include "library/LibraryBusy.h"
#include "library/database/DatabaseEngine.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/spider/DataSpider.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QtConcurrent>

#include <algorithm>
#include <functional>

namespace PellorBrowserControllerAdding_cpp {

/** A path's text after its provider root ("/Database/x/y" gives "x/y"). */
QString withoutProviderRoot(const QString& path)
{
    // The search starts at 1 to skip the leading slash. In "/Database/x/y" it finds the slash at 9
    // and returns what follows from 10. A bare root such as "/Database" has no second slash and
    // gives an empty string. An absolute path behind the root keeps its own slash:
    // "/Database//home/u" gives "/home/u".
    const int end = path.indexOf('/', 1);
    return end < 0 ? QString() : path.mid(end + 1);
}

/** The last component of a folder path, a trailing '/' ignored. */
QString lastComponent(QString path)
{
    // Without this, "/x/a/b/" would end at its own last slash and give an empty name instead of
    // "b".
    if (path.endsWith('/'))
        path.chop(1);
    // With no slash at all, lastIndexOf gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf('/') + 1);
}

// Tells a full library path from one relative to a provider. The test is a plain prefix match
// against each provider's type().
bool startsWithProviderRoot(const QString& path, const QList<IDataProvider*>& providers)
{
    for (IDataProvider* provider : providers) {
        if (provider && path.startsWith(provider->type()))
            return true;
    }
    return false;
}

/** Mirrors the source's current folder (songs, then every sub-folder) into the target's current folder. */
void copyFolderContent(DatabaseController& database, IDataProvider* source, IDataProvider* target, IDataStore* store)
{
    // Both starting folders are remembered before anything moves, because the loop below has to
    // bring the two providers back to them after each sub-folder.
    const FolderPtr sourceFolder = source->pwd();
    const FolderPtr targetFolder = target->pwd();
    if (!sourceFolder || !targetFolder)
        return;

    SongsVector songs;
    {
        // Ended before copying: the target's writes take their own transactions.
        const QSharedPointer<DatabaseEngine> engine = database.transaction();
        engine->songs(sourceFolder, songs);
    }
    for (const SongPtr& song : qAsConst(songs)) {
        // The new song is made from the source song's full path and lands in the folder the target
        // stands in. One that cannot be added is skipped, and the rest still get copied.
        const SongPtr copy = store->addSong(song->fullPath());
        if (!copy)
            continue;
        // The copy keeps the song's metadata.
        song->setId(copy->id());
        // This must follow the id change: the song object still holds the source's metadata and
        // now carries the copy's id, so the copy is what gets updated.
        store->updateSong(song);
    }

    QVector<FolderPtr> subFolders;
    if (!source->folders(subFolders))
        return;
    for (const FolderPtr& sub : qAsConst(subFolders)) {
        // A sub-folder that cannot be entered is left out with everything below it. The source is
        // put back first, so the next one starts from the right place.
        if (!sub || !source->cd(sub)) {
            source->cd(sourceFolder);
            continue;
        }
        // Builds the sub-folder's path below the target: a target "/x/A 1" and a source folder
        // "/x/A/sub" give "/x/A 1/sub".
        QString path = targetFolder->path();
        if (!path.endsWith('/'))
            path += '/';
        path += lastComponent(sub->path());
        qCDebug(lcBrowserController) << "duplicating path" << path;
        const FolderPtr made = store->addFolder(path);
        // The source already stands in the sub-folder here. With the target moved into its
        // counterpart, the recursive call finds both starting points through pwd().
        if (made && store->cd(made))
            copyFolderContent(database, source, target, store);
        // The recursion leaves both providers one level down. Without these two steps, the next
        // sub-folder's songs would be read and written relative to the wrong folders.
        source->cd(sourceFolder);
        store->cd(targetFolder);
    }
}

} // namespace PellorBrowserControllerAdding_cpp

using namespace PellorBrowserControllerAdding_cpp;

void PellorBrowserController::addToDatabaseSlot()
{
    addToDB(DB_DATA_PROVIDER_TYPE, false);
}

void PellorBrowserController::addToDatabaseRecurseSlot()
{
    addToDB(DB_DATA_PROVIDER_TYPE, true);
}

// Runs for the folder entries that createAudioDataPopupMenu puts in the crates sub-menu. The
// entry's whatsThis text carries the crate's path, and a sender that is not in m_crateEntries is
// ignored.
void PellorBrowserController::addToCratesSlot()
{
    const LibraryBusyScope busy(m_busy);
    auto* entry = qobject_cast<QAction*>(sender());
    if (entry && m_crateEntries.contains(entry))
        addToCratesPlaylist(CRATES_DATA_PROVIDER_TYPE, entry->whatsThis(), true);
}

// The playlist twin of addToCratesSlot: the target path comes from the whatsThis text of the
// clicked entry, which must be listed in m_playlistEntries.
void PellorBrowserController::addToPlaylistSlot()
{
    const LibraryBusyScope busy(m_busy);
    auto* entry = qobject_cast<QAction*>(sender());
    if (entry && m_playlistEntries.contains(entry))
        addToCratesPlaylist(PLAYLISTS_DATA_PROVIDER_TYPE, entry->whatsThis(), true);
}

void PellorBrowserController::addToNewCrateSlot()
{
    doAddToNewCratesPlaylist(CRATES_DATA_PROVIDER_TYPE);
}

void PellorBrowserController::addToNewPlaylistSlot()
{
    doAddToNewCratesPlaylist(PLAYLISTS_DATA_PROVIDER_TYPE);
}

// Creates a folder with a free name below the provider's root, stores the songs selected in the
// file list in it, shows it in the tree and opens its name for editing.
void PellorBrowserController::doAddToNewCratesPlaylist(QString providerPath)
{
    if (refuseAddingWithoutLibrary())
        return;
    const LibraryBusyScope busy(m_busy);

    const QModelIndex rootIndex = m_locationModel->indexForProviderType(providerPath);
    // Column 0 gives one index for each selected row. The check comes before the folder is made,
    // so an empty selection leaves no empty crate or playlist behind.
    const QModelIndexList rows = m_fileListView.selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;

    IDataProvider* provider = selectDataProvider(providerPath);
    auto* store = dynamic_cast<IDataStore*>(provider);
    MediaItem* rootItem = m_locationModel->itemFromIndex(rootIndex);
    if (!store || !rootItem)
        return;

    // The provider path and the name are joined without a separator, so the provider path has to
    // bring its own.
    const QString name = providerPath + (providerPath == CRATES_DATA_PROVIDER_TYPE ? "NewCrate" : "NewPlaylist");
    // The new folder goes below the current one: make that the root.
    store->cd(provider->rootFolder());
    // Null once every free name is taken: then nothing is added anywhere.
    const FolderPtr folder = store->addFolderIncremental(name);
    if (!folder || !store->cd(folder))
        return;

    // The tree node is appended after the root's last child. It has to exist before the lookup by
    // path further down, or there would be nothing to scroll to and edit.
    m_locationModel->addMediaItem(rootIndex, rootItem->childCount(), folder, SongPtr(), provider, rootItem);

    SongsVector added;
    for (const QModelIndex& row : rows) {
        // Rows without a song, such as folders, are skipped. What the user selected is taken from
        // the file list alone, not from the tree.
        MediaItem* item = m_fileListModel->item(row);
        if (!item || !item->song())
            continue;
        // Only songs the store accepted are collected, so the metadata spider is not sent after
        // songs that were refused.
        if (const SongPtr song = store->addSong(providerPath + item->song()->path()))
            added << song;
    }
    m_metadataSpider->getMetaInfo(added, true, provider, SpiderJob::PriorityNormal, false);

    const QModelIndex created = m_locationModel->index(folder->path());
    if (!created.isValid())
        return;
    m_locationView.scrollTo(created);
    m_locationView.setFocus(Qt::OtherFocusReason);
    // Opens the in-place editor on the new node, so the user can replace the generated name at
    // once.
    m_locationView.edit(created);
}

void PellorBrowserController::createCrateSlot()
{
    const LibraryBusyScope busy(m_busy);
    createSubItem(CRATES_DATA_PROVIDER_TYPE, nullptr);
}

void PellorBrowserController::createPlaylistSlot()
{
    const LibraryBusyScope busy(m_busy);
    createSubItem(PLAYLISTS_DATA_PROVIDER_TYPE, nullptr);
}

// Copies the first selected crate or playlist to a new sibling. The folder and its tree node are
// made here, while the songs and sub-folders are copied on a worker thread by doCopySongs.
void PellorBrowserController::duplicateSlot()
{
    const LibraryBusyScope busy(m_busy);

    MediaItem* item = nullptr;
    QModelIndex itemIndex;
    // Only the first selected index that leads to an item counts; a larger selection does not
    // duplicate more than one folder.
    for (const QModelIndex& index : getSelectedIndexes()) {
        item = itemByIndex(index);
        if (item) {
            itemIndex = index;
            break;
        }
    }
    // A provider's root has no sibling to become, so it cannot be duplicated.
    if (!item || !item->folder() || !item->provider() || isRootItem(item, m_providers))
        return;

    // Copying walks two places at once and a provider has one current folder, so source and target
    // each get their own clone. The browser's provider keeps its position.
    QSharedPointer<IDataProvider> source(item->provider()->clone());
    QSharedPointer<IDataProvider> target(item->provider()->clone());
    auto* store = dynamic_cast<IDataStore*>(target.data());
    if (!source || !store)
        return;

    const QString folderPath = item->folder()->path();
    QString name;
    // Takes the first number whose path is still free: with "House" and "House 1" present, the
    // copy becomes "House 2".
    for (int n = 1;; ++n) {
        name = folderPath + ' ' + QString::number(n);
        if (!target->folder(name))
            break;
    }

    const QModelIndex parentIndex = itemIndex.parent();
    MediaItem* parentItem = itemByIndex(parentIndex);
    // The parent folder is looked up again through the clone, and the clone is moved there before
    // the new folder is added.
    if (!parentItem || !parentItem->folder() || !target->cd(target->folder(parentItem->folder()->path())))
        return;

    const FolderPtr newFolder = store->addFolder(name);
    if (!newFolder) {
        qCDebug(lcBrowserController) << "error adding folder" << name;
        return;
    }
    // The job takes no paths: copyFolderContent starts from each provider's current folder. Both
    // clones must therefore stand in the right place before the task starts.
    if (!source->cd(source->folder(folderPath)) || !target->cd(newFolder))
        return;

    // The clones belong to the job alone; the tree's new node uses the browser's own provider.
    m_copyTasks.erase(std::remove_if(m_copyTasks.begin(), m_copyTasks.end(),
                                     [](const QFuture<void>& task) { return task.isFinished(); }),
                      m_copyTasks.end());
    // The lambda holds the shared pointers by value, which keeps both clones alive until the
    // copying ends, long after this slot has returned.
    m_copyTasks << QtConcurrent::run([this, source, target] { doCopySongs(source.data(), target.data()); });

    if (auto* model = qobject_cast<PellorBrowserModel*>(const_cast<QAbstractItemModel*>(parentIndex.model()))) {
        // The node appears right away, while the songs may still be on their way. Sub-folders made
        // by the job are not added to the tree here.
        model->addMediaItem(parentIndex, parentItem->childCount(), newFolder, SongPtr(),
                            selectDataProvider(item->provider()->type()), parentItem);
        model->setHasChildren(parentIndex, true);
        emit model->layoutAboutToBeChanged();
        emit model->layoutChanged();
    }
}

// Adds the selection to the given provider's root. Folders are handed to the adding spider, which
// works through the directory; single songs are gathered and stored together at the end.
void PellorBrowserController::addToDB(QString providerPath, bool recursive)
{
    if (refuseAddingWithoutLibrary())
        return;
    const LibraryBusyScope busy(m_busy);

    IDataProvider* provider = nullptr;
    IDataStore* store = storeOf(providerPath, Q_FUNC_INFO, &provider);
    if (!store)
        return;
    const FolderPtr root = provider->folder(providerPath);
    if (!root) {
        qCDebug(lcBrowserController) << "no root folder for" << providerPath;
        return;
    }

    // Pending events are handled before the selection is read, so a selection change that was
    // still waiting decides what gets added.
    QCoreApplication::processEvents();

    SongsVector songs;
    for (const QModelIndex& index : getSelectedIndexes()) {
        MediaItem* item = itemByIndex(index);
        if (!item)
            continue;
        if (item->folder() && !item->song()) {
            // The library path has to become a real directory first, because the checks below ask
            // the file system.
            const QString directory = withoutProviderRoot(item->folder()->path());
            const QFileInfo info(directory);
            // Missing or read-only directories are left out without a word.
            if (info.isDir() && info.isWritable())
                m_addingSpider->addFolder(QSharedPointer<IDataProvider>(provider->clone()), root, directory, recursive);
        } else if (const SongPtr song = item->song()) {
            // Audio CD tracks are never stored.
            if (song->fullPath().toLower().endsWith(".cda"))
                continue;
            qCDebug(lcBrowserController) << "Adding song to DB:" << song->fullPath();
            songs << song;
        }
    }
    // The gathered songs go into the store's current folder, so it is moved to the root first.
    store->cd(root);
    store->addSongs(songs);
}

// Adds the selected songs to an existing crate or playlist. With retain set, the tree also
// remembers that folder as the last target.
void PellorBrowserController::addToCratesPlaylist(const QString& providerPath, const QString& folderPath, bool retain)
{
    if (refuseAddingWithoutLibrary())
        return;
    IDataProvider* provider = nullptr;
    IDataStore* store = storeOf(providerPath, Q_FUNC_INFO, &provider);
    if (!store)
        return;

    // The path may be complete or relative to the provider; only a relative one gets the
    // provider's root put in front.
    const QString targetPath = startsWithProviderRoot(folderPath, m_providers) ? folderPath : providerPath + folderPath;
    const FolderPtr folder = provider->folder(targetPath);
    if (!folder)
        return;

    if (retain) {
        const QModelIndex index = m_locationModel->indexForFolder(folder);
        if (index.isValid()) {
            // Called once before and once after the indexes change, so that both the row losing
            // the mark and the row gaining it are redrawn.
            const auto repaint = [this] {
                if (m_retainedCrate.isValid())
                    m_locationView.update(m_retainedCrate);
                if (m_retainedPlaylist.isValid())
                    m_locationView.update(m_retainedPlaylist);
            };
            repaint();
            if (providerPath == CRATES_DATA_PROVIDER_TYPE) {
                // At most one target is remembered: setting the crate clears the playlist, and the
                // other way round.
                m_retainedCrate = index;
                m_retainedPlaylist = QPersistentModelIndex();
            } else if (providerPath == PLAYLISTS_DATA_PROVIDER_TYPE) {
                m_retainedCrate = QPersistentModelIndex();
                m_retainedPlaylist = index;
            }
            repaint();
        }
    }

    if (!store->cd(folder))
        return;

    // Selected folders hold no song of their own and are passed over; their contents are not
    // added.
    SongsVector songs;
    for (const QModelIndex& index : getSelectedIndexes()) {
        MediaItem* item = itemByIndex(index);
        if (item && item->song())
            songs << item->song();
    }
    store->addSongs(songs);
}

// The body of the task started by duplicateSlot. It takes its own busy scope because the slot's
// scope ends as soon as the task is launched. Both providers must already stand in the folders to
// copy from and to.
void PellorBrowserController::doCopySongs(IDataProvider* source, IDataProvider* target)
{
    const LibraryBusyScope busy(m_busy);
    auto* store = dynamic_cast<IDataStore*>(target);
    if (!source || !store)
        return;
    copyFolderContent(m_database, source, target, store);
}

QModelIndex PellorBrowserController::rootCrateIndex() const
{
    return m_locationModel->indexForProviderType(CRATES_DATA_PROVIDER_TYPE);
}

IDataProvider* PellorBrowserController::selectDataProvider(SongPtr song) const
{
    // The provider is found from the song's full path; a null song has none.
    return song ? selectDataProvider(song->fullPath()) : nullptr;
}

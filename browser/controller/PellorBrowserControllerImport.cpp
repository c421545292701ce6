// Importing an M3U playlist.
#include "app/qml/PellorFileDialog.h"
#include "browser/controller/BrowserControllerLog.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/tree/PellorBrowserModel.h"
#include "library/LibraryBusy.h"
#include "library/items/MediaItem.h"
#include "library/missing/MissingFilesSearch.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/IDataStore.h"
#include "library/spider/DataSpider.h"
#include "library/tags/TagReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Creates a playlist named after the file, shows it in the tree and fills it with the file's
// entries. Songs that are not on disk are also handed to the missing-files search.
void PellorBrowserController::loadNamedPlaylist(QString fname)
{
    const LibraryBusyScope busy(m_busy);

    IDataProvider* provider = nullptr;
    IDataStore* store = storeOf(PLAYLISTS_DATA_PROVIDER_TYPE, Q_FUNC_INFO, &provider);
    if (!store)
        return;
    if (fname.isEmpty())
        return;

    TagReader reader(m_stateMap, m_nameFilters);
    if (!reader.setFile(fname, true, false)) {
        // The user chose this file: say why nothing appeared.
        qCWarning(lcBrowserController).noquote()
            << QStringLiteral("GUI(Browser): playlist not imported, no reader takes \"%1\"").arg(fname);
        return;
    }

    const QFileInfo info(fname);
    // The directory is resolved with symbolic links followed; it is the base for the relative
    // entries below.
    const QString dir = info.absoluteDir().canonicalPath();
    FolderPtr root = provider->folder(PLAYLISTS_DATA_PROVIDER_TYPE);
    if (!root)
        return;
    // The name ends at the first dot: "Set.1.m3u" is the set "Set".
    const QString name = info.baseName();
    qCDebug(lcBrowserController) << "will create playlist:" << name << "path:" << dir;

    provider->cd(root);
    QString newPath = root->path();
    if (!newPath.endsWith('/'))
        newPath += '/';
    FolderPtr newFolder = store->addFolder(newPath + name);
    if (!newFolder)
        return;

    // The tree's top-level rows follow the order of m_providers, so the provider's position there
    // is its row in the model.
    int row = -1;
    for (int i = 0; i < m_providers.size(); ++i) {
        if (m_providers.at(i)->type() == PLAYLISTS_DATA_PROVIDER_TYPE) {
            row = i;
            break;
        }
    }
    const QModelIndex rootIndex = row < 0 ? QModelIndex() : m_locationModel->index(row, 0, QModelIndex());
    MediaItem* rootItem = rootIndex.isValid() ? m_locationModel->itemFromIndex(rootIndex) : nullptr;
    if (!rootItem)
        return;
    m_locationModel->addMediaItem(rootIndex, rootItem->childCount(), newFolder, SongPtr(), provider, rootItem);
    rootItem->setHasChildren(true);
    emit m_locationModel->layoutChanged();

    // Has to come before addSongs, which stores into the current folder; otherwise the songs would
    // end up in the playlists' root.
    provider->cd(newFolder);

    const QDir base(dir);
    QVector<SongPtr> songs;
    QVector<SongPtr> missing;
    // Entries are read by number from 0 until the first empty one, which marks the end of the
    // list.
    for (int n = 0;; ++n) {
        const QString entry = reader.tagByName(QStringLiteral("FILE"), n);
        if (entry.isEmpty())
            break;
        // For a playlist in "/home/u/lists", the entry "../a.mp3" becomes "/home/u/a.mp3".
        // Absolute entries are taken as written.
        const QString path = QDir::isRelativePath(entry) ? QDir::cleanPath(base.absoluteFilePath(entry)) : entry;
        SongPtr song(new Song(FS_DATA_PROVIDER_TYPE, path));
        songs.append(song);
        if (!QFileInfo::exists(path))
            missing.append(song);
    }
    // The missing songs are in both lists as the same objects, so they are stored in the playlist
    // too and keep their place in its order.
    m_missingFilesSearch->processMissingSongs(missing);
    store->addSongs(songs);
    m_metadataSpider->getMetaInfo(songs, true, nullptr, SpiderJob::PriorityNormal, false);
}

void PellorBrowserController::loadPlayListSlot()
{
    // The slot does not wait for the choice: the finished signal brings the file name to
    // loadNamedPlaylist, which ignores an empty one.
    auto* dialog = new PellorFileDialog(this);
    connect(dialog, &PellorFileDialog::finished, this, &PellorBrowserController::loadNamedPlaylist);
    dialog->filter = QCoreApplication::translate("Browser", "Playlist (*.m3u)");
    dialog->caption = QCoreApplication::translate("Browser", "Open playlist");
    dialog->directory = QDir::currentPath();
    dialog->openFile();
}

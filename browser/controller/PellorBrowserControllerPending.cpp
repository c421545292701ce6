// Reactions, menus, additions, confirmations, playlist import, preview and view events of
// the widget browser: placeholders that keep the browser whole until they are written.
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "library/spider/DataSpider.h"

#include <QSplitter>
#include <QTimerEvent>

// Gives most of the browser's slots and helpers a body that changes nothing, so a call to them
// returns at once; Q_UNUSED only silences the compiler about parameters. Functions with a result
// hand back an invalid index or a null pointer, which callers have to check. The working part is a
// pair around the metadata spider: arriving songs queue a tag read, and a change of the media list
// cancels reads still pending. The event handlers pass what they get to QSplitter, so the widget
// reacts as a plain splitter.
void PellorBrowserController::stateChanged(Property* property)
{
    Q_UNUSED(property);
}

void PellorBrowserController::stopAnalyzeSlot() {}

void PellorBrowserController::locationContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos);
}

void PellorBrowserController::audioDataContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos);
}

void PellorBrowserController::audioDataHeaderContextMenu(const QPoint& pos)
{
    Q_UNUSED(pos);
}

void PellorBrowserController::headerItemChecked(bool checked)
{
    Q_UNUSED(checked);
}

void PellorBrowserController::createPopupMenu(MediaItem* item)
{
    Q_UNUSED(item);
}

void PellorBrowserController::createAudioDataPopupMenu(MediaItem* item)
{
    Q_UNUSED(item);
}

void PellorBrowserController::checkColumnsForSearching() {}

void PellorBrowserController::setKeyboard(bool on)
{
    Q_UNUSED(on);
}

// A free function, not a member. The vector comes in by reference and is left as it was: a caller
// that passes two folders still has the same two afterwards.
void createActionsTree(QVector<FolderPtr>& folders, IDataProvider* provider)
{
    Q_UNUSED(folders);
    Q_UNUSED(provider);
}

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
    // A default index has row and column -1 and no model. Qt models read such an index as their
    // top level, so a caller that needs a real row must test isValid() first.
    return QModelIndex();
}

IDataProvider* PellorBrowserController::selectDataProvider(SongPtr song) const
{
    Q_UNUSED(song);
    // The result is null whatever the song, so a caller has to test it before calling through it.
    return nullptr;
}

DeclarativeMessageBox* PellorBrowserController::confirmRemovalDialog()
{
    // Null stands for no dialog: there is nothing to show or to connect to, and the caller must
    // test for that.
    return nullptr;
}

DeclarativeMessageBox* PellorBrowserController::removeSessionPlaylistDialog()
{
    return nullptr;
}

DeclarativeMessageBox* PellorBrowserController::removeCrateDialog()
{
    return nullptr;
}

void PellorBrowserController::onCrateRemove() {}
void PellorBrowserController::onSessionPlaylistRemove() {}

void PellorBrowserController::onCrateRemoveDialogFinished(int answer)
{
    Q_UNUSED(answer);
}

void PellorBrowserController::replaceSong(QString provider, QString oldPath, QString newPath)
{
    Q_UNUSED(provider);
    Q_UNUSED(oldPath);
    Q_UNUSED(newPath);
}

void PellorBrowserController::databaseAdditionFinished() {}

void PellorBrowserController::songAnalyzeStarted(SongPtr song)
{
    Q_UNUSED(song);
}

void PellorBrowserController::songsAnalyzeFinished() {}

void PellorBrowserController::songAnalyzed(SongPtr song, int status)
{
    Q_UNUSED(song);
    Q_UNUSED(status);
}

void PellorBrowserController::tqdProgress(float percent)
{
    Q_UNUSED(percent);
}

void PellorBrowserController::analyzeSlot() {}
void PellorBrowserController::stopSongsAddition() {}

void PellorBrowserController::onSongsArrived(const SongsVector& songs)
{
    // The list shows paths at once; the metadata spider fills in the tags.
    if (songs.isEmpty())
        return;
    // The whole played set goes to the model with each batch, so tracks played before these songs
    // arrived are known to it as well.
    m_fileListModel->setPlayed(m_played);
    m_metadataSpider->getMetaInfo(songs, false, nullptr, SpiderJob::PriorityNormal, false);
}

// The counterpart of onSongsArrived. It cancels by kind of task, not by song, so it has to run
// before the new list's songs are queued; run later, it would cancel their reads too.
void PellorBrowserController::onMediaListChanged()
{
    // Another list replaced the one whose tags were still being read.
    m_metadataSpider->cancelJobs(SpiderJob::TaskReadMetaInfo, false);
}

void PellorBrowserController::mediaItemEdited(MediaItem* item)
{
    Q_UNUSED(item);
}

void PellorBrowserController::updateTree(FolderPtr subroot)
{
    Q_UNUSED(subroot);
}

void PellorBrowserController::loadNamedPlaylist(QString fname)
{
    Q_UNUSED(fname);
}

void PellorBrowserController::loadPlayListSlot() {}

void PellorBrowserController::currentItemChangedInFileList(const QModelIndex& current, const QModelIndex& previous)
{
    Q_UNUSED(current);
    Q_UNUSED(previous);
}

void PellorBrowserController::doCurrentItemChangedInFileList() {}

void PellorBrowserController::locationItemClicked(const QModelIndex& index)
{
    Q_UNUSED(index);
}

void PellorBrowserController::resetSortingMode(bool reload)
{
    Q_UNUSED(reload);
}

void PellorBrowserController::iTunesDataUpdated(DeviceMonitor::eStatus status, QString path)
{
    Q_UNUSED(status);
    Q_UNUSED(path);
}

void PellorBrowserController::refreshDatabaseView() {}

void PellorBrowserController::reReadiTunes(QSharedPointer<IDataProvider> provider)
{
    Q_UNUSED(provider);
}

void PellorBrowserController::cleanupEmptyPlaylist() {}

bool PellorBrowserController::eventFilter(QObject* watched, QEvent* event)
{
    // The base class's answer is returned as it is. Answering true here instead would stop the
    // event before the watched object received it.
    return QSplitter::eventFilter(watched, event);
}

void PellorBrowserController::timerEvent(QTimerEvent* event)
{
    // Timer events are told apart only by their id, and an id this class does not handle may
    // belong to a timer of the base class, so the event must be passed on.
    QSplitter::timerEvent(event);
}

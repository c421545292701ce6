// Confirmations, the analysis and its progress, and the spiders' results.
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "library/spider/DataSpider.h"

DeclarativeMessageBox* PellorBrowserController::confirmRemovalDialog()
{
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
    m_fileListModel->setPlayed(m_played);
    m_metadataSpider->getMetaInfo(songs, false, nullptr, SpiderJob::PriorityNormal, false);
}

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

// The file list's background reading: starting and stopping the fetch chain.
#include "browser/filelist/FetchSongsWorker.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/filelist/SortJob.h"
#include "library/workers/DataProviderWorkerPool.h"

#include <mutex>

void PellorAudioDataTableModel::fetchSongs(SongPtr start)
{
    std::lock_guard<std::shared_mutex> lock(m_listMutex);
    if (!start) {
        stopCurrentTask();
        // A fresh read starts its own table of shared texts: a stopped page may still be using the old one.
        m_sharedTexts.reset(new QSet<QString>);
    }
    auto* worker = new FetchSongsWorker(m_busyProperty, start, this);
    worker->shareTexts(m_sharedTexts);
    Qt::SortOrder order = Qt::AscendingOrder;
    int column = -1;
    getSortParams(order, column);
    worker->enableSorting(column, order);
    // A refused worker (no current folder, or its page already being read) is deleted by the pool.
    m_currentFetchWorker = m_workerPool->start(worker) ? worker : nullptr;
}

void PellorAudioDataTableModel::stopCurrentTask()
{
    if (m_currentFetchWorker != nullptr) {
        m_workerPool->stop(m_currentFetchWorker);
        m_currentFetchWorker = nullptr;
    }
    if (m_currentSortJob != nullptr) {
        // It still reports done, and is then rejected and deleted.
        m_currentSortJob->cancel();
        m_currentSortJob = nullptr;
    }
}

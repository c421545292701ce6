// The file list's background reading: starting and stopping the fetch chain, and the rows read
// out of order because the view scrolled to them before the pages ahead of them came.
#include "browser/filelist/FetchSongsWorker.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/filelist/SortJob.h"
#include "library/providers/DBDataProvider.h"
#include "library/workers/DataProviderWorkerPool.h"

#include <QMetaObject>

#include <mutex>

void PellorAudioDataTableModel::fetchSongs(SongPtr start)
{
    std::lock_guard<std::shared_mutex> lock(m_listMutex);
    if (!start) {
        stopCurrentTask();
        dropRowsReadAhead();
        m_nextFetchPage = 0;
        m_nextFetchPosition = FetchSongsWorker::kBeforeAll;
        // A fresh read starts its own table of shared texts: a stopped page may still be using the old one.
        m_sharedTexts.reset(new SharedTextTables);
    }
    auto* worker = new FetchSongsWorker(m_busyProperty, start, this);
    worker->shareTexts(m_sharedTexts);
    worker->setPage(m_nextFetchPage);
    worker->setStartPosition(start ? m_nextFetchPosition : FetchSongsWorker::kBeforeAll);
    Qt::SortOrder order = Qt::AscendingOrder;
    int column = -1;
    getSortParams(order, column);
    worker->enableSorting(column, order);
    // A refused worker (no current folder, or its page already being read) is deleted by the pool.
    m_currentFetchWorker = m_workerPool->start(worker) ? worker : nullptr;
}

void PellorAudioDataTableModel::fetchAgain(FetchSongsWorker* worker)
{
    std::lock_guard<std::shared_mutex> lock(m_listMutex);
    Qt::SortOrder order = Qt::AscendingOrder;
    int column = -1;
    getSortParams(order, column);
    worker->enableSorting(column, order);
    m_currentFetchWorker = m_workerPool->start(worker) ? worker : nullptr;
}

void PellorAudioDataTableModel::stopCurrentTask()
{
    if (m_currentFetchWorker != nullptr) {
        m_workerPool->stop(m_currentFetchWorker);
        m_currentFetchWorker = nullptr;
        // Rows read ahead of a fetch that is over belong to no list.
        dropRowsReadAhead();
    }
    if (m_currentSortJob != nullptr) {
        // It still reports done, and is then rejected and deleted.
        m_currentSortJob->cancel();
        m_currentSortJob = nullptr;
    }
}

// --- Pages read out of order ----------------------------------------------------------------

void PellorAudioDataTableModel::setFetchPageSizes(int first, int later)
{
    m_firstPageSize = qMax(first, 0);
    m_laterPageSize = qMax(later, 0);
}

int PellorAudioDataTableModel::sizeOfPage(int page) const
{
    if (page == 0)
        return m_firstPageSize > 0 ? m_firstPageSize : FetchSongsWorker::kFirstPageSize;
    return m_laterPageSize > 0 ? m_laterPageSize : FetchSongsWorker::kPageSize;
}

int PellorAudioDataTableModel::firstRowOfPage(int page) const
{
    return page <= 0 ? 0 : sizeOfPage(0) + (page - 1) * sizeOfPage(1);
}

int PellorAudioDataTableModel::pageOfRow(int row) const
{
    const int first = sizeOfPage(0);
    return row < first ? 0 : 1 + (row - first) / sizeOfPage(1);
}

const HashedMediaList::Item& PellorAudioDataTableModel::unloadedRow(int row) const
{
    static const HashedMediaList::Item none;
    // Only rows the view counts before they are read, and only while their places are known: a
    // sorted list places a row only once every row is in, a search shows only the rows read.
    if (row < m_shownList.size() || row >= rowCount() || m_currentFetchWorker == nullptr || isFilterActive())
        return none;
    Qt::SortOrder order = Qt::AscendingOrder;
    int column = -1;
    getSortParams(order, column);
    if (column >= 0)
        return none;
    const int chunk = row / chunkSize();
    const auto found = m_rowsReadAhead.constFind(chunk);
    if (found != m_rowsReadAhead.constEnd()) {
        const int at = row - chunk * chunkSize();
        return at < found->size() ? found->at(at) : none;
    }
    // The page the fetch reads now comes next anyway.
    if (pageOfRow(row) <= m_nextFetchPage || m_chunksAskedFor.contains(chunk))
        return none;
    m_chunksAskedFor.insert(chunk);
    // Asked for from the view's painting: the job starts once the painting is over.
    auto* self = const_cast<PellorAudioDataTableModel*>(this);
    const int fetch = m_fetchNumber;
    QMetaObject::invokeMethod(
        self, [self, fetch, chunk] { self->readChunkOutOfOrder(fetch, chunk); }, Qt::QueuedConnection);
    return none;
}

void PellorAudioDataTableModel::readChunkOutOfOrder(int fetch, int chunk)
{
    // Only the library's database reads rows by their place; other providers read in order.
    if (fetch != m_fetchNumber || m_currentFetchWorker == nullptr || pageOfRow(chunk * chunkSize()) <= m_nextFetchPage
        || dynamic_cast<DBDataProvider*>(m_dataProvider) == nullptr)
        return;
    // A refused worker is deleted by the pool; the rows then come in order.
    m_workerPool->start(new FetchSongsWorker(m_busyProperty, this, fetch, chunk));
}

void PellorAudioDataTableModel::keepRowsReadAhead(int fetch, int chunk, const QVector<HashedMediaList::Item>& rows)
{
    const int first = chunk * chunkSize();
    // Rows of an older fetch, or rows the fetch has read itself meanwhile, are not needed.
    if (fetch != m_fetchNumber || rows.isEmpty() || first + rows.size() <= firstRowOfPage(m_nextFetchPage))
        return;
    m_rowsReadAhead.insert(chunk, rows);
    const int from = qMax(first, m_shownList.size());
    const int to = qMin(first + rows.size(), rowCount()) - 1;
    if (from <= to && columnCount() > 0)
        emit dataChanged(index(from, 0), index(to, columnCount() - 1));
}

void PellorAudioDataTableModel::dropRowsReadAheadBefore(int row)
{
    auto chunk = m_rowsReadAhead.begin();
    while (chunk != m_rowsReadAhead.end() && chunk.key() * chunkSize() + chunk->size() <= row)
        chunk = m_rowsReadAhead.erase(chunk);
}

void PellorAudioDataTableModel::dropRowsReadAhead()
{
    ++m_fetchNumber;
    m_rowsReadAhead.clear();
    m_chunksAskedFor.clear();
}

#include "browser/filelist/SortJob.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "foundation/state/Property.h"
#include "library/LibraryBusy.h"

#include <QThread>

#include <utility>

SortJob::SortJob(HashedMediaList rows, int column, Qt::SortOrder order, PellorAudioDataTableModel* model,
                 zem::refptr<Property> busy)
    : m_rows(std::move(rows))
    , m_column(column)
    , m_order(order)
    , m_model(model)
    , m_fullGeneration(model->fullListGeneration())
{
    setAutoDelete(false);
    if (busy && busy->translator() != nullptr && changeLibraryBusy(busy, 1))
        m_busy = busy;
    // Published last: the pool thread's first read of the flag orders everything above before
    // its work, in a way the thread sanitizer sees too (the pool's own hand-over is not).
    m_cancelled.store(false, std::memory_order_release);
}

SortJob::~SortJob()
{
    if (m_busy)
        changeLibraryBusy(m_busy, -1);
}

void SortJob::run()
{
    // The flag is read first: that orders the constructor's writes before the reads below.
    const bool cancelledAtStart = isCancelled();
    PellorAudioDataTableModel* model = m_model;
    // The rows' sort texts as they are now, read once: the GUI thread goes on writing the rows
    // themselves, and comparing cached texts is many times cheaper than reading rows.
    HashedMediaList::KeyedRows rows =
        cancelledAtStart ? HashedMediaList::KeyedRows() : model->keyedRowsOf(m_rows, m_column);
    if (!isCancelled()) {
        HashedMediaList::sortKeyed(rows, m_column, m_order);
        m_rows = HashedMediaList::fromKeyed(rows);
    }
    if (!isCancelled()) {
        const PellorAudioDataTableModel::SearchPass pass = model->currentSearch();
        m_filteredRows = model->filteredRowsOf(m_rows, pass);
        m_searchGeneration = pass.generation;
    }
    emit done(this);
    // Last touch of the job on the pool thread: the queued done() may already be handled by now.
    m_left.store(true, std::memory_order_release);
    model->m_sortJobsEnded.fetch_add(1, std::memory_order_release);
}

void SortJob::waitUntilLeft() const
{
    while (!hasLeft())
        QThread::yieldCurrentThread();
}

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
    // The rows' values as they are now: the GUI thread goes on writing the rows themselves.
    HashedMediaList::Snapshot rows = cancelledAtStart ? HashedMediaList::Snapshot() : model->snapshotOf(m_rows);
    if (!isCancelled()) {
        HashedMediaList::sort(rows, m_column, m_order);
        m_rows = HashedMediaList::fromSnapshot(rows);
    }
    if (!isCancelled()) {
        HashedMediaList::Snapshot filtered;
        model->performFiltering(rows, filtered);
        m_filteredRows = HashedMediaList::fromSnapshot(filtered);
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

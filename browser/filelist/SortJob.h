#pragma once
#include "foundation/base/refptr.h"
#include "library/items/HashedMediaList.h"

#include <QObject>
#include <QRunnable>
#include <Qt>

#include <atomic>

class PellorAudioDataTableModel;
class Property;

/**
    Sorts a copy of the file list's rows and filters the sorted rows with the
    model's search, off the GUI thread, on the model's one-thread sort pool.

    The rows go on changing on the GUI thread meanwhile (tags the spider
    read), under the model's list mutex: the job sorts their sort texts, read
    once under that mutex, and matches their songs under it slice by slice
    (keyedRowsOf, filteredRowsOf); it never reads a row outside the lock. Its
    lists are its own. The model cancels a job it no longer wants and still receives
    its done(), then deletes it: the job is not auto-deleted. While the job
    exists it counts in the busy property.
*/
class SortJob : public QObject, public QRunnable
{
    Q_OBJECT

public:
    /** A job over rows, sorted by column in order; counts itself in busy when busy has a translator. */
    SortJob(HashedMediaList rows, int column, Qt::SortOrder order, PellorAudioDataTableModel* model,
            zem::refptr<Property> busy);
    /** Counts the job out of busy again. */
    ~SortJob() override;

    /** Sorts, then filters, each step skipped once cancelled; emits done in every case. */
    void run() override;

    /** Marks the result unwanted; the running steps finish, the rest are skipped. */
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    /** The sorted rows; read on the GUI thread after done. */
    const HashedMediaList& rows() const { return m_rows; }
    /** The sorted rows that pass the search; read on the GUI thread after done. */
    const HashedMediaList& filteredRows() const { return m_filteredRows; }
    int column() const { return m_column; }
    /** True once run has let go of the job after done: only then may it be deleted. */
    bool hasLeft() const { return m_left.load(std::memory_order_acquire); }
    /** Waits (briefly: done was already emitted) until run has let go of the job. */
    void waitUntilLeft() const;
    Qt::SortOrder order() const { return m_order; }
    /** The generation of the model's full list the job's rows were copied from. */
    int fullGeneration() const { return m_fullGeneration; }
    /** The search generation its filtered rows reflect; once done. */
    int searchGeneration() const { return m_searchGeneration; }

signals:
    /** Sorting and filtering are over (or skipped); emitted on the pool thread. */
    void done(SortJob* job);

private:
    HashedMediaList m_rows;
    HashedMediaList m_filteredRows;
    int m_column;
    Qt::SortOrder m_order;
    std::atomic<bool> m_cancelled {false};
    // Set after done() returned on the pool thread: the GUI thread may then delete the job.
    std::atomic<bool> m_left {false};
    zem::refptr<Property> m_busy;
    PellorAudioDataTableModel* m_model;
    int m_fullGeneration = 0;
    int m_searchGeneration = -1;
};

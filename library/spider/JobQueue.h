#pragma once
#include "library/spider/SpiderJob.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>

/**
    A spider's queue of jobs, most urgent first and, within one priority, in
    arrival order. A count of accepted jobs works as a semaphore: pop() waits
    for it without holding the lock, so a waiting spider never stalls a producer.
    Jobs removed by clear() keep their counts, so pop() then hands out empty jobs
    (type 0); a spider's destructor adds one more count to wake a pop() for good.
    Standard locks, whose hand-over ThreadSanitizer sees.

    Every operation holds the lock for its whole body and may be called from
    any thread.
*/
class JobQueue
{
public:
    JobQueue();
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    /**
        Inserts job before the first queued job of lower priority. Refused
        (false, nothing changes) for an analysis of a song path already queued
        for analysis.
    */
    bool push(const SpiderJob& job);
    /** Blocks until a job was counted; the first job, or an empty one when it was cleared away.
        The job counts as running until finished(). */
    SpiderJob pop();
    /** The job pop() handed out last is done. */
    void finished();
    /** Whether a job of type is queued or running. */
    bool holds(int type) const;
    /** Removes every queued job of type. */
    void clear(int type);
    /** Removes every queued job. */
    void clear();
    bool empty() const;
    /** Releases one count without a job, so that a blocked pop() returns an empty job. */
    void wake();

private:
    /** True when an analysis job of path is queued; the caller holds the lock. */
    bool isAddedForAnalyze(const QString& path) const;

    QList<SpiderJob> m_jobs;
    mutable std::mutex m_lock;
    std::condition_variable m_counted;
    /** Jobs accepted (and wakes) that no pop() has taken yet. */
    long m_count = 0;
    /** The type of the job pop() handed out and finished() did not end yet. */
    int m_running = SpiderJob::TaskNone;
};

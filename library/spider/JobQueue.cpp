/*
 * Keeps jobs sorted by priority and hands them to a consumer that sleeps until the count is above
 * zero. Pushing and waking raise the count and popping lowers it, while clearing leaves it alone,
 * so it can exceed the number of queued jobs but not fall below it. A popped job stays visible to
 * holds() until finished() is called.
 */
#include "library/spider/JobQueue.h"

#include <algorithm>

JobQueue::JobQueue() = default;

JobQueue::~JobQueue() = default;

bool JobQueue::push(const SpiderJob& job)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // A payload of another type converts to a SongData with a null song, which skips the duplicate
    // check.
    const SongPtr song = job.payload.value<SongData>().song;
    if (song && job.taskType == SpiderJob::TaskCreateTqd && isAddedForAnalyze(song->path()))
        return false;
    auto at = m_jobs.begin();
    // Passing equal priorities keeps arrival order: with 5000, 1000 and 100 queued, a new 1000
    // lands just before the 100.
    while (at != m_jobs.end() && at->priority >= job.priority)
        ++at;
    m_jobs.insert(at, job);
    ++m_count;
    m_counted.notify_one();
    return true;
}

SpiderJob JobQueue::pop()
{
    std::unique_lock<std::mutex> locker(m_lock);
    m_counted.wait(locker, [this] { return m_count > 0; });
    --m_count;
    // After two pushes, a clear() and one more push the count is 3: the first pop() returns the
    // job, the next two end here.
    if (m_jobs.isEmpty()) {
        m_running = SpiderJob::TaskNone;
        return SpiderJob(SpiderJob::TaskNone, SpiderJob::PriorityLow, QVariant());
    }
    SpiderJob job = m_jobs.takeFirst();
    m_running = job.taskType;
    return job;
}

void JobQueue::finished()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_running = SpiderJob::TaskNone;
}

bool JobQueue::holds(int type) const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_running == type
        || std::any_of(m_jobs.begin(), m_jobs.end(), [type](const SpiderJob& job) { return job.taskType == type; });
}

void JobQueue::clear(int type)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_jobs.erase(
        std::remove_if(m_jobs.begin(), m_jobs.end(), [type](const SpiderJob& job) { return job.taskType == type; }),
        m_jobs.end());
}

void JobQueue::clear()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_jobs.clear();
}

bool JobQueue::empty() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_jobs.isEmpty();
}

void JobQueue::wake()
{
    std::lock_guard<std::mutex> locker(m_lock);
    ++m_count;
    m_counted.notify_one();
}

bool JobQueue::isAddedForAnalyze(const QString& path) const
{
    if (path.isEmpty())
        return false;
    // The running job has already left the list, so its path can be queued again meanwhile.
    for (const SpiderJob& job : m_jobs) {
        if (job.taskType != SpiderJob::TaskCreateTqd)
            continue;
        const SongPtr song = job.payload.value<SongData>().song;
        if (song && song->path() == path)
            return true;
    }
    return false;
}

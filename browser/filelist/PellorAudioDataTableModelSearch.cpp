// The file list's search, filter and sort: the patterns, the filter job on Qt's global pool
// and the sort jobs on the model's one-thread pool.
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/filelist/SongSearchMatcher.h"
#include "browser/filelist/SortJob.h"
#include "foundation/translators/StringTranslator.h"
#include "library/providers/IDataProvider.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QFutureInterface>
#include <QRunnable>

#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace PellorAudioDataTableModelSearch_cpp {

QString termOf(const zem::refptr<Property>& property)
{
    auto* text = property ? qobject_cast<StringTranslator*>(property->translator()) : nullptr;
    return text != nullptr ? text->getText() : QString();
}

/**
    A filter pass on Qt's global thread pool, as a concurrent run would make it, with the
    future the model asks whether a pass still runs. The pool hands the job over under Qt's
    own locks; the flag orders what the GUI thread wrote before the pool thread's reads in a
    way the thread sanitizer sees too.
*/
class FilterRun : public QRunnable
{
public:
    explicit FilterRun(std::function<void()> body)
        : m_body(std::move(body))
    {
        m_future.reportStarted();
        m_ready.store(true, std::memory_order_release);
    }

    QFuture<void> future() { return m_future.future(); }

    void run() override
    {
        (void)m_ready.load(std::memory_order_acquire);
        // The body's last touch of the model is before the future finishes (see doApplyPass).
        m_body();
        m_future.reportFinished();
    }

private:
    std::function<void()> m_body;
    QFutureInterface<void> m_future;
    std::atomic<bool> m_ready {false};
};

/** The words of a term as the patterns are made of them, in a form to compare. */
QStringList wordsOf(const QString& term)
{
    QStringList words;
    for (const QString& word : term.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.append(word.toCaseFolded());
    return words;
}

bool hasWildcard(const QString& word)
{
    return word.contains(QLatin1Char('*')) || word.contains(QLatin1Char('?')) || word.contains(QLatin1Char('['));
}

} // namespace PellorAudioDataTableModelSearch_cpp

QList<QRegExp> PellorAudioDataTableModel::strToRe(const QString& term)
{
    return SongSearchMatcher::patternsOf(term);
}

void PellorAudioDataTableModel::checkColumnForSearching(int column, bool searched)
{
    if (column < 0 || column >= kPellorBrowserColumnCount) {
        qWarning().noquote() << "GUI(Browser):" << Q_FUNC_INFO << "checkColumnForSearching Action index is out of bound"
                             << column;
        return;
    }
    const QString tag = QLatin1String(kPellorBrowserColumns[column].searchTag);
    std::lock_guard<std::mutex> lock(m_patternMutex);
    if (searched && !m_searchColumns.contains(tag)) {
        m_searchColumns.append(tag);
        m_searchGeneration.fetch_add(1);
    } else if (!searched && m_searchColumns.removeAll(tag) > 0) {
        m_searchGeneration.fetch_add(1);
    }
}

void PellorAudioDataTableModel::setSelectedColumns(const QSet<int>& columns)
{
    m_selectedColumns = columns;
    if (isFilterActive())
        applyFilters();
}

PellorAudioDataTableModel::SearchPass PellorAudioDataTableModel::currentSearch() const
{
    std::lock_guard<std::mutex> lock(m_patternMutex);
    QVector<int> searched;
    searched.reserve(m_searchColumns.size());
    for (const QString& tag : m_searchColumns) {
        const auto field = m_metainfoTable.constFind(tag);
        if (field != m_metainfoTable.constEnd())
            searched.append(int(field.value()));
    }
    SearchPass pass;
    pass.active = m_filterActive.load();
    pass.generation = m_searchGeneration.load();
    pass.matcher = SongSearchMatcher(m_searchPatterns, m_ignorePatterns, searched);
    using namespace PellorAudioDataTableModelSearch_cpp;
    pass.searchWords = wordsOf(m_searchTerm);
    pass.ignoreWords = wordsOf(m_ignoreTerm);
    pass.columns = m_searchColumns;
    return pass;
}

bool PellorAudioDataTableModel::SearchPass::narrows(const SearchPass& other) const
{
    using namespace PellorAudioDataTableModelSearch_cpp;
    if (!active || !other.active || columns != other.columns || ignoreWords != other.ignoreWords)
        return false;
    // Plain words only: a wildcard matches in ways a substring test does not tell.
    for (const QString& word : searchWords)
        if (hasWildcard(word))
            return false;
    for (const QString& word : other.searchWords) {
        if (hasWildcard(word))
            return false;
        const bool within = std::any_of(searchWords.begin(), searchWords.end(),
                                        [&](const QString& mine) { return mine.contains(word); });
        if (!within)
            return false;
    }
    return true;
}

bool PellorAudioDataTableModel::isSongMatch(const SongPtr& song) const
{
    if (!song)
        return false;
    return currentSearch().matcher.matches(*song);
}

void PellorAudioDataTableModel::performFiltering(const HashedMediaList::Snapshot& input,
                                                 HashedMediaList::Snapshot& result) const
{
    const SearchPass pass = currentSearch();
    if (!pass.active) {
        result = input;
        return;
    }
    result.clear();
    for (const HashedMediaList::SnapshotRow& row : input)
        if (row.song && pass.matcher.matches(*row.song))
            result.append(row);
}

HashedMediaList PellorAudioDataTableModel::filteredRowsOf(const HashedMediaList& rows) const
{
    return filteredRowsOf(rows, currentSearch());
}

HashedMediaList PellorAudioDataTableModel::filteredRowsOf(const HashedMediaList& rows, const SearchPass& pass) const
{
    if (!pass.active)
        return rows;
    const SongSearchMatcher& matcher = pass.matcher;
    // Every key typed runs this over the whole list: it is shared out among the cores. The rows'
    // songs are matched where they are, a slice at a time under the lock their writer holds
    // (shared among the readers): no song is copied, and the GUI thread waits at most one slice.
    constexpr int kSlice = 1024;
    constexpr int kLeastChunk = 4 * kSlice;
    struct Chunk
    {
        int first;
        int end;
        HashedMediaList::KeyedRows passed;
    };
    const QVector<HashedMediaList::Item>& items = rows.items();
    const int threads = qMax(1, QThread::idealThreadCount());
    const int chunkSize = qMax(kLeastChunk, (items.size() + threads - 1) / threads);
    QVector<Chunk> chunks;
    for (int first = 0; first < items.size(); first += chunkSize)
        chunks.append(Chunk {first, qMin(items.size(), first + chunkSize), {}});
    std::atomic<int> chunksDone {0};
    const auto match = [&](Chunk& chunk) {
        // A matcher of its own: a wildcard pattern keeps state while it matches.
        const SongSearchMatcher own = matcher;
        for (int first = chunk.first; first < chunk.end; first += kSlice) {
            std::shared_lock<std::shared_mutex> lock(m_listMutex);
            const int end = qMin(chunk.end, first + kSlice);
            for (int n = first; n < end; ++n) {
                const HashedMediaList::Item& row = items.at(n);
                const Song* song = row ? row->song().data() : nullptr;
                if (song != nullptr && own.matches(*song))
                    chunk.passed.append(HashedMediaList::KeyedRow {row, QString(), song->fullPath()});
            }
        }
        // The pool's own hand-back happens inside Qt, unseen by the thread sanitizer: this
        // release, acquired below, orders each chunk's rows before they are read.
        chunksDone.fetch_add(1, std::memory_order_release);
    };
    if (chunks.size() == 1)
        match(chunks.first());
    else
        QtConcurrent::blockingMap(chunks, match);
    (void)chunksDone.load(std::memory_order_acquire);
    HashedMediaList::KeyedRows passed;
    for (Chunk& chunk : chunks)
        passed += chunk.passed;
    return HashedMediaList::fromKeyed(passed);
}

void PellorAudioDataTableModel::applyFilters()
{
    if (m_filterFuture.isRunning()) {
        // One filter job at a time: the newest state is applied once more as soon as the running
        // job ends (a key typed meanwhile would otherwise wait a whole second for its rows); the
        // timer stays as a net.
        m_filterPending = true;
        m_filterRetryTimer.start();
        return;
    }
    m_filterPending = false;
    using namespace PellorAudioDataTableModelSearch_cpp;
    // A key typed after the one shown narrows the search: only the rows shown now can pass it,
    // as long as no row came, went or took new tags since they were filtered.
    const SearchPass pass = currentSearch();
    const bool narrowed = m_shownBasis.valid && m_shownBasis.fullGeneration == m_fullGeneration
        && m_shownBasis.tagsVersion == m_tagsVersion && pass.narrows(m_shownBasis.pass);
    const HashedMediaList rows = narrowed ? m_shownList : m_fullList;
    const int fullGeneration = m_fullGeneration;
    const int tagsVersion = m_tagsVersion;
    m_runningPass = pass;
    auto* job = new FilterRun(
        [this, rows, fullGeneration, pass, tagsVersion] { doApplyPass(rows, fullGeneration, pass, tagsVersion); });
    m_filterFuture = job->future();
    QThreadPool::globalInstance()->start(job);
}

void PellorAudioDataTableModel::doApplyPass(HashedMediaList rows, int fullGeneration, SearchPass pass, int tagsVersion)
{
    // The rows' songs take new tags on the GUI thread meanwhile: they are read under its lock.
    const HashedMediaList result = filteredRowsOf(rows, pass);
    // Installed before what listens to songsFiltered hears of it. The pass itself stays on the
    // GUI thread (m_runningPass): only values travel.
    QMetaObject::invokeMethod(this, "installPassResult", Qt::QueuedConnection, Q_ARG(HashedMediaList, result),
                              Q_ARG(int, fullGeneration), Q_ARG(int, pass.generation), Q_ARG(int, tagsVersion));
    emit songsFiltered(result);
    // Posted before the job's future finishes: the destructor waits for it, so the model is
    // still there, and a call posted to a model that then goes is dropped. Before the count,
    // which the destructor reads: the sanitizer sees the post ordered before the model goes.
    QMetaObject::invokeMethod(this, "filterJobEnded", Qt::QueuedConnection);
    m_filterJobsEnded.fetch_add(1, std::memory_order_release);
}

void PellorAudioDataTableModel::filterJobEnded()
{
    // Only moments away: the job posted this just before finishing.
    m_filterFuture.waitForFinished();
    (void)m_filterJobsEnded.load(std::memory_order_acquire);
    if (!m_filterPending)
        return;
    m_filterRetryTimer.stop();
    applyFilters();
}

void PellorAudioDataTableModel::setFilteredMediaList(HashedMediaList newFilteredMediaList)
{
    setMediaList(nullptr, &newFilteredMediaList);
}

void PellorAudioDataTableModel::installFilterResult(HashedMediaList rows, int fullGeneration, int searchGeneration)
{
    // Worked out from rows that have changed since (a page came, rows went): the shown list
    // would lose the new rows or bring back the old ones. Whoever changed them filtered anew.
    if (fullGeneration != m_fullGeneration) {
        setShownSearchGeneration(m_shownGeneration);
        return;
    }
    setMediaList(nullptr, &rows);
    setShownSearchGeneration(searchGeneration);
}

void PellorAudioDataTableModel::installPassResult(HashedMediaList rows, int fullGeneration, int searchGeneration,
                                                  int tagsVersion)
{
    const bool current = fullGeneration == m_fullGeneration;
    installFilterResult(std::move(rows), fullGeneration, searchGeneration);
    if (!current)
        return;
    m_shownBasis.valid = true;
    m_shownBasis.fullGeneration = fullGeneration;
    m_shownBasis.tagsVersion = tagsVersion;
    m_shownBasis.pass = m_runningPass;
}

void PellorAudioDataTableModel::setShownSearchGeneration(int generation)
{
    {
        // Read by the fetch workers with the lists.
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        m_shownGeneration = generation;
    }
    // The shown list is not yet what the present search shows: one more pass.
    if (generation != m_searchGeneration.load() && m_dataProvider != nullptr)
        applyFilters();
}

void PellorAudioDataTableModel::resetSearch()
{
    if (!isFilterActive())
        return;
    const int rowsBefore = rowCount();
    {
        std::lock_guard<std::mutex> lock(m_patternMutex);
        m_searchTerm = QString();
        m_ignoreTerm = QString();
        m_filterActive.store(false);
        m_searchGeneration.fetch_add(1);
    }
    // The row count may follow the expected count again: the view hears it as a reset.
    if (rowCount() != rowsBefore)
        setMediaList(nullptr, nullptr);
    if (m_dataProvider != nullptr)
        applyFilters();
}

void PellorAudioDataTableModel::searchTermsUpdated()
{
    using namespace PellorAudioDataTableModelSearch_cpp;
    const QString search = termOf(m_searchTermProperty);
    const QString ignore = termOf(m_ignoreTermProperty);
    const int rowsBefore = rowCount();
    {
        // Patterns, flag and generation change together: a pass takes them together.
        std::lock_guard<std::mutex> lock(m_patternMutex);
        if (search == m_searchTerm && ignore == m_ignoreTerm)
            return;
        m_searchTerm = search;
        m_ignoreTerm = ignore;
        m_searchPatterns = strToRe(search);
        m_ignorePatterns = strToRe(ignore);
        m_filterActive.store(!search.isEmpty() || !ignore.isEmpty());
        m_searchGeneration.fetch_add(1);
    }
    if (rowCount() != rowsBefore)
        setMediaList(nullptr, nullptr);
    if (m_dataProvider != nullptr)
        applyFilters();
}

void PellorAudioDataTableModel::getSortParams(Qt::SortOrder& order, int& column) const
{
    const QString root = m_dataProvider != nullptr ? m_dataProvider->type() : QString();
    if (root == PLAYLISTS_DATA_PROVIDER_TYPE || root == CRATES_DATA_PROVIDER_TYPE) {
        order = m_playlistSortOrder;
        column = m_playlistSortColumn;
    } else {
        order = m_sortOrder;
        column = m_sortColumn;
    }
}

void PellorAudioDataTableModel::setSortParams(Qt::SortOrder order, int column)
{
    const QString root = m_dataProvider != nullptr ? m_dataProvider->type() : QString();
    if (root == PLAYLISTS_DATA_PROVIDER_TYPE || root == CRATES_DATA_PROVIDER_TYPE) {
        m_playlistSortOrder = order;
        m_playlistSortColumn = column;
    } else {
        m_sortOrder = order;
        m_sortColumn = column;
    }
}

void PellorAudioDataTableModel::sort(int column, Qt::SortOrder order)
{
    setSortParams(order, column);
    sort();
}

void PellorAudioDataTableModel::sort()
{
    Qt::SortOrder order = Qt::AscendingOrder;
    int column = -1;
    getSortParams(order, column);
    // A fetch sorts each page itself.
    if (m_currentFetchWorker != nullptr || m_fullList.size() < 2 || column < 0)
        return;
    std::lock_guard<std::shared_mutex> lock(m_listMutex);
    stopCurrentTask();
    auto* job = new SortJob(m_fullList, column, order, this, m_busyProperty);
    m_currentSortJob = job;
    connect(job, &SortJob::done, this, &PellorAudioDataTableModel::sortedListsCame, Qt::QueuedConnection);
    m_sortPool->start(job);
}

void PellorAudioDataTableModel::sortedListsCame(SortJob* job)
{
    if (job == nullptr)
        return;
    // Also orders what the job wrote before this thread reads its lists.
    job->waitUntilLeft();
    const bool current = job == m_currentSortJob && !job->isCancelled();
    // Rows added or taken out while the job sorted its copy: its rows would undo that.
    const bool outdated = current && job->fullGeneration() != m_fullGeneration;
    if (!current || outdated)
        qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "Sorted list was rejected";
    else
        setMediaList(&job->rows(), &job->filteredRows());
    {
        std::lock_guard<std::shared_mutex> lock(m_listMutex);
        if (job == m_currentSortJob)
            m_currentSortJob = nullptr;
    }
    const int searchGeneration = job->searchGeneration();
    delete job;
    if (outdated)
        sort();
    else if (current)
        setShownSearchGeneration(searchGeneration);
}

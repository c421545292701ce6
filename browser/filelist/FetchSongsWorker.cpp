#include "browser/filelist/FetchSongsWorker.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "library/items/MediaItem.h"
#include "library/providers/DBDataProvider.h"
#include "library/providers/IDataProvider.h"
#include "library/providers/SqlDataProvider.h"

#include <QItemSelectionModel>
#include <QSet>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

QVector<HashedMediaList::Item> rowsOf(const FolderPtr& folder, const SongsVector& songs, IDataProvider* provider)
{
    QVector<HashedMediaList::Item> rows;
    rows.reserve(songs.size());
    for (const SongPtr& song : songs)
        rows.append(HashedMediaList::Item::create(folder, song, provider, nullptr));
    return rows;
}

/**
    Threads that make the songs and rows of a database page's blocks while its next blocks are
    read: making a block's songs and rows takes about as long as reading it. Two: a third cost
    more processor time than it saved (every row counts the same folder up, from every maker's
    core), and with one alone a page took longer and the rows a view scrolled to, read out of
    order meanwhile, came a good half later. One where the processor has too few cores for the
    reader, them and the interface.
*/
int makerCount()
{
    static const int count = qBound(1, QThread::idealThreadCount() - 2, int(std::tuple_size<SharedTextTables>::value));
    return count;
}

/** A block's songs and their rows. */
struct MadeBlock
{
    SongsVector songs;
    QVector<HashedMediaList::Item> rows;
};

/**
    Makes the songs and rows of the blocks handed to it, in order, on a thread of
    its own that lives for one page; its songs share their texts through one table.
*/
class BlockMaker
{
public:
    BlockMaker(FolderPtr folder, IDataProvider* provider, SharedTexts* texts)
        : m_folder(std::move(folder))
        , m_provider(provider)
        , m_texts(texts)
        , m_thread([this] { _run(); })
    {
    }
    ~BlockMaker() { finish(); }

    void add(std::shared_ptr<DatabaseEngine::StoredSongs> rows)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waiting.push_back(std::move(rows));
        }
        m_changed.notify_one();
    }
    /** Waits until every block handed is made. */
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }
    /** The blocks made, in the order they came; once finished. */
    std::vector<MadeBlock>& made() { return m_made; }

private:
    void _run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_waiting.empty() || m_closed; });
            if (m_waiting.empty())
                return;
            const std::shared_ptr<DatabaseEngine::StoredSongs> rows = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            MadeBlock made;
            rows->songs(m_texts, made.songs);
            made.rows = rowsOf(m_folder, made.songs, m_provider);
            lock.lock();
            m_made.push_back(std::move(made));
        }
    }

    const FolderPtr m_folder;
    IDataProvider* const m_provider;
    SharedTexts* const m_texts;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<DatabaseEngine::StoredSongs>> m_waiting;
    bool m_closed = false;
    std::vector<MadeBlock> m_made;
    // Last: started once everything it uses is made.
    std::thread m_thread;
};

} // namespace

FetchSongsWorker::FetchSongsWorker(zem::refptr<Property> busy, SongPtr start, PellorAudioDataTableModel* model)
    : DataProviderWorker(std::move(busy))
    , m_startSong(Song::copyOf(start))
    , m_model(model)
    , m_firstPage(!m_startSong)
{
    IDataProvider* provider = model->dataProvider();
    const FolderPtr folder = provider ? provider->pwd() : FolderPtr();
    // Without a current folder the worker stays uninitialised and the pool refuses it.
    if (!folder)
        return;
    const QString from = m_startSong ? m_startSong->fullPath() : QStringLiteral("start");
    init(QStringLiteral("Read songs from %1 starting %2").arg(folder->path(), from), provider);
}

FetchSongsWorker::FetchSongsWorker(zem::refptr<Property> busy, PellorAudioDataTableModel* model, int fetch, int chunk)
    : DataProviderWorker(std::move(busy))
    , m_model(model)
    , m_firstPage(false)
    , m_page(chunk)
    , m_pageSize(model->chunkSize())
    , m_outOfOrder(true)
    , m_fetch(fetch)
{
    IDataProvider* provider = model->dataProvider();
    const FolderPtr folder = provider ? provider->pwd() : FolderPtr();
    if (!folder || chunk <= 0)
        return;
    init(QStringLiteral("Read songs from %1 at row %2").arg(folder->path()).arg(chunk * m_pageSize), provider);
}

FetchSongsWorker::~FetchSongsWorker() = default;

void FetchSongsWorker::setPage(int page)
{
    m_page = page;
    m_pageSize = m_model->sizeOfPage(page);
    // Published again after these writes, as enableSorting does.
    if (isInitialised())
        setInitialised(true);
}

QVector<HashedMediaList::Item> FetchSongsWorker::makeRows(IDataProvider* source) const
{
    return rowsOf(source->pwd(), m_pageSongs, provider());
}

void FetchSongsWorker::readOutOfOrder(IDataProvider* source)
{
    auto* database = dynamic_cast<DBDataProvider*>(source);
    if (database == nullptr || !database->songsAt(m_pageSongs, m_page * m_pageSize, m_pageSize)) {
        setInitialised(false);
        return;
    }
    if (isInitialised())
        m_outOfOrderRows = makeRows(source);
}

void FetchSongsWorker::enableSorting(int column, Qt::SortOrder order)
{
    m_basis.sortColumn = column;
    m_basis.sortOrder = order;
    // Published again after these writes: proc's first read of the flag then sees them.
    if (isInitialised())
        setInitialised(true);
}

void FetchSongsWorker::installInReset(int expectedCount)
{
    PellorAudioDataTableModel* model = m_model;
    // The current row stays with its song when the song is still shown.
    QItemSelectionModel* selection = model->selectionModel();
    QString currentPath;
    if (selection != nullptr && selection->currentIndex().isValid())
        if (const MediaItem* current = model->item(selection->currentIndex()))
            currentPath = current->mediaPath();
    model->beginResetModel();
    model->setExpectedRowCount(expectedCount);
    model->assignLists(&m_mergedRows, &m_filteredRows);
    model->endResetModel();
    if (selection != nullptr && !currentPath.isEmpty())
        selection->setCurrentIndex(model->indexByPath(currentPath),
                                   QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
}

void FetchSongsWorker::readPage(IDataProvider* source, QVector<HashedMediaList::Item>& rows)
{
    auto* database = dynamic_cast<DBDataProvider*>(source);
    if (database != nullptr) {
        // The database only steps its rows: the songs of a block and their rows are made on other
        // threads while it reads the next block, the blocks going to the makers in turn.
        const QSharedPointer<SharedTextTables> texts = m_texts ? m_texts : QSharedPointer<SharedTextTables>::create();
        std::vector<std::unique_ptr<BlockMaker>> makers;
        const int count = makerCount();
        for (int at = 0; at < count; ++at)
            makers.push_back(std::make_unique<BlockMaker>(database->pwd(), provider(), &(*texts)[size_t(at)]));
        int handed = 0;
        database->onBlockStored([&](std::shared_ptr<DatabaseEngine::StoredSongs> block) {
            makers[size_t(handed++ % count)]->add(std::move(block));
        });
        // From the last position read, not after the last song read: that song may be gone by now.
        if (m_firstPage || m_startPosition != kBeforeAll)
            database->setPagePosition(m_startPosition);
        const bool read = database->songs(m_pageSongs, m_startSong, m_pageSize);
        database->onBlockStored(nullptr);
        // Songs the provider made itself (none, unless a subclass read otherwise) come first.
        const bool ownSongs = !m_pageSongs.isEmpty();
        m_pageSongs.reserve(m_pageSongs.size() + m_pageSize);
        rows.reserve(m_pageSize);
        for (const auto& maker : makers)
            maker->finish();
        // Moved, not copied: a copy counts every song and row up, and the makers' vectors then
        // count them down again, a locked operation each.
        for (int block = 0; block < handed; ++block) {
            MadeBlock& made = makers[size_t(block % count)]->made()[size_t(block / count)];
            for (SongPtr& song : made.songs)
                m_pageSongs.append(std::move(song));
            for (HashedMediaList::Item& row : made.rows)
                rows.append(std::move(row));
        }
        if (!read) {
            m_readFailed = true;
            return;
        }
        m_nextPosition = database->lastPagePosition();
        if (!m_pageSongs.isEmpty() && isInitialised()) {
            m_nextStartSong = m_pageSongs.last();
            if (ownSongs)
                rows = makeRows(source);
        }
        return;
    }
    auto* sql = dynamic_cast<SqlDataProvider*>(source);
    if (sql != nullptr && (m_firstPage || m_startPosition != kBeforeAll))
        sql->setPagePosition(m_startPosition);
    if (!source->songs(m_pageSongs, m_startSong, m_pageSize)) {
        m_readFailed = true;
        return;
    }
    if (sql != nullptr)
        m_nextPosition = sql->lastPagePosition();
    if (m_texts)
        for (const SongPtr& song : qAsConst(m_pageSongs))
            if (song)
                (*m_texts)[0].share(*song);
    if (!m_pageSongs.isEmpty() && isInitialised()) {
        m_nextStartSong = m_pageSongs.last();
        rows = makeRows(source);
    }
}

void FetchSongsWorker::proc()
{
    IDataProvider* source = clone();
    if (source == nullptr)
        return;
    if (m_outOfOrder) {
        readOutOfOrder(source);
        return;
    }
    if (!m_readDone) {
        if (m_firstPage)
            m_expectedCount = source->songsCount();
        readPage(source, m_pageRows);
        m_readDone = true;
        if (m_readFailed)
            return;
    }
    if (!isInitialised())
        return;
    merge(m_pageRows);
}

void FetchSongsWorker::merge(const QVector<HashedMediaList::Item>& rows)
{
    // The search this page is filtered by, taken as a whole: a key typed meanwhile makes a newer
    // one, and postrun then merges the page again instead of showing it filtered by the old one.
    const PellorAudioDataTableModel::SearchPass search = m_model->currentSearch();
    m_basis.searchGeneration = search.generation;
    const bool filtering = search.active;
    // In place only while the shown list is the whole list (a search ended just now may still
    // show its rows, until its last pass is installed).
    if (!m_firstPage && m_basis.sortColumn == -1 && !filtering
        && m_model->shownSearchGenerationShared() == search.generation) {
        m_appendInPlace = true;
        m_merged = true;
        return;
    }
    // The rows read so far are shown and take new tags on the GUI thread meanwhile: this reads
    // only their sort texts, copied under the model's lock, and merges the new rows into them in
    // order. The new rows are still this thread's own.
    HashedMediaList full;
    HashedMediaList shown;
    int shownSearch = -1;
    if (!m_firstPage)
        m_model->listsCopy(full, shown, m_basis.fullGeneration, shownSearch);
    HashedMediaList::KeyedRows keyed;
    if (m_basis.sortColumn == -1) {
        m_mergedRows = full;
        // The first page makes room for the rows the folder was counted with: the pages after
        // it then append to the lists on the GUI thread without moving or rehashing them.
        if (m_firstPage && m_expectedCount > rows.size())
            m_mergedRows.reserve(m_expectedCount);
        m_mergedRows.appendRange(rows);
    } else {
        HashedMediaList::KeyedRows fresh;
        HashedMediaList::appendKeyed(fresh, rows, 0, rows.size(), m_basis.sortColumn);
        HashedMediaList::sortKeyed(fresh, m_basis.sortColumn, m_basis.sortOrder);
        HashedMediaList::KeyedRows old = m_model->keyedRowsOf(full, m_basis.sortColumn);
        // Rows whose tags changed since they were sorted, or a list sorted by another column, may
        // stand out of order: then all are sorted anew.
        if (!HashedMediaList::isSortedKeyed(old, m_basis.sortColumn, m_basis.sortOrder))
            HashedMediaList::sortKeyed(old, m_basis.sortColumn, m_basis.sortOrder);
        keyed = HashedMediaList::mergeKeyed(old, fresh, m_basis.sortColumn, m_basis.sortOrder);
        m_mergedRows = HashedMediaList::fromKeyed(keyed);
    }
    m_merged = true;
    if (!isInitialised())
        return;

    if (!filtering) {
        m_filteredRows = m_mergedRows;
        // The shown list still holds the rows of a search that has ended: all rows come back.
        m_refiltered = !m_firstPage && shownSearch != search.generation;
        return;
    }
    if (!m_firstPage && shownSearch != search.generation) {
        // The rows shown so far were filtered by another search: all of them are matched again.
        m_filteredRows = m_model->filteredRowsOf(m_mergedRows, search);
        m_refiltered = true;
        return;
    }
    // The rows shown so far passed this very search already: only the new ones are matched.
    QSet<const MediaItem*> matched;
    QVector<HashedMediaList::Item> passed;
    for (const HashedMediaList::Item& row : rows) {
        if (row && row->song() && search.matcher.matches(*row->song())) {
            matched.insert(row.data());
            passed.append(row);
        }
    }
    if (m_basis.sortColumn == -1) {
        m_filteredRows = shown;
        m_filteredRows.appendRange(passed);
        return;
    }
    QSet<const MediaItem*> kept = matched;
    kept.reserve(shown.size() + matched.size());
    for (const HashedMediaList::Item& row : shown.items())
        kept.insert(row.data());
    HashedMediaList::KeyedRows keptRows;
    keptRows.reserve(kept.size());
    for (const HashedMediaList::KeyedRow& row : qAsConst(keyed))
        if (kept.contains(row.item.data()))
            keptRows.append(row);
    m_filteredRows = HashedMediaList::fromKeyed(keptRows);
}

bool FetchSongsWorker::Basis::agreesWith(const PellorAudioDataTableModel& model, bool inPlace) const
{
    Qt::SortOrder order = Qt::AscendingOrder;
    int column = -1;
    model.getSortParams(order, column);
    if (column != sortColumn || (column >= 0 && order != sortOrder))
        return false;
    if (model.searchGeneration() != searchGeneration)
        return false;
    // Appended in place, the page joins the shown list as it is: it must be the whole list.
    if (inPlace)
        return model.shownSearchGeneration() == searchGeneration;
    // Merged into a copy of the lists: rows added, taken out or moved since would be undone.
    return fullGeneration < 0 || model.fullListGeneration() == fullGeneration;
}

FetchSongsWorker* FetchSongsWorker::readAgainLater() const
{
    auto* again = new FetchSongsWorker(m_model->busyProperty(), m_startSong, m_model);
    again->m_firstPage = m_firstPage;
    again->m_readDone = true;
    again->m_pageSongs = m_pageSongs;
    again->m_pageRows = m_pageRows;
    again->m_nextStartSong = m_nextStartSong;
    again->m_nextPosition = m_nextPosition;
    again->m_startPosition = m_startPosition;
    again->m_expectedCount = m_expectedCount;
    again->m_texts = m_texts;
    again->setPage(m_page);
    return again;
}

void FetchSongsWorker::postrun()
{
    PellorAudioDataTableModel* model = m_model;
    if (m_outOfOrder) {
        model->keepRowsReadAhead(m_fetch, m_page, m_outOfOrderRows);
        return;
    }
    if (m_merged && !m_basis.agreesWith(*model, m_appendInPlace)) {
        // A search or sort changed, or rows came or went, while this page was merged: it is merged
        // again on the pool with what applies now, so every page that arrives after a change
        // shows in the new order and search.
        model->fetchAgain(readAgainLater());
        return;
    }
    if (m_firstPage) {
        // A new location replaces the old one's rows even when its first page failed.
        installInReset(m_expectedCount);
    } else if (m_merged) {
        const int shown = model->shownList().size();
        const int filtered = m_appendInPlace ? shown + m_pageRows.size() : m_filteredRows.size();
        const int expected = model->expectedRowCount();
        // While the view already counts the expected rows, the new ones are there: only their cells change.
        const bool counted = !model->isFilterActive() && expected != -1;
        const int viewRows = model->rowCount();
        if (m_refiltered) {
            // Every row was matched anew: rows shown so far may go as well as come.
            model->installReordered(m_mergedRows, m_filteredRows);
        } else if (filtered > shown && m_basis.sortColumn != -1) {
            // Sorted, the new rows land between the old ones: the view keeps its place and selection.
            if (counted)
                model->setExpectedRowCount(qMax(expected, filtered));
            model->installReordered(m_mergedRows, m_filteredRows);
        } else if (filtered > shown) {
            // Unsorted, the new rows follow the old ones.
            if (filtered > viewRows)
                model->beginInsertRows(QModelIndex(), viewRows, filtered - 1);
            if (m_appendInPlace)
                model->appendToLists(m_pageRows, true);
            else
                model->assignLists(&m_mergedRows, &m_filteredRows);
            if (filtered > viewRows) {
                if (counted)
                    model->setExpectedRowCount(filtered);
                model->endInsertRows();
            }
            if (shown < viewRows && model->columnCount() > 0)
                emit model->dataChanged(model->index(shown, 0),
                                        model->index(qMin(filtered, viewRows) - 1, model->columnCount() - 1));
        } else if (!m_pageSongs.isEmpty()) {
            // A page that adds no shown row still keeps its songs in the full list.
            if (m_appendInPlace)
                model->appendToLists(m_pageRows, false);
            else
                model->assignLists(&m_mergedRows, nullptr);
        }
    }
    if (m_merged)
        model->setShownSearchGeneration(m_basis.searchGeneration);

    // The rows of this page are in the lists now; the view no longer needs their copies read ahead.
    model->dropRowsReadAheadBefore(model->firstRowOfPage(m_page + 1));
    const bool over = !m_nextStartSong;
    if (!over) {
        model->setNextFetchPage(m_page + 1);
        model->setNextFetchPosition(m_nextPosition);
        model->fetchSongs(m_nextStartSong);
    } else {
        std::lock_guard<std::shared_mutex> lock(model->m_listMutex);
        model->stopCurrentTask();
    }
    if (over) {
        // A folder that shrank since it was counted: the rows that never came go.
        const int expected = model->expectedRowCount();
        const int shown = model->shownList().size();
        if (!model->isFilterActive() && expected > shown) {
            model->beginRemoveRows(QModelIndex(), shown, expected - 1);
            model->setExpectedRowCount(shown);
            model->endRemoveRows();
        }
    }

    if (m_basis.sortColumn == -1) {
        emit model->songsArrived(m_pageSongs);
        return;
    }
    if (over) {
        const HashedMediaList& all = m_firstPage ? m_mergedRows : model->fullList();
        SongsVector songs;
        songs.reserve(all.size());
        for (const HashedMediaList::Item& row : all.items())
            if (row && row->song())
                songs.append(row->song());
        emit model->songsArrived(songs);
    }
}

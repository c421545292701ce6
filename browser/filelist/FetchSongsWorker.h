#pragma once
#include "library/items/HashedMediaList.h"
#include "library/items/SharedTexts.h"
#include "library/items/Song.h"
#include "library/workers/DataProviderWorker.h"

#include <QSharedPointer>
#include <QString>
#include <Qt>

#include <limits>
#include <utility>

class IDataProvider;
class PellorAudioDataTableModel;

/**
    Reads one page of the file list's songs from a clone of the model's
    provider: 256 songs on the first page, 10240 on every later one. On the
    pool thread it turns the page into rows, merges them behind the rows read
    so far, sorts and filters them; on the GUI thread it installs both lists in
    the model and starts the next page, so a fetch is a chain of these workers
    that ends with the first page that brings nothing.

    The rows read so far are shown, and the GUI thread writes them (tags the
    spider read) while a page is read: the worker reads only their sort texts,
    copied under the model's list mutex, and merges its own sorted new rows
    into them; the rows shown so far keep their place in the shown list and
    only the new ones are matched against the search. It reads the provider
    after a copy of the start song taken on the GUI thread.

    A worker of the second kind reads a few rows out of order, where the view
    scrolled before the pages ahead of them came; the model shows them until
    the chain has read their page.

    What must agree before a page is installed. The lists, the search and the
    sort may change on the GUI thread while proc() merges a page on the pool,
    so postrun() installs the page only when:
    - the worker is still running: stopCurrentTask() (a new location, a fresh
      read, clear) stops it in the pool, whose hand-back then skips postrun;
    - merge() ran (m_merged): a failed read (m_readFailed) merges nothing and
      ends the chain; the first page alone is installed even then, in a reset,
      so that a new location replaces the old one's rows;
    - the model still agrees with what the page was merged by (m_basis, see
      Basis): the sort pair, the search's generation and, as the page was
      installed into the lists, the shown list's search generation (appended
      in place, m_appendInPlace) or the full list's generation (merged into a
      copy of the lists).
    A page that no longer agrees is merged again with what applies now
    (readAgainLater, fetchAgain), from the rows it read (m_readDone), so every
    page that arrives after a change shows in the new order and search. A
    page whose merge matched every row against a new search (m_refiltered)
    is installed as a change of layout, as rows shown so far may go. Rows
    read out of order are kept only for the fetch they were read for (the
    model's fetch number, raised by every fresh fetch and stop) and only
    until that fetch has read their page.
*/
class FetchSongsWorker : public DataProviderWorker
{
    Q_OBJECT

public:
    /** Songs asked for by the first page. */
    static constexpr int kFirstPageSize = 256;
    /** Songs asked for by every later page. */
    static constexpr int kPageSize = 10240;

    /**
        A page of model's provider after start (null: the first page). The
        worker is initialised only when the provider has a current folder, so
        the pool refuses it otherwise.
    */
    FetchSongsWorker(zem::refptr<Property> busy, SongPtr start, PellorAudioDataTableModel* model);
    /**
        Rows read out of order: the songs of a chunk of the model's provider
        (a library database folder), read because the view asked for one of
        its rows before the pages ahead of it came. Its rows go to the model,
        which shows them until fetch (the model's fetch number) has read
        their page in order; they join no list.
    */
    FetchSongsWorker(zem::refptr<Property> busy, PellorAudioDataTableModel* model, int fetch, int chunk);
    ~FetchSongsWorker() override;

    /** The order the merged rows are sorted in; column -1 keeps the provider's order. */
    void enableSorting(int column, Qt::SortOrder order);
    /** The page of the fetch this worker reads (the first is 0). */
    void setPage(int page);
    /**
        The position in the folder the page of a library database provider starts after: the
        last position the page before read, carried from page to page, since the song there
        may have been removed meanwhile. kBeforeAll for the first page.
    */
    void setStartPosition(qint64 position) { m_startPosition = position; }
    /** Before every position a folder may hold. */
    static constexpr qint64 kBeforeAll = std::numeric_limits<qint64>::min();

    void proc() override;
    void postrun() override;

    bool isFirstPage() const { return m_firstPage; }

    /**
        The texts the rows of one fetch share (most tags repeat across a
        library), handed from page to page; any thread, one page at a time.
    */
    void shareTexts(QSharedPointer<SharedTextTables> texts) { m_texts = std::move(texts); }

private:
    /** Installs both lists in one model reset with the expected row count; the current row follows its song. */
    void installInReset(int expectedCount);
    /** The rows of the songs this page read, made on the pool thread. */
    QVector<HashedMediaList::Item> makeRows(IDataProvider* source) const;
    /** Reads the page's songs and makes their rows. Pool thread. */
    void readPage(IDataProvider* source, QVector<HashedMediaList::Item>& rows);
    /** Merges the page's rows into a copy of the model's lists, sorted and filtered as they apply now. Pool thread. */
    void merge(const QVector<HashedMediaList::Item>& rows);
    /**
        What a page's rows were sorted, filtered and merged by, read again in postrun: the
        model must still agree with it for the page to be installed.
    */
    struct Basis
    {
        // The sort pair the rows were sorted by (column -1: the provider's order).
        int sortColumn = -1;
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
        // The generation of the search the rows were filtered by.
        int searchGeneration = -1;
        // The generation of the full list the rows were merged into a copy of; -1 while they
        // were merged into no copy (the first page, or a page appended in place).
        int fullGeneration = -1;

        /**
            Whether model still sorts and searches as the rows were merged, and still holds
            the lists they were merged into: with inPlace, the shown list is the whole list as
            that search shows it; merged into a copy, the full list has neither gained, lost
            nor moved a row since. GUI thread.
        */
        bool agreesWith(const PellorAudioDataTableModel& model, bool inPlace) const;
    };
    /** A worker that merges this page's rows again, without reading them again. GUI thread. */
    FetchSongsWorker* readAgainLater() const;
    /** proc of a page read out of order. */
    void readOutOfOrder(IDataProvider* source);

    /** A copy of the previous page's last song, taken on the GUI thread. */
    SongPtr m_startSong;
    SongPtr m_nextStartSong;
    PellorAudioDataTableModel* m_model;
    bool m_firstPage;
    // The first page's songsCount(), handed to the model inside its reset.
    int m_expectedCount = -1;
    // False until proc merged a page: a failed or stopped page installs nothing.
    bool m_merged = false;
    HashedMediaList m_mergedRows;
    HashedMediaList m_filteredRows;
    // Unsorted and unfiltered, a later page's rows go straight into the model's lists on the
    // GUI thread: copying the lists to append to them cost a copy of every row per page.
    bool m_appendInPlace = false;
    // The rows of the page's songs, made once; merged again when the lists changed meanwhile.
    QVector<HashedMediaList::Item> m_pageRows;
    SongsVector m_pageSongs;
    bool m_readDone = false;
    // merge matched every row against the search, not only the page's.
    bool m_refiltered = false;
    bool m_readFailed = false;
    qint64 m_startPosition = kBeforeAll;
    qint64 m_nextPosition = kBeforeAll;
    // What merge worked from (its sort pair set by enableSorting before the worker starts).
    Basis m_basis;
    QSharedPointer<SharedTextTables> m_texts;
    // The page's number in its fetch (the chunk's, out of order), and the songs it asks for.
    int m_page = 0;
    int m_pageSize = kFirstPageSize;
    // Rows read out of order: the fetch they are for, and the rows for the model.
    bool m_outOfOrder = false;
    int m_fetch = 0;
    QVector<HashedMediaList::Item> m_outOfOrderRows;
};

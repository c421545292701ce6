#pragma once
#include "browser/filelist/PellorBrowserColumns.h"
#include "browser/filelist/SongSearchMatcher.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "library/items/Folder.h"
#include "library/items/HashedMediaList.h"
#include "library/items/MediaItem.h"
#include "library/items/SharedTexts.h"
#include "library/items/Song.h"

#include <QAbstractTableModel>
#include <QFuture>
#include <QHash>
#include <QItemSelectionModel>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QRegExp>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <shared_mutex>

class DataProviderWorkerPool;
class DatabaseController;
class FetchSongsWorker;
class IDataProvider;
class QItemSelectionModel;
class QMimeData;
class QThreadPool;
class RemoveSongsWorker;
class SortJob;
class StateMap;

/** The row items of the file list as they travel in queued calls. */
using MediaItemsVector = QVector<QSharedPointer<MediaItem>>;

/**
    The table behind the browser's file list: the songs of the location chosen
    in the location tree, one row per song, sixteen columns of tags.

    It keeps two lists of rows that share their items: the full list (every song
    of the provider's current folder, sorted) and the shown list (the full list
    after the search filter), which is what the view sees. Background jobs fill,
    sort, filter and shrink the lists off the GUI thread; the lists themselves
    are replaced only on the GUI thread. The rows' songs and display values
    change on the GUI thread too (tags the spider read, edits, BPM messages),
    with the list mutex held alone; a job reads rows only with it held shared,
    a slice at a time (keyedRowsOf takes their sort texts, filteredRowsOf
    matches their songs where they are), and hands back the same rows in a new
    order or some of them. A job's rows are installed only while the lists and
    the search are still those it worked from (fullListGeneration,
    searchGeneration; FetchSongsWorker says what a page must agree with).

    keyedRowsOf(), listsCopy(), filteredRowsOf(), performFiltering(),
    isSongMatch(), currentSearch(), searchGeneration(), isFilterActive(),
    shownSearchGenerationShared() and the expected row count may be used on any
    thread; everything else on the GUI thread only. The property observer may
    be notified on any thread and re-posts what it hears to the GUI thread.
*/
class PellorAudioDataTableModel : public QAbstractTableModel, public Property::Observer
{
    Q_OBJECT

public:
    /** The MIME type of the browser's own drag payload: the dragged songs' full paths. */
    static const char* const kTextListMimeType;
    /** The MIME type of the dragged files' URLs. */
    static const char* const kUriListMimeType;

    /** The model over nothing yet; nameFilters are the audio file patterns ("*.mp3") drops are checked against. */
    PellorAudioDataTableModel(const QStringList& nameFilters, zem::refptr<StateMap> stateMap,
                              QObject* parent = nullptr);
    /** Deletes the worker pool (waiting for its jobs) and the provider. */
    ~PellorAudioDataTableModel() override;

    // --- The table -------------------------------------------------------------------------

    /** The expected row count while it is known and no filter is active, else the shown rows. */
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    /** The number of header titles. */
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    /** Display, edit and user roles give the cell text; the foreground role the invalid or played colour. */
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /** Stores an edit of a shown row into its song and reports itemEdited. */
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    /** The title, and the selected-header-text colour for the selected search columns. */
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    /** The browser's own payload type, then "text/uri-list". */
    QStringList mimeTypes() const override;
    /** The dragged rows' existing files, each once, as URLs and as full paths; null when none. */
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    /** Reorders a writable unsorted, unfiltered list, or adds dropped audio files to it. */
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    /** Rows are dragged as copies or moves. */
    Qt::DropActions supportedDragActions() const override;
    /** Inserts empty rows at a shown row, and at the matching place of the full list. */
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    /** Removes shown rows and the same items from the full list. */
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    /** Rows are selectable, editable and draggable; only the empty area takes drops, when reordering may. */
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /** A header click: stores the sort pair that applies and sorts. */
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    /** Role Qt::UserRole + 1 + column named after the column ("artist" ... "filename"). */
    QHash<int, QByteArray> roleNames() const override;

    /** Search terms, the search reset and the BPM messages of the engine. */
    void stateChanged(Property* property) override;

    // --- Rows and provider -----------------------------------------------------------------

    /** Stores the column titles; their count is the column count. */
    void setHeader(const QStringList& titles);
    /** The file-list view's selection model (not owned): its current row is kept across list swaps. */
    void setSelectionModel(QItemSelectionModel* selectionModel);
    QItemSelectionModel* selectionModel() const { return m_selectionModel; }

    /** The shown row's item; null outside the shown list. */
    MediaItem* item(const QModelIndex& index) const;
    /** The shown row's item of a full song path; null when not shown. */
    MediaItem* item(const QString& fullPath) const;
    /** Column 0 of the shown row of a full song path; invalid when not shown. */
    QModelIndex indexByPath(const QString& fullPath) const;

    /** Marks the shown row of a path (any root) as played. */
    void setPlayed(const QString& path);
    void setPlayed(const QSet<QString>& paths);

    /** Brings a path from outside (a deck's track, a spider's song) to the key form of the list's root. */
    void typeSubstitute(QString& path) const;

    /** The provider's current folder; null without provider. */
    FolderPtr currentFolder() const;
    /** Takes over provider (owned) and reads its current folder afresh; null or the same one is ignored. */
    void setDataProvider(IDataProvider* provider);
    /** The library that keeps a tempo announced for a file no shown row holds; none by default. */
    void setLibraryDatabase(DatabaseController* database) { m_libraryDatabase = database; }
    /** The provider (owned); null until the location tree hands one over. */
    IDataProvider* dataProvider() const { return m_dataProvider; }
    /** Stops the fetch and sort and empties both lists; the provider stays. */
    void clear();
    /** Gives the full list's song of oldPath the full path newPath; false when there is none. */
    bool replaceSong(const QString& oldPath, const QString& newPath);

    /** The colour of rows whose file could not be read; invalid for the default. */
    void setInvalidTextColor(const QVariant& color);
    /** The colour of rows loaded onto a deck; invalid for the default. */
    void setPlayedTextColor(const QVariant& color);
    /** The colour of the titles of the selected search columns; invalid for the default. */
    void setSelectedHeaderTextColor(const QVariant& color);

    // --- Search, filter and sort -----------------------------------------------------------

    /** The term's words as case-insensitive wildcard patterns "*word*"; empty for a blank term. */
    static QList<QRegExp> strToRe(const QString& term);
    /** Adds a column's search tag to the searched columns, or takes it out. */
    void checkColumnForSearching(int column, bool searched);
    /** The columns chosen explicitly (their headers are coloured); re-filters while searching. */
    void setSelectedColumns(const QSet<int>& columns);
    const QSet<int>& selectedColumns() const { return m_selectedColumns; }
    /** Whether the song passes the search and ignore patterns in the searched columns. Any thread. */
    bool isSongMatch(const SongPtr& song) const;
    /**
        The rows of input that pass the search, in order; a plain copy while no
        filter is active. It reads the snapshot's song copies only: any thread.
    */
    void performFiltering(const HashedMediaList::Snapshot& input, HashedMediaList::Snapshot& result) const;
    /**
        The rows of rows (a copy of one of the lists) that pass the search, in
        order, matched slice by slice under the list mutex; rows itself while no
        filter is active. Any thread.
    */
    HashedMediaList filteredRowsOf(const HashedMediaList& rows) const;
    /** True while the search term or the ignore term is not empty. Any thread. */
    bool isFilterActive() const { return m_filterActive.load(); }

    /**
        The search as one pass applies it, taken at once under the pattern mutex: whether a
        filter is on, its matcher, and the generation of the search state it was made of
        (every change of the terms or the searched columns makes a new one).
    */
    struct SearchPass
    {
        bool active = false;
        int generation = 0;
        SongSearchMatcher matcher;
        // The words of the terms and the searched columns it was made of.
        QStringList searchWords;
        QStringList ignoreWords;
        QStringList columns;
        /** Every song this pass lets through, other lets through too: other's words are all in this one's. */
        bool narrows(const SearchPass& other) const;
    };
    /** The present search; any thread. */
    SearchPass currentSearch() const;
    /** The generation of the present search; any thread. */
    int searchGeneration() const { return m_searchGeneration.load(); }
    /** filteredRowsOf with the given pass instead of the present search. */
    HashedMediaList filteredRowsOf(const HashedMediaList& rows, const SearchPass& pass) const;
    /** The sort pair that applies to the provider (crates and playlists keep their own). */
    void getSortParams(Qt::SortOrder& order, int& column) const;
    void setSortParams(Qt::SortOrder order, int column);
    /** Sorts the full list again with the pair that applies, off the GUI thread; not while fetching. */
    void sort();

    // --- Editing -------------------------------------------------------------------------

    /** Installs either or both lists (null leaves one as it is) in one reset and keeps the current row. */
    void setMediaList(const HashedMediaList* fullList, const HashedMediaList* shownList);
    /** Moves item directly after target in list (first without target); false when nothing moved. */
    bool reorderItem(HashedMediaList& list, MediaItem* target, MediaItem* item);
    /** reorderItem in the full list and then in the shown list; true only when both moved. */
    bool reorderItem(MediaItem* target, MediaItem* item);
    /**
        The full paths in a drag payload of the browser's own type, in order. Reads
        strings until the end of the bytes or the first damaged one.
    */
    static QStringList readTextList(const QByteArray& payload);

    // --- Background work -----------------------------------------------------------------

    /** Starts reading the provider's songs after start (null: afresh). */
    void fetchSongs(SongPtr start);
    /** Stops the running fetch and cancels the current sort job; the caller holds the list mutex. */
    void stopCurrentTask();

    /** The full list; GUI thread. */
    const HashedMediaList& fullList() const { return m_fullList; }
    /** The shown list; GUI thread. */
    const HashedMediaList& shownList() const { return m_shownList; }
    /**
        The keyed rows of rows (a copy of one of the lists) for sorting by
        column, taken slice by slice under the list mutex; any thread.
    */
    HashedMediaList::KeyedRows keyedRowsOf(const HashedMediaList& rows, int column) const;
    /**
        Copies of both lists, with the generation of the full list's rows (see
        fullListGeneration) and the search generation the shown list was filtered by, all
        taken together under the list mutex; any thread.
    */
    void listsCopy(HashedMediaList& fullList, HashedMediaList& shownList, int& fullGeneration,
                   int& shownSearchGeneration) const;
    /**
        Raised by every change of the full list's rows or of their order, so that a result
        worked out off the GUI thread from an older copy is known to be out of date. GUI thread.
    */
    int fullListGeneration() const { return m_fullGeneration; }
    /** The search generation the shown list now reflects. GUI thread. */
    int shownSearchGeneration() const { return m_shownGeneration; }
    /** shownSearchGeneration read under the list mutex; any thread. */
    int shownSearchGenerationShared() const
    {
        std::shared_lock<std::shared_mutex> lock(m_listMutex);
        return m_shownGeneration;
    }
    /** Records that the shown list now reflects the search of generation; re-filters when that is not the present one. */
    void setShownSearchGeneration(int generation);
    /**
        Installs a sorted page's lists as a change of layout: the rows the view
        has keep their places on screen, and selected rows follow their songs
        (a reset would scroll the view back to the top and drop the selection).
        Rows beyond those the view had are announced as inserted. GUI thread.
    */
    void installReordered(const HashedMediaList& fullList, const HashedMediaList& shownList);
    /**
        Replaces either or both lists (null leaves one as it is) under the list
        mutex, without telling the view: the caller wraps it in a reset or an
        insertion. GUI thread.
    */
    void assignLists(const HashedMediaList* fullList, const HashedMediaList* shownList);
    /**
        Appends rows to the full list and, when showAlso, to the shown list, in place under
        the list mutex, without telling the view (as assignLists). A shown list that is the
        full list stays one with it: neither is copied. GUI thread.
    */
    void appendToLists(const QVector<HashedMediaList::Item>& rows, bool showAlso);
    /** The number of rows the provider said it has; -1 when it cannot count. Any thread. */
    int expectedRowCount() const { return m_expectedRowCount.load(); }
    void setExpectedRowCount(int count) { m_expectedRowCount.store(count); }
    /** The busy counter "/Engine/Browser/Busy" the model's jobs count in. */
    const zem::refptr<Property>& busyProperty() const { return m_busyProperty; }

signals:
    /** A cell was edited by the user. */
    void itemEdited(MediaItem* item);
    /** A fetch brought songs: a page's while unsorted, all of them at the end once sorted. */
    void songsArrived(SongsVector songs);
    /** A new provider is about to be read. */
    void mediaListChanged();
    /**
        A filter job's rows, emitted from the job once their installation as the shown list
        is on its way to the GUI thread (installed before a queued listener hears this).
    */
    void songsFiltered(HashedMediaList newFilteredMediaList);

public slots:
    /** A song's tags as the spider read them (result 1: unreadable). */
    void songMetadataAnalyzed(SongPtr song, int result);
    /** A batch of songMetadataAnalyzed, results[n] belonging to songs[n]; the search runs once after it. */
    void songsMetadataAnalyzed(QVector<SongPtr> songs, QVector<int> results);
    /** The spider's queue ran dry: sorts again and clears the folder's invalid mark when it no longer applies. */
    void metadataReadingFinished();
    /** A side-file analysis reported its song. */
    void songTqdAnalyzed(SongPtr song);
    /** Deletes the selected songs from the provider off the GUI thread, then their rows. */
    void removeSelectedIndexes(QItemSelectionModel* selectionModel);
    /** Reads the provider's current folder afresh. */
    void updateDataProvider();
    /** Filters the full list off the GUI thread; retried a second later while a filter job runs. */
    void applyFilters();
    /** One cell for QML by key ("fileName", "filePath", "index", "title", "artist", "length", "genre", "bpm"). */
    QVariant getCellData(int rowIndex, QString columnKey);
    /**
        Installs rows as the shown list, whatever they were filtered from; the filter jobs
        install theirs through installPassResult, which checks that.
    */
    void setFilteredMediaList(HashedMediaList newFilteredMediaList);
    /** Ends the search (the properties keep their texts). */
    void resetSearch();
    /** Takes the search and ignore terms from their properties. */
    void searchTermsUpdated();
    /** Installs a sort job's lists when it is still the current one. */
    void sortedListsCame(SortJob* job);

private slots:
    /** A filter job has ended: applies the search once more when it changed meanwhile. */
    void filterJobEnded();
    /** Installs a filter job's rows unless the full list changed since the job copied it. */
    void installFilterResult(HashedMediaList rows, int fullGeneration, int searchGeneration);
    /** installFilterResult of the pass applyFilters took (m_runningPass): the shown list then narrows it further. */
    void installPassResult(HashedMediaList rows, int fullGeneration, int searchGeneration, int tagsVersion);
    /** Applies one BPM message ("<bpm>/<absolute path>") taken from the engine on any thread. */
    void applyChangedMetaDataFile(const QString& text);

private:
    friend class FetchSongsWorker;
    friend class RemoveSongsWorker;
    friend class SortJob;

    /**
        The filter job's body: filters rows (a copy of the full list of generation
        fullGeneration, or of the shown list a narrower key filters further) by a pass taken
        on the GUI thread and hands the result to installPassResult, then reports it through
        songsFiltered. Pool thread.
    */
    void doApplyPass(HashedMediaList rows, int fullGeneration, SearchPass pass, int tagsVersion);
    /** The rows changed or moved: a result worked out from an older copy of the full list is out of date. */
    void fullListChanged() { ++m_fullGeneration; }
    /** No filter is active and the shown list holds just the full list's rows, in its order. */
    bool showsFullList() const;
    /** Makes change to the full list alone, under the list mutex, and has the shown list share the result. */
    template <typename Change>
    void changeFullList(Change change);
    /**
        Takes one song's tags into its row, the song's path keyed under root (keyRoot());
        shownRow is then the row's place in the shown list, or -1. True when the search
        should run again for it.
    */
    bool takeSongMetadata(const SongPtr& song, int result, const QString& root, int& shownRow);
    /** Repaints one shown row. */
    void emitRowChanged(int row);
    /** Repaints shown rows (any order, repeats allowed), each run of neighbours in one change. */
    void emitRowsChanged(QVector<int> rows);
    /** The root the list keys its paths under (see typeSubstitute); empty while the list is empty. */
    QString keyRoot() const;
    /** Puts root in place of the path's own root; an empty root leaves the path as it is. */
    static void substituteRoot(QString& path, const QString& root);

    // Rows.
    HashedMediaList m_fullList;
    HashedMediaList m_shownList;
    std::atomic<int> m_expectedRowCount {0};
    // While a change of layout installs lists of another length, the view still counts the old rows.
    int m_rowCountCap = -1;
    IDataProvider* m_dataProvider = nullptr;
    /**
        Guards the current fetch worker and sort job, every replacement and
        cross-thread copy of the lists, and every write to a row's song or
        display values (the snapshots jobs take read them). Jobs that only
        read rows hold it shared, so several can read at once; everything else
        holds it alone. A standard mutex, which the thread sanitizer sees.
    */
    mutable std::shared_mutex m_listMutex;
    FetchSongsWorker* m_currentFetchWorker = nullptr;
    // The texts the rows of the present fetch share; each page's worker uses it in turn.
    QSharedPointer<SharedTextTables> m_sharedTexts;
    DataProviderWorkerPool* m_workerPool = nullptr;

    // Engine.
    zem::refptr<StateMap> m_stateMap;
    zem::refptr<Property> m_resetSearchProperty;
    zem::refptr<Property> m_searchTermProperty;
    zem::refptr<Property> m_ignoreTermProperty;
    zem::refptr<Property> m_busyProperty;
    zem::refptr<Property> m_changedMetaDataFileProperty;
    DatabaseController* m_libraryDatabase = nullptr;

    // Generations (see fullListGeneration and currentSearch); the first is written on the GUI
    // thread under the list mutex, the search's under the pattern mutex.
    int m_fullGeneration = 0;
    std::atomic<int> m_searchGeneration {0};
    int m_shownGeneration = 0;
    // What the shown list was filtered from: a key that only narrows the search filters the
    // shown rows instead of every row, while the rows and their tags are as they were then.
    struct ShownBasis
    {
        bool valid = false;
        int fullGeneration = -1;
        int tagsVersion = -1;
        SearchPass pass;
    } m_shownBasis;
    // The pass of the filter job running now (one runs at a time); GUI thread.
    SearchPass m_runningPass;
    // Raised by every change of a row's tags, which may let it through a search it failed.
    int m_tagsVersion = 0;

    // Search.
    std::atomic<bool> m_filterActive {false};
    QString m_searchTerm;
    QString m_ignoreTerm;
    QList<QRegExp> m_searchPatterns;
    QList<QRegExp> m_ignorePatterns;
    /** Guards the terms, the pattern lists and the search columns. */
    mutable std::mutex m_patternMutex;
    QStringList m_searchColumns;
    QSet<int> m_selectedColumns;
    QFuture<void> m_filterFuture;
    // Ends of filter jobs, published with release order: a future's wait synchronizes inside
    // Qt Core, where the thread sanitizer cannot see it.
    std::atomic<int> m_filterJobsEnded {0};
    QTimer m_filterRetryTimer;
    // The search changed while a filter job ran: it is applied again when that job ends.
    bool m_filterPending = false;

    // Sort.
    QThreadPool* m_sortPool = nullptr;
    // Ends of sort jobs, published with release order like the filter jobs': the pool's wait
    // synchronizes inside Qt Core, where the thread sanitizer cannot see it.
    std::atomic<int> m_sortJobsEnded {0};
    SortJob* m_currentSortJob = nullptr;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_sortColumn = -1;
    Qt::SortOrder m_playlistSortOrder = Qt::AscendingOrder;
    int m_playlistSortColumn = -1;

    // Looks.
    QVariant m_invalidTextColor;
    QVariant m_playedTextColor;
    QVariant m_selectedHeaderTextColor;
    QStringList m_headerTitles;

    QStringList m_nameFilters;
    /** Search tag to song field: the field names of types 0 to 14 and "path". */
    QHash<QString, Song::MetainfoType> m_metainfoTable;
    QPointer<QItemSelectionModel> m_selectionModel;

    // --- Fetch state: rows read out of order for the view ------------------------------------
    // (PellorAudioDataTableModelFetch.cpp; all of it on the GUI thread.)
public:
    /**
        The item of a row at or past the end of the shown list, for data():
        a copy read out of order because the view asked for the row before
        the pages ahead of it came; null while it has not been read, and the
        row's chunk is then asked for. Only an unsorted, unfiltered list of
        the library's database shows such rows.
    */
    const HashedMediaList::Item& unloadedRow(int row) const;
    /** The sizes of the first page and of every later one, for fetches started from now on. */
    void setFetchPageSizes(int first, int later);
    /** The page row falls in, and a page's first row, with the present page sizes. */
    int pageOfRow(int row) const;
    int firstRowOfPage(int page) const;
    /** The number of songs page asks for. */
    int sizeOfPage(int page) const;
    /** The rows read out of order at once: the first page's size. */
    int chunkSize() const { return sizeOfPage(0); }
    /** Shows the rows of chunk read out of order for fetch until that fetch has read their page. */
    void keepRowsReadAhead(int fetch, int chunk, const QVector<HashedMediaList::Item>& rows);
    /** Forgets the rows read out of order that lie before row: the fetch has read them itself. */
    void dropRowsReadAheadBefore(int row);
    /** The page the fetch reads next. */
    void setNextFetchPage(int page) { m_nextFetchPage = page; }
    /** Where in the folder the next page of a database folder starts (see FetchSongsWorker::setStartPosition). */
    void setNextFetchPosition(qint64 position) { m_nextFetchPosition = position; }
    /** Starts worker, a page read already, to merge it again: it becomes the current fetch worker. */
    void fetchAgain(FetchSongsWorker* worker);

private:
    /** Reads chunk out of order for fetch, when that fetch still runs. */
    void readChunkOutOfOrder(int fetch, int chunk);
    /** Forgets every row read out of order and every chunk asked for. */
    void dropRowsReadAhead();

    // 0: FetchSongsWorker's usual sizes.
    int m_firstPageSize = 0;
    int m_laterPageSize = 0;
    // Raised by every fresh fetch and every stop, so rows read for an older one are dropped.
    int m_fetchNumber = 0;
    int m_nextFetchPage = 0;
    qint64 m_nextFetchPosition = std::numeric_limits<qint64>::min();
    // Rows read ahead of the fetch, by chunk (row / chunkSize()), until the fetch reads them.
    QMap<int, QVector<HashedMediaList::Item>> m_rowsReadAhead;
    // Chunks asked for out of order by the present fetch; each is asked for once.
    mutable QSet<int> m_chunksAskedFor;
};

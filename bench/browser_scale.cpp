// The browser's file list over a library of 100,000 songs in "/Database/", each operation a DJ
// meets against the bare database work under it, in the same run:
// - opening the folder until every row is loaded, against the database's own query of all its
//   songs ("open_ratio") and against the same rows read through SQLite's own interface ("open /
//   bare SQLite", aim 3 or below); once more with the tag spider wired as the browser
//   controller wires it, the pages' songs handed to it through the controller's feed
//   (BrowserMetaInfoFeed);
// - scrolling to the last row right after opening: until that row shows ("last_row_ms", aim
//   100 or below);
// - sorting by artist, title and BPM, against the same ORDER BY in SQLite ("sort_ratio", aim 1
//   or below);
// - typing a search word key by key: each key's result ("key_ms", the slowest key, aim 50 or
//   below; "key_cpu_ms", the processor time of every thread in that key), against LIKE over the
//   searched columns;
// - the memory each loaded row costs ("bytes_per_row", aim 1024 or below);
// - the GUI thread's longest gap during each of them, seen by a 5 ms timer on it ("gap_ms",
//   aim 50 or below).
// The file list is shown in its real view (the browser's tree view and item delegate, on the
// offscreen screen), so the GUI thread's figures hold the view's own work. Sorting starts from
// the unsorted list in every iteration and is compared with SQLite's ORDER BY twice: read
// through Qt's driver into a song per row, and through SQLite's own interface. The memory per
// row is also taken on a library whose texts repeat as a real collection's do (5,000 artists,
// 10,000 albums). Every ratio is printed in wall time and in processor time (the whole
// process's).
// The library files are built once through the project's database code and kept in the build
// tree (bench/browser_scale_library, bench/browser_scale_diverse_library) for later runs.
#include "bench/support/FileListView.h"
#include "bench/support/GuiThreadWatch.h"
#include "bench/support/RatioReporter.h"
#include "browser/controller/BrowserMetaInfoFeed.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/filelist/PellorBrowserColumns.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/LibraryMetaTypes.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/providers/DBDataProvider.h"
#include "library/spider/DataSpider.h"
#include "library/spider/SpiderJob.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

using benchsupport::GapWatch;
using benchsupport::runUntil;

constexpr int kSongs = 100000;
constexpr int kFolders = 2000;

std::unique_ptr<DatabaseController> g_database;
QString g_libraryFolder;

/** The library's songs: one in seven by a DJ, one in five a mix, ten of every tempo text. */
SongPtr makeSong(int n)
{
    SongPtr song(
        new Song(QLatin1String(DB_DATA_PROVIDER_TYPE),
                 QStringLiteral("/music/Folder %1/Artist %2 - Track %3.mp3").arg(n % kFolders).arg(n % 997).arg(n)));
    song->setArtist(n % 7 == 0 ? QStringLiteral("DJ Number %1").arg(n % 997)
                               : QStringLiteral("Artist %1").arg(n % 997));
    song->setTitle(n % 5 == 0 ? QStringLiteral("Track %1 (Club Mix)").arg(n) : QStringLiteral("Track %1").arg(n));
    song->setAlbum(QStringLiteral("Album %1").arg(n % 4001));
    song->setGenre(n % 3 == 0 ? QStringLiteral("House") : QStringLiteral("Techno"));
    song->setYear(QString::number(1990 + n % 30));
    song->setTrack(QString::number(n % 20 + 1));
    song->setBpm(n % 11 == 0 ? QString() : QString::number(118 + (n * 7) % 40 + (n % 10) / 10.0, 'f', 1));
    song->setLength(QStringLiteral("%1:%2").arg(3 + n % 5).arg(n % 60, 2, 10, QLatin1Char('0')));
    song->setType(QStringLiteral("mp3"));
    song->setBitRate(QStringLiteral("320"));
    song->setKey(QStringLiteral("%1A").arg(n % 12 + 1));
    song->setLabel(QStringLiteral("Label %1").arg(n % 301));
    return song;
}

/**
    A library whose texts repeat as a real collection's: 5,000 artists of 20 songs each, 10,000
    albums of 10, 40 genres, 800 labels, every title its own.
*/
SongPtr makeDiverseSong(int n)
{
    const int artist = n % 5000;
    SongPtr song(new Song(QLatin1String(DB_DATA_PROVIDER_TYPE),
                          QStringLiteral("/music/Artist %1/Album %2/%3 - Song %4.mp3")
                              .arg(artist)
                              .arg(n % 10000)
                              .arg(n % 20 + 1)
                              .arg(n)));
    song->setArtist(QStringLiteral("Artist %1 %2").arg(artist).arg(QLatin1Char(char('A' + artist % 26))));
    song->setTitle(QStringLiteral("Song %1 %2").arg(n).arg(n % 3 == 0 ? QStringLiteral("(Extended Mix)") : QString()));
    song->setAlbum(QStringLiteral("Album %1 of %2").arg(n % 10000).arg(artist));
    song->setGenre(QStringLiteral("Genre %1").arg(n % 40));
    song->setYear(QString::number(1970 + n % 55));
    song->setTrack(QString::number(n % 20 + 1));
    song->setBpm(QString::number(90 + (n * 13) % 90 + (n % 10) / 10.0, 'f', 1));
    song->setLength(QStringLiteral("%1:%2").arg(2 + n % 9).arg((n * 7) % 60, 2, 10, QLatin1Char('0')));
    song->setType(n % 4 == 0 ? QStringLiteral("flac") : QStringLiteral("mp3"));
    song->setBitRate(n % 4 == 0 ? QStringLiteral("1411") : QStringLiteral("320"));
    song->setKey(QStringLiteral("%1%2").arg(n % 12 + 1).arg(n % 2 ? QLatin1Char('A') : QLatin1Char('B')));
    song->setLabel(QStringLiteral("Label %1").arg(n % 800));
    return song;
}

QString g_diverseFolder;

/** Opens the library in folder as g_database, made through the database code of makeOne's songs when new. */
bool openLibraryAt(const QString& folder, SongPtr (*makeOne)(int))
{
    const bool made = QFileInfo::exists(folder + QStringLiteral("/ready"));
    if (!made)
        QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // One connection at a time: the controller takes the default one.
    g_database.reset();
    g_database = std::make_unique<DatabaseController>();
    if (!g_database->setDatabasePath(folder))
        return false;
    if (made)
        return true;
    DBDataProvider provider(*g_database, nullptr);
    const FolderPtr root = provider.rootFolder();
    SongsVector songs;
    songs.reserve(kSongs);
    for (int n = 0; n < kSongs; ++n)
        songs.append(makeOne(n));
    const QSharedPointer<DatabaseEngine> engine = g_database->transaction();
    engine->insertSongs(songs);
    engine->insertRelations(root, songs);
    if (!engine->commit())
        return false;
    QFile ready(folder + QStringLiteral("/ready"));
    return ready.open(QIODevice::WriteOnly);
}

/** The library of the build tree, made through the database code on the first run. */
bool openLibrary()
{
    g_libraryFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/browser_scale_library");
    g_diverseFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/browser_scale_diverse_library");
    // The diverse one first, so the main library is the one left open.
    return openLibraryAt(g_diverseFolder, &makeDiverseSong) && openLibraryAt(g_libraryFolder, &makeSong);
}

zem::refptr<StateMap> makeStateMap()
{
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    for (const char* path : {"/Engine/Browser/SearchTerm", "/Engine/Browser/IgnoreTerm"})
        map->registerProperty(path, StringTranslator::createInitialState(std::string(), false), true);
    map->registerProperty("/Engine/Browser/Busy", IntegerTranslator::createInitialState(0, 0, 1 << 30), true);
    return map;
}

QStringList titles()
{
    QStringList list;
    for (const PellorBrowserColumn& column : kPellorBrowserColumns)
        list.append(QLatin1String(column.title));
    return list;
}

IDataProvider* rootProvider()
{
    auto* provider = new DBDataProvider(*g_database, nullptr);
    provider->cd(provider->rootFolder());
    return provider;
}

void wake()
{
    QAbstractEventDispatcher::instance()->interrupt();
}

/**
    Waits until the lists a finished iteration let go of are freed: the file list frees large
    lists on Qt's global pool, which would otherwise count in the next iteration's time.
*/
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
}

/** The processor time of every thread of the process, in milliseconds. */
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/** The heap in use, as the C library counts it. */
double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

/** The file list as the browser builds it, knowing when a fetch is over. */
struct FileList
{
    zem::refptr<StateMap> map = makeStateMap();
    PellorAudioDataTableModel model {QStringList {QStringLiteral("*.mp3")}, map};
    bool fetched = false;

    std::unique_ptr<benchsupport::FileListView> view;

    explicit FileList(bool withView = true)
    {
        model.setHeader(titles());
        if (withView)
            view = std::make_unique<benchsupport::FileListView>(&model);
        QObject::connect(&model, &PellorAudioDataTableModel::songsArrived, [this](const SongsVector& songs) {
            // The last page of an unsorted fetch brings nothing; a sorted one tells every song at its end.
            fetched = fetched || songs.isEmpty() || songs.size() >= kSongs;
            wake();
        });
    }
    bool open()
    {
        fetched = false;
        model.setDataProvider(rootProvider());
        return runUntil([&] { return fetched && model.fullList().size() == kSongs; });
    }
    void search(const QString& term)
    {
        dynamic_cast<StringTranslator*>(map->getProperty("/Engine/Browser/SearchTerm")->translator())->setString(term);
    }
};

void BM_BareQuery(benchmark::State& state)
{
    DBDataProvider provider(*g_database, nullptr);
    const FolderPtr root = provider.rootFolder();
    for (auto _ : state) {
        SongsVector songs;
        g_database->transaction()->songs(root, songs);
        if (songs.size() != kSongs)
            state.SkipWithError("the library is not whole");
        benchmark::DoNotOptimize(songs.data());
    }
}

/** The same rows through SQLite's own interface, every column read as text: the floor. */
void BM_BareSqlite(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(g_libraryFolder + QStringLiteral("/Pellor.db")).constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("the library did not open");
        return;
    }
    QString text = QStringLiteral("select Songs.idSong, Songs.timestamp, ");
    for (const QString& field : DatabaseEngine::metadataFields())
        text += QStringLiteral("Songs.") + field + QStringLiteral(", ");
    text += QStringLiteral("Songs.path, Relations.provider from Relations inner join Songs on Relations.idSong = "
                           "Songs.idSong where Relations.idFolder = 1 order by Relations.position");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, text.toUtf8().constData(), -1, &statement, nullptr);
    for (auto _ : state) {
        int rows = 0;
        size_t bytes = 0;
        sqlite3_reset(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
                bytes += size_t(sqlite3_column_bytes(statement, column));
            }
            ++rows;
        }
        benchmark::DoNotOptimize(bytes);
        if (rows != kSongs)
            state.SkipWithError("the library is not whole");
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

void openAllRows(benchmark::State& state, bool withSpider)
{
    double gapMs = 0;
    double busyMs = 0;
    double bytesPerRow = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<FileList>();
        std::unique_ptr<DataSpider> spider;
        std::unique_ptr<BrowserMetaInfoFeed> feed;
        if (withSpider) {
            // As the browser controller wires the tag spider to the file list: each page's songs
            // go to the spider through the controller's feed, a slice per turn of the event loop,
            // and its reports come back in batches.
            spider = std::make_unique<DataSpider>(list->map.get(), QStringList {QStringLiteral("*.mp3")}, *g_database);
            feed = std::make_unique<BrowserMetaInfoFeed>(spider.get());
            PellorAudioDataTableModel* model = &list->model;
            BrowserMetaInfoFeed* toSpider = feed.get();
            DataSpider* reader = spider.get();
            QObject::connect(model, &PellorAudioDataTableModel::songsArrived, toSpider,
                             [model, toSpider](const SongsVector& songs) {
                                 if (songs.isEmpty())
                                     return;
                                 model->setPlayed(QSet<QString>());
                                 toSpider->add(songs);
                             });
            QObject::connect(model, &PellorAudioDataTableModel::mediaListChanged, toSpider, [toSpider, reader] {
                toSpider->clear();
                reader->cancelJobs(SpiderJob::TaskReadMetaInfo, false);
            });
            QObject::connect(reader, &DataSpider::arrivedSongs, model,
                             &PellorAudioDataTableModel::songsMetadataAnalyzed);
            QObject::connect(reader, &DataSpider::finishedQueue, model,
                             &PellorAudioDataTableModel::metadataReadingFinished);
            spider->startThread(5);
        }
        const double heapBefore = heapBytes();
        GapWatch gaps;
        state.ResumeTiming();
        if (!list->open()) {
            state.SkipWithError("the list was not read");
            break;
        }
        state.PauseTiming();
        bytesPerRow = (heapBytes() - heapBefore) / kSongs;
        gapMs = std::max(gapMs, gaps.longestMs());
        busyMs = std::max(busyMs, gaps.busyMs());
        feed.reset();
        spider.reset();
        list.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["gap_ms"] = gapMs;
    state.counters["busy_ms"] = busyMs;
    if (!withSpider)
        state.counters["bytes_per_row"] = bytesPerRow;
}

void BM_OpenAllRows(benchmark::State& state)
{
    openAllRows(state, false);
}

void BM_OpenAllRowsWithSpider(benchmark::State& state)
{
    openAllRows(state, true);
}

void BM_LastRowAfterOpening(benchmark::State& state)
{
    double gapMs = 0;
    double busyMs = 0;
    double lastMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<FileList>();
        GapWatch gaps;
        QElapsedTimer clock;
        state.ResumeTiming();
        clock.start();
        list->model.setDataProvider(rootProvider());
        // The view scrolled to the end asks for the last row's cells until they show.
        QTimer poll;
        poll.setInterval(1);
        bool shown = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const int rows = list->model.rowCount();
            shown = rows == kSongs && list->model.data(list->model.index(rows - 1, 1)).isValid();
        });
        poll.start();
        if (!runUntil([&] { return shown; })) {
            state.SkipWithError("the last row never showed");
            break;
        }
        state.PauseTiming();
        lastMs = std::max(lastMs, clock.nsecsElapsed() / 1e6);
        runUntil([&] { return list->fetched; });
        gapMs = std::max(gapMs, gaps.longestMs());
        busyMs = std::max(busyMs, gaps.busyMs());
        list.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["last_row_ms"] = lastMs;
    state.counters["gap_ms"] = gapMs;
    state.counters["busy_ms"] = busyMs;
}

const char* const kSortFields[] = {"artist", "title", "bpm"};
const int kSortColumns[] = {MediaItem::ArtistColumn, MediaItem::TitleColumn, MediaItem::BpmColumn};

void BM_Sort(benchmark::State& state)
{
    const int column = kSortColumns[state.range(0)];
    FileList list;
    if (!list.open()) {
        state.SkipWithError("the list was not read");
        return;
    }
    // The folder in its stored order: every iteration sorts it from there.
    const HashedMediaList unsorted = list.model.fullList();
    double gapMs = 0;
    double busyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.model.sort(-1, Qt::AscendingOrder);
        list.model.setMediaList(&unsorted, &unsorted);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        bool sorted = false;
        const auto reset = QObject::connect(&list.model, &QAbstractItemModel::modelReset, [&] {
            sorted = true;
            wake();
        });
        const auto layout = QObject::connect(&list.model, &QAbstractItemModel::layoutChanged, [&] {
            sorted = true;
            wake();
        });
        GapWatch gaps;
        list.model.sort(column, Qt::AscendingOrder);
        const bool done = runUntil([&] { return sorted; });
        // The view lays the rows out and paints them after the change: part of what the DJ waits for.
        QCoreApplication::processEvents();
        QObject::disconnect(reset);
        QObject::disconnect(layout);
        if (!done) {
            state.SkipWithError("the list was not sorted");
            break;
        }
        gapMs = std::max(gapMs, gaps.longestMs());
        busyMs = std::max(busyMs, gaps.busyMs());
    }
    state.counters["gap_ms"] = gapMs;
    state.counters["busy_ms"] = busyMs;
}

/** The same order in SQLite: the folder's songs by a column, every column read. */
void BM_OrderBy(benchmark::State& state)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("orderby"));
    db.setDatabaseName(g_libraryFolder + QStringLiteral("/Pellor.db"));
    if (!db.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    {
        QSqlQuery query(db);
        QString text = QStringLiteral("select Songs.idSong, Songs.timestamp, ");
        for (const QString& field : DatabaseEngine::metadataFields())
            text += QStringLiteral("Songs.") + field + QStringLiteral(", ");
        text += QStringLiteral("Songs.path from Relations inner join Songs on Relations.idSong = Songs.idSong "
                               "where Relations.idFolder = 1 order by Songs.%1")
                    .arg(QLatin1String(kSortFields[state.range(0)]));
        for (auto _ : state) {
            query.setForwardOnly(true);
            if (!query.exec(text)) {
                state.SkipWithError("the query failed");
                break;
            }
            int rows = 0;
            while (query.next()) {
                SongPtr song(new Song(QLatin1String(DB_DATA_PROVIDER_TYPE), query.value(17).toString()));
                for (int field = 0; field < Song::MetainfoCount; ++field)
                    song->set(field, query.value(2 + field).toString());
                benchmark::DoNotOptimize(song.data());
                ++rows;
            }
            if (rows != kSongs)
                state.SkipWithError("the library is not whole");
        }
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("orderby"));
}

/** The same order through SQLite's own interface: the folder's songs by a column, every cell read as text. */
void BM_OrderByBare(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(g_libraryFolder + QStringLiteral("/Pellor.db")).constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("the library did not open");
        return;
    }
    QString text = QStringLiteral("select Songs.idSong, Songs.timestamp, ");
    for (const QString& field : DatabaseEngine::metadataFields())
        text += QStringLiteral("Songs.") + field + QStringLiteral(", ");
    text += QStringLiteral("Songs.path from Relations inner join Songs on Relations.idSong = Songs.idSong "
                           "where Relations.idFolder = 1 order by Songs.%1")
                .arg(QLatin1String(kSortFields[state.range(0)]));
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, text.toUtf8().constData(), -1, &statement, nullptr);
    for (auto _ : state) {
        int rows = 0;
        size_t bytes = 0;
        sqlite3_reset(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
                bytes += size_t(sqlite3_column_bytes(statement, column));
            }
            ++rows;
        }
        benchmark::DoNotOptimize(bytes);
        if (rows != kSongs)
            state.SkipWithError("the library is not whole");
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

/** Opening the library whose texts repeat as a real collection's, for the memory each row costs there. */
void BM_OpenAllRowsDiverse(benchmark::State& state)
{
    if (!openLibraryAt(g_diverseFolder, &makeDiverseSong)) {
        state.SkipWithError("the library did not open");
        return;
    }
    double bytesPerRow = 0;
    double gapMs = 0;
    double busyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<FileList>();
        const double heapBefore = heapBytes();
        GapWatch gaps;
        state.ResumeTiming();
        if (!list->open()) {
            state.SkipWithError("the list was not read");
            break;
        }
        state.PauseTiming();
        bytesPerRow = (heapBytes() - heapBefore) / kSongs;
        gapMs = std::max(gapMs, gaps.longestMs());
        busyMs = std::max(busyMs, gaps.busyMs());
        list.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["bytes_per_row"] = bytesPerRow;
    state.counters["gap_ms"] = gapMs;
    state.counters["busy_ms"] = busyMs;
    openLibraryAt(g_libraryFolder, &makeSong);
}

const QString kTyped = QStringLiteral("dj mix");

/** Typing "dj mix" into the search field over every column, key by key. */
void BM_SearchKeys(benchmark::State& state)
{
    FileList list;
    QSet<int> all;
    for (int column = 0; column < kPellorBrowserColumnCount; ++column) {
        list.model.checkColumnForSearching(column, true);
        all.insert(column);
    }
    list.model.setSelectedColumns(all);
    if (!list.open()) {
        state.SkipWithError("the list was not read");
        return;
    }
    double gapMs = 0;
    double busyMs = 0;
    double slowestKeyMs = 0;
    double slowestKeyCpuMs = 0;
    double slowestPassMs = 0;
    for (auto _ : state) {
        GapWatch gaps;
        for (int typed = 1; typed <= kTyped.size(); ++typed) {
            const QString term = kTyped.left(typed);
            if (term.endsWith(QLatin1Char(' ')))
                continue; // the same words as the key before
            bool shown = false;
            const auto installed = QObject::connect(&list.model, &QAbstractItemModel::modelReset, [&] {
                shown = true;
                wake();
            });
            QElapsedTimer clock;
            clock.start();
            const double cpuBefore = processCpuMs();
            list.search(term);
            const bool done = runUntil([&] { return shown; });
            QObject::disconnect(installed);
            if (!done) {
                state.SkipWithError("the search did not show");
                return;
            }
            const double keyMs = clock.nsecsElapsed() / 1e6;
            slowestKeyMs = std::max(slowestKeyMs, keyMs);
            slowestKeyCpuMs = std::max(slowestKeyCpuMs, processCpuMs() - cpuBefore);
        }
        gapMs = std::max(gapMs, gaps.longestMs());
        busyMs = std::max(busyMs, gaps.busyMs());
        state.PauseTiming();
        // The filter pass of the whole word alone, for the part of a key's time it takes.
        QElapsedTimer pass;
        pass.start();
        benchmark::DoNotOptimize(list.model.filteredRowsOf(list.model.fullList()).size());
        slowestPassMs = std::max(slowestPassMs, pass.nsecsElapsed() / 1e6);
        bool cleared = false;
        const auto installed = QObject::connect(&list.model, &QAbstractItemModel::modelReset, [&] {
            cleared = true;
            wake();
        });
        list.search(QString());
        runUntil([&] { return cleared && list.model.shownList().size() == kSongs; });
        QObject::disconnect(installed);
        state.ResumeTiming();
    }
    state.counters["key_ms"] = slowestKeyMs;
    state.counters["key_cpu_ms"] = slowestKeyCpuMs;
    state.counters["pass_ms"] = slowestPassMs;
    state.counters["gap_ms"] = gapMs;
    state.counters["busy_ms"] = busyMs;
}

/** The peer of the search: LIKE over the searched columns, key by key. */
void BM_SearchKeysLike(benchmark::State& state)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("like"));
    db.setDatabaseName(g_libraryFolder + QStringLiteral("/Pellor.db"));
    if (!db.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    {
        QSqlQuery query(db);
        for (auto _ : state) {
            for (int typed = 1; typed <= kTyped.size(); ++typed) {
                const QString term = kTyped.left(typed);
                if (term.endsWith(QLatin1Char(' ')))
                    continue;
                QString where;
                for (const QString& word : term.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    QStringList any;
                    for (const QString& field : DatabaseEngine::metadataFields())
                        any.append(QStringLiteral("Songs.%1 like '%%2%'").arg(field, word));
                    any.append(QStringLiteral("Songs.path like '%%1%'").arg(word));
                    where += (where.isEmpty() ? QString() : QStringLiteral(" and ")) + QLatin1Char('(')
                        + any.join(QStringLiteral(" or ")) + QLatin1Char(')');
                }
                query.setForwardOnly(true);
                query.exec(QStringLiteral("select Songs.idSong from Relations inner join Songs on Relations.idSong = "
                                          "Songs.idSong where Relations.idFolder = 1 and ")
                           + where);
                int found = 0;
                while (query.next())
                    ++found;
                benchmark::DoNotOptimize(found);
            }
        }
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("like"));
}

BENCHMARK(BM_BareSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_BareQuery)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenAllRows)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenAllRowsDiverse)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenAllRowsWithSpider)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
BENCHMARK(BM_LastRowAfterOpening)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_OrderBy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_OrderByBare)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_Sort)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(4)->MeasureProcessCPUTime();
BENCHMARK(BM_SearchKeysLike)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_SearchKeys)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("zorvane.*.debug=false\nzorvane.library.warning=false\nzorvane.library.critical=false"));
    registerLibraryMetaTypes();
    registerSpiderJobTypes();
    if (!openLibrary()) {
        std::fprintf(stderr, "The benchmark library could not be made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter({
        {"BM_OpenAllRows/iterations:3", "BM_BareQuery/iterations:3", "open_ratio (aim <= 3)"},
        {"BM_OpenAllRows/iterations:3", "BM_BareSqlite/iterations:3", "open / bare SQLite (aim <= 3)"},
        {"BM_BareQuery/iterations:3", "BM_BareSqlite/iterations:3", "the database's own query / bare SQLite"},
        {"BM_OpenAllRowsWithSpider/iterations:2", "BM_BareQuery/iterations:3", "open_with_spider_ratio (aim <= 3)"},
        {"BM_Sort/0/iterations:4", "BM_OrderBy/0/iterations:3", "sort_ratio artist (aim <= 1)"},
        {"BM_Sort/1/iterations:4", "BM_OrderBy/1/iterations:3", "sort_ratio title (aim <= 1)"},
        {"BM_Sort/2/iterations:4", "BM_OrderBy/2/iterations:3", "sort_ratio bpm (aim <= 1)"},
        {"BM_Sort/0/iterations:4", "BM_OrderByBare/0/iterations:3", "sort / SQLite's own ORDER BY, artist"},
        {"BM_Sort/1/iterations:4", "BM_OrderByBare/1/iterations:3", "sort / SQLite's own ORDER BY, title"},
        {"BM_Sort/2/iterations:4", "BM_OrderByBare/2/iterations:3", "sort / SQLite's own ORDER BY, bpm"},
        {"BM_SearchKeys/iterations:3", "BM_SearchKeysLike/iterations:3", "search_ratio, all keys (goal: key_ms <= 50)"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_database.reset();
    return 0;
}

// The library's database at a DJ's scale: a 100,000-song library in 2,000 folders of
// "/Database/", one more child of the root that holds all 100,000 songs, a 100,000-song
// crate and a crate with 10,000 sub-crates, all built through the library's own database
// code. The library is built once and kept in the build tree (bench/library_scale_cache);
// every run works on copies of it, so a library laid down by an older build is opened
// the way a user's existing file is.
//
// Each benchmark runs beside its peer in the same process run and the ratios are printed
// at the end, in wall time and in processor time (every thread of the process: the spider
// runs nice, so a busy machine holds back its wall time, not its work):
// - listing the sub-crates of the big parent against the same listing by bare SQLite
//   (goal: 20 ms or less);
// - a spider adding 10,000 tagged files to the full library against the same add to an
//   empty library and against a plain TagLib + one prepared insert per file loop (goal:
//   1.5 or less each, in processor time): one run of each in turn, repeated until the quickest
//   run of each side holds still (within 2 % over the last two rounds, 3 to 12 rounds), the
//   ratios of the quickest runs and the number of rounds printed;
// - removing 1,000 songs from the 100,000-song child folder against bare SQLite deleting
//   the same rows (goal: one second or less);
// - removing 1,000 songs standing in "/Database/" itself (out of the root and every folder
//   below it) with the root's 2,000 folders and with 10,000, against bare SQLite deleting the
//   same relation rows and against the statement that probed every (song, folder) pair; the
//   same removal sweeping the library's unplaced songs at once, and that sweep on its own, as
//   it now runs after the removal where nobody waits for it;
// - moving one song in the 100,000-song crate, next to its neighbour and from the end to
//   the top, against one bare single-row update ("rows_written": how many rows of the
//   folder a move wrote on average, "rows_written_first": by the first move; goal: a few).
//   The crate as the library appends it now, and once more numbered 1, 2, 3... as older
//   libraries laid folders down, whose first long move renumbers the folder once.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "bench/support/PlainTagAdd.h"
#include "bench/support/QuickestRuns.h"
#include "bench/support/SpiderAdd.h"
#include "bench/support/RatioReporter.h"
#include "bench/support/ScaleLibrary.h"
#include "foundation/base/PellorSingleton.h"
#include "library/LibraryMetaTypes.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/providers/DBDataProvider.h"
#include "library/spider/DataSpider.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fileref.h>
#include <sqlite3.h>
#include <tag.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <cstdlib>
#include <memory>

namespace {

using namespace benchsupport::scale;

constexpr int kRemoved = 1000;
// Bump when the fixture's content changes, so an old cache is rebuilt (v2: appends leave gaps).
const char* const kCacheVersion = "v2";

std::unique_ptr<QTemporaryDir> g_work;

QString cachePath(const QString& name = QString())
{
    const QString dir =
        QCoreApplication::applicationDirPath() + QStringLiteral("/library_scale_cache/") + QLatin1String(kCacheVersion);
    return name.isEmpty() ? dir : QDir(dir).filePath(name);
}

QString workPath(const QString& name)
{
    return QDir(g_work->path()).filePath(name);
}

QString treePath()
{
    return cachePath(QStringLiteral("tree"));
}

bool prepareCache()
{
    return benchsupport::scale::prepareCache(cachePath());
}

/** A fresh copy of the cached library in a new folder of the work folder; empty on failure. */
QString copyLibrary()
{
    return benchsupport::scale::copyLibrary(cachePath(), g_work->path());
}

/** The first int of a bare query on the library file of folder; -1 when it fails. */
sqlite3* openBare(const QString& folder)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(QDir(folder).filePath(QStringLiteral("Pellor.db"))).constData(), &db)
        != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

int bareInt(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// Listing a parent with 10,000 sub-folders.

QString g_readCopy;

void BM_ListSubFolders(benchmark::State& state)
{
    DatabaseController database;
    if (!database.setDatabasePath(g_readCopy)) {
        state.SkipWithError("the library does not open");
        return;
    }
    const int parent = database.transaction()->getFolderId(kParentCrate);
    int listed = 0;
    int withChildren = 0;
    for (auto _ : state) {
        QVector<FolderPtr> out;
        database.transaction()->folders(parent, out);
        listed = out.size();
        withChildren = int(std::count_if(out.begin(), out.end(), [](const FolderPtr& f) { return f->hasChildren(); }));
    }
    if (listed != kSubFolders || withChildren != kSubFolders / 10)
        state.SkipWithError("the listing is not the fixture's");
}

void BM_ListSubFoldersBare(benchmark::State& state)
{
    sqlite3* db = openBare(g_readCopy);
    const QByteArray parentPath = kParentCrate.toUtf8();
    sqlite3_stmt* lookup = nullptr;
    sqlite3_prepare_v2(db, "select idFolder from Folders where path = ?", -1, &lookup, nullptr);
    sqlite3_bind_text(lookup, 1, parentPath.constData(), parentPath.size(), SQLITE_TRANSIENT);
    const int parent = sqlite3_step(lookup) == SQLITE_ROW ? sqlite3_column_int(lookup, 0) : -1;
    sqlite3_finalize(lookup);
    // The rows alone, by an index of their own: what the listing costs at the least.
    sqlite3_exec(db, "create temp table Listed as select idFolder, path, idParent from Folders", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "create index temp.ListedParent on Listed (idParent, path)", nullptr, nullptr, nullptr);
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "select idFolder, path, idParent from temp.Listed where idParent = ? order by path", -1,
                       &list, nullptr);
    int listed = 0;
    for (auto _ : state) {
        listed = 0;
        sqlite3_bind_int(list, 1, parent);
        while (sqlite3_step(list) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(list, 1));
            ++listed;
        }
        sqlite3_reset(list);
    }
    sqlite3_finalize(list);
    sqlite3_close(db);
    if (listed != kSubFolders)
        state.SkipWithError("the bare listing is not the fixture's");
}

// Adding 10,000 files: into the full library, into an empty one and by the plain loop, one run
// of each in turn, repeated until the quickest run of each side holds still.

bool spiderAdd(const QString& databaseFolder, int expected)
{
    return benchsupport::spiderAdd(databaseFolder, treePath(), expected);
}

/** A spider's add into a copy of the full library or into an empty one, its time in run. */
bool timeAddInto(bool full, benchsupport::RunTime& run)
{
    QString folder;
    if (full) {
        folder = copyLibrary();
    } else {
        folder = workPath(QStringLiteral("empty%1").arg(std::rand()));
        QDir().mkpath(folder);
    }
    const benchsupport::RunClock clock;
    const bool added = spiderAdd(folder, (full ? kSongs : 0) + kAddFolders * kAddFilesPerFolder);
    run = clock.stop();
    QDir(folder).removeRecursively();
    return added;
}

bool timePlainLoop(benchsupport::RunTime& run)
{
    const QString folder = workPath(QStringLiteral("plain%1").arg(std::rand()));
    QDir().mkpath(folder);
    const benchsupport::RunClock clock;
    const int stored = benchsupport::plainTagAdd(QDir(folder).filePath(QStringLiteral("plain.db")), treePath());
    run = clock.stop();
    QDir(folder).removeRecursively();
    return stored == kAddFolders * kAddFilesPerFolder;
}

/** The quickest runs of the adds and of the plain loop, for the ratios printed at the end. */
struct AddRuns
{
    benchsupport::QuickestRuns full;
    benchsupport::QuickestRuns empty;
    benchsupport::QuickestRuns plain;
    int rounds = 0;
} g_add;

void BM_AddAgainstPlainLoop(benchmark::State& state)
{
    for (auto _ : state) {
        g_add = AddRuns();
        const int rounds = benchsupport::runUntilSettled({&g_add.full, &g_add.empty, &g_add.plain}, [] {
            benchsupport::RunTime run;
            if (!timePlainLoop(run))
                return false;
            g_add.plain.add(run);
            if (!timeAddInto(true, run))
                return false;
            g_add.full.add(run);
            if (!timeAddInto(false, run))
                return false;
            g_add.empty.add(run);
            return true;
        });
        if (rounds < 0) {
            state.SkipWithError("an add did not store every song");
            g_add.rounds = 0;
            break;
        }
        g_add.rounds = rounds;
        state.SetIterationTime(g_add.full.wallMs() / 1000.0);
    }
    state.counters["rounds"] = g_add.rounds;
    state.counters["full_ms"] = g_add.full.wallMs();
    state.counters["full_cpu_ms"] = g_add.full.cpuMs();
    state.counters["empty_ms"] = g_add.empty.wallMs();
    state.counters["empty_cpu_ms"] = g_add.empty.cpuMs();
    state.counters["plain_ms"] = g_add.plain.wallMs();
    state.counters["plain_cpu_ms"] = g_add.plain.cpuMs();
}

/** The adds' ratios, each side's quickest run against the other's. */
void printAddRatios()
{
    if (g_add.rounds <= 0 || g_add.empty.wallMs() <= 0 || g_add.plain.wallMs() <= 0)
        return;
    const auto line = [](const char* label, const benchsupport::QuickestRuns& ours,
                         const benchsupport::QuickestRuns& peer) {
        std::printf("%s: %.3f (processor time %.3f), quickest of %d rounds\n", label, ours.wallMs() / peer.wallMs(),
                    ours.cpuMs() / peer.cpuMs(), g_add.rounds);
    };
    line("add 10,000 into 100,000 / into empty (goal <= 1.5)", g_add.full, g_add.empty);
    line("add 10,000 into 100,000 / plain loop (goal <= 1.5)", g_add.full, g_add.plain);
}

// Removing 1,000 songs from the 100,000-song child folder.

void BM_RemoveFromBigFolder(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = copyLibrary();
        bool removed = false;
        int left = -1;
        {
            DatabaseController database;
            database.setDatabasePath(folder);
            DBDataProvider provider(database);
            const FolderPtr all = provider.folder(kAllFolder);
            QVector<SongPtr> songs;
            provider.cd(all);
            provider.songs(songs, SongPtr(), kRemoved);
            state.ResumeTiming();
            removed = songs.size() == kRemoved && provider.removeSongs(songs);
            state.PauseTiming();
            left = provider.songsCount();
        }
        QDir(folder).removeRecursively();
        state.ResumeTiming();
        if (!removed || left != kSongs - kRemoved) {
            state.SkipWithError("the songs were not removed");
            break;
        }
    }
}

void BM_RemoveFromBigFolderBare(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = copyLibrary();
        sqlite3* db = openBare(folder);
        const QByteArray path = kAllFolder.toUtf8();
        sqlite3_stmt* lookup = nullptr;
        sqlite3_prepare_v2(db, "select idFolder from Folders where path = ?", -1, &lookup, nullptr);
        sqlite3_bind_text(lookup, 1, path.constData(), path.size(), SQLITE_TRANSIENT);
        const int idFolder = sqlite3_step(lookup) == SQLITE_ROW ? sqlite3_column_int(lookup, 0) : -1;
        sqlite3_finalize(lookup);
        std::vector<int> ids;
        sqlite3_stmt* first = nullptr;
        sqlite3_prepare_v2(db, "select idSong from Relations where idFolder = ? order by position limit ?", -1, &first,
                           nullptr);
        sqlite3_bind_int(first, 1, idFolder);
        sqlite3_bind_int(first, 2, kRemoved);
        while (sqlite3_step(first) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int(first, 0));
        sqlite3_finalize(first);
        state.ResumeTiming();
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt* remove = nullptr;
        sqlite3_prepare_v2(db, "delete from Relations where idFolder = ? and idSong = ?", -1, &remove, nullptr);
        for (int id : ids) {
            sqlite3_bind_int(remove, 1, idFolder);
            sqlite3_bind_int(remove, 2, id);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        sqlite3_finalize(remove);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
}

// Removing 1,000 songs standing in "/Database/" itself: out of the root and every folder below
// it, from the library with its 2,000 folders and from one with 10,000.

QString g_manyFoldersCopy;

/** A copy of the library with 8,000 more (empty) folders below the root, 10,002 in all; empty on failure. */
QString libraryWithManyFolders()
{
    const QString folder = copyLibrary();
    sqlite3* db = openBare(folder);
    if (db == nullptr)
        return QString();
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into Folders (path, idParent) values (?, (select idFolder from Folders where path = "
                       "'/Database/'))",
                       -1, &insert, nullptr);
    for (int n = 0; n < 8000; ++n) {
        const std::string path = "/Database//more/" + std::to_string(n);
        sqlite3_bind_text(insert, 1, path.c_str(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool done = sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done ? folder : QString();
}

/** A fresh copy of the library file in from; empty on failure. */
QString copyOf(const QString& from)
{
    static int copies = 0;
    const QString folder = workPath(QStringLiteral("copy%1").arg(++copies));
    const QString copy = QDir(folder).filePath(QStringLiteral("Pellor.db"));
    if (!QDir().mkpath(folder) || !QFile::copy(QDir(from).filePath(QStringLiteral("Pellor.db")), copy)
        || !benchsupport::scale::writtenOut(copy))
        return QString();
    return folder;
}

/**
    Removing the first 1,000 songs of the root, standing in the root, as the browser removes them
    (the sweep of the rest of the library left due) or sweeping at once, as before.
*/
void removeFromRoot(benchmark::State& state, const QString& library, bool sweepAtOnce)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = copyOf(library);
        bool removed = false;
        int left = -1;
        {
            DatabaseController database;
            database.setDatabasePath(folder);
            database.setCleanUpDeferred(!sweepAtOnce);
            DBDataProvider provider(database);
            provider.cd(provider.rootFolder());
            QVector<SongPtr> songs;
            provider.songs(songs, SongPtr(), kRemoved);
            state.ResumeTiming();
            removed = songs.size() == kRemoved && provider.removeSongs(songs);
            state.PauseTiming();
            left = provider.songsCount();
        }
        QDir(folder).removeRecursively();
        state.ResumeTiming();
        if (!removed || left != kSongs - kRemoved) {
            state.SkipWithError("the songs were not removed");
            break;
        }
    }
}

void BM_RemoveFromRoot(benchmark::State& state)
{
    removeFromRoot(state, g_readCopy, false);
}

void BM_RemoveFromRoot10000Folders(benchmark::State& state)
{
    removeFromRoot(state, g_manyFoldersCopy, false);
}

void BM_RemoveFromRootSweepingAtOnce(benchmark::State& state)
{
    removeFromRoot(state, g_readCopy, true);
}

/** The same removal by the statement that probed every (song, child folder) pair, as it was. */
void removeFromRootByFolderProbes(benchmark::State& state, const QString& library)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = copyOf(library);
        sqlite3* db = openBare(folder);
        sqlite3_exec(db,
                     "create temp table Removed(data int); insert into Removed select idSong from Relations where "
                     "idFolder = (select idFolder from Folders where path = '/Database/') order by position limit 1000",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db,
                     "begin; delete from Relations where idSong in (select * from Removed) and idFolder in (select "
                     "idFolder from Folders where idParent = (select idFolder from Folders where path = '/Database/') "
                     "or path = '/Database/'); commit",
                     nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
}

void BM_RemoveFromRootOldStatement(benchmark::State& state)
{
    removeFromRootByFolderProbes(state, g_readCopy);
}

void BM_RemoveFromRootOldStatement10000Folders(benchmark::State& state)
{
    removeFromRootByFolderProbes(state, g_manyFoldersCopy);
}

/** Bare SQLite deleting the same relation rows, found beforehand: the floor. */
void BM_RemoveFromRootBare(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = copyOf(g_readCopy);
        sqlite3* db = openBare(folder);
        std::vector<sqlite3_int64> rows;
        sqlite3_stmt* find = nullptr;
        sqlite3_prepare_v2(db,
                           "select R.rowid from (select idSong from Relations where idFolder = (select idFolder from "
                           "Folders where path = '/Database/') order by position limit 1000) S join Relations R on "
                           "R.idSong = S.idSong",
                           -1, &find, nullptr);
        while (sqlite3_step(find) == SQLITE_ROW)
            rows.push_back(sqlite3_column_int64(find, 0));
        sqlite3_finalize(find);
        state.ResumeTiming();
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt* remove = nullptr;
        sqlite3_prepare_v2(db, "delete from Relations where rowid = ?", -1, &remove, nullptr);
        for (const sqlite3_int64 row : rows) {
            sqlite3_bind_int64(remove, 1, row);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
        sqlite3_finalize(remove);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
}

/** The sweep a removal leaves due, run afterwards where nobody waits: every song of the library read. */
void BM_CleanUpSweep(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = copyOf(g_readCopy);
        bool swept = false;
        {
            DatabaseController database;
            database.setDatabasePath(folder);
            database.setCleanUpDeferred(true);
            DBDataProvider provider(database);
            provider.cd(provider.rootFolder());
            QVector<SongPtr> songs;
            provider.songs(songs, SongPtr(), kRemoved);
            provider.removeSongs(songs);
            state.ResumeTiming();
            swept = database.cleanUpDue() && database.cleanUpDueSongs();
            state.PauseTiming();
        }
        QDir(folder).removeRecursively();
        state.ResumeTiming();
        if (!swept) {
            state.SkipWithError("no sweep was due");
            break;
        }
    }
}

// Moving one song in the 100,000-song crate.

QString g_moveCopy;
QString g_moveOldLayoutCopy;

/** Numbers the big crate of the library in folder 1, 2, 3... in its order, as older libraries appended. */
bool layDownWithoutGaps(const QString& folder)
{
    sqlite3* db = openBare(folder);
    if (db == nullptr)
        return false;
    const std::string crate = kBigCrate.toStdString();
    const std::string sql =
        "update Relations set position = Dense.n from (select rowid as r, row_number() over (order by position) as "
        "n from Relations where idFolder = (select idFolder from Folders where path = '"
        + crate + "')) as Dense where Relations.rowid = Dense.r";
    const bool done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

/** How many rows of the folder the last statements wrote, read back from a change counter. */
struct RowsWritten
{
    explicit RowsWritten(const QString& folder)
        : m_db(openBare(folder))
    {
        // A trigger is seen by every connection to the file: it counts the rows any of them writes.
        sqlite3_exec(m_db,
                     "create table if not exists BenchWrites (n integer); delete from BenchWrites; insert into "
                     "BenchWrites values (0); create trigger if not exists BenchCountWrites after update of "
                     "position on Relations begin update BenchWrites set n = n + 1; end",
                     nullptr, nullptr, nullptr);
    }
    ~RowsWritten()
    {
        sqlite3_exec(m_db, "drop trigger if exists BenchCountWrites; drop table if exists BenchWrites", nullptr,
                     nullptr, nullptr);
        sqlite3_close(m_db);
    }
    int take()
    {
        const int n = bareInt(m_db, "select n from BenchWrites");
        sqlite3_exec(m_db, "update BenchWrites set n = 0", nullptr, nullptr, nullptr);
        return n;
    }
    sqlite3* m_db;
};

void moveOne(benchmark::State& state, bool farMove, const QString& library)
{
    RowsWritten writes(library);
    DatabaseController database;
    if (!database.setDatabasePath(library)) {
        state.SkipWithError("the library does not open");
        return;
    }
    DBDataProvider provider(database);
    // The database provider reorders through the common base, as the crates and playlists do.
    const FolderPtr crate = database.transaction()->folder(kBigCrate);
    provider.cd(crate);
    double written = 0;
    double first = -1;
    bool moved = true;
    for (auto _ : state) {
        state.PauseTiming();
        QVector<SongPtr> songs;
        SongsVector last;
        provider.songs(songs, SongPtr(), 2);
        if (farMove) {
            const QSharedPointer<DatabaseEngine> engine = database.transaction();
            QVector<SongPtr> all;
            engine->songs(crate, all);
            last.append(all.last());
        }
        writes.take();
        state.ResumeTiming();
        // Near: the second song goes before the first; far: the last song goes to the top.
        moved = farMove ? provider.reorderSong(songs.at(0), last.at(0), false)
                        : provider.reorderSong(songs.at(0), songs.at(1), false);
        state.PauseTiming();
        const int now = writes.take();
        written += now;
        if (first < 0)
            first = now;
        state.ResumeTiming();
        if (!moved)
            break;
    }
    state.counters["rows_written"] = benchmark::Counter(written, benchmark::Counter::kAvgIterations);
    state.counters["rows_written_first"] = first;
    if (!moved)
        state.SkipWithError("the move failed");
}

void BM_MoveNextToNeighbour(benchmark::State& state)
{
    moveOne(state, false, g_moveCopy);
}

void BM_MoveFromEndToTop(benchmark::State& state)
{
    moveOne(state, true, g_moveCopy);
}

void BM_MoveFromEndToTopOldLayout(benchmark::State& state)
{
    moveOne(state, true, g_moveOldLayoutCopy);
}

void BM_MoveBareOneRowUpdate(benchmark::State& state)
{
    sqlite3* db = openBare(g_moveCopy);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "update Relations set position = position where rowid = 1", -1, &update, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_step(update);
        sqlite3_reset(update);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
}

BENCHMARK(BM_ListSubFolders)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime();
BENCHMARK(BM_ListSubFoldersBare)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime();
BENCHMARK(BM_AddAgainstPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_RemoveFromBigFolder)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
BENCHMARK(BM_RemoveFromBigFolderBare)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
BENCHMARK(BM_RemoveFromRoot)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_RemoveFromRoot10000Folders)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_RemoveFromRootSweepingAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_RemoveFromRootOldStatement)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();
BENCHMARK(BM_RemoveFromRootOldStatement10000Folders)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_RemoveFromRootBare)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_CleanUpSweep)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_MoveNextToNeighbour)->Unit(benchmark::kMillisecond)->Iterations(10)->MeasureProcessCPUTime();
BENCHMARK(BM_MoveFromEndToTop)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_MoveFromEndToTopOldLayout)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_MoveBareOneRowUpdate)->Unit(benchmark::kMillisecond)->Iterations(10)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zorvane.*.debug=false\nzorvane.library.warning=false"));
    registerLibraryMetaTypes();
    Pellor::Singleton<FModImp>::create();
    Pellor::Singleton<PeakFileManagerImp>::create();
    g_work = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zorvane-bench-scale-XXXXXX"));
    if (!g_work->isValid() || !prepareCache()) {
        std::fprintf(stderr, "The library could not be built (are the ffmpeg tool and TagLib installed?)\n");
        return 1;
    }
    g_readCopy = copyLibrary();
    g_moveCopy = copyLibrary();
    g_moveOldLayoutCopy = copyLibrary();
    g_manyFoldersCopy = libraryWithManyFolders();
    if (g_manyFoldersCopy.isEmpty()) {
        std::fprintf(stderr, "The library with 10,000 folders could not be made\n");
        return 1;
    }
    if (!layDownWithoutGaps(g_moveOldLayoutCopy)) {
        std::fprintf(stderr, "The crate could not be laid down without gaps\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Google Benchmark names a run with its fixed settings.
    const std::string list = "/min_time:1.000";
    const std::string twice = "/iterations:2";
    benchsupport::RatioReporter reporter({
        {"BM_ListSubFolders" + list, "BM_ListSubFoldersBare" + list, "list 10,000 sub-folders / bare SQLite"},
        {"BM_RemoveFromBigFolder" + twice, "BM_RemoveFromBigFolderBare" + twice,
         "remove 1,000 of 100,000 / bare deletes"},
        {"BM_RemoveFromRoot/iterations:3", "BM_RemoveFromRootBare/iterations:3",
         "remove 1,000 standing in the root, 2,000 folders / bare deletes of the same rows"},
        {"BM_RemoveFromRoot10000Folders/iterations:3", "BM_RemoveFromRootBare/iterations:3",
         "remove 1,000 standing in the root, 10,000 folders / bare deletes of the same rows"},
        {"BM_RemoveFromRootOldStatement/iterations:2", "BM_RemoveFromRootBare/iterations:3",
         "the old statement, 2,000 folders / bare deletes"},
        {"BM_RemoveFromRootOldStatement10000Folders/iterations:2", "BM_RemoveFromRootBare/iterations:3",
         "the old statement, 10,000 folders / bare deletes"},
        {"BM_RemoveFromRootSweepingAtOnce/iterations:3", "BM_RemoveFromRoot/iterations:3",
         "remove 1,000 from the root sweeping at once / leaving the sweep due"},
        {"BM_CleanUpSweep/iterations:3", "BM_RemoveFromRoot/iterations:3",
         "the sweep, run afterwards / the removal it follows"},
        {"BM_MoveNextToNeighbour/iterations:10", "BM_MoveBareOneRowUpdate/iterations:10",
         "move next to neighbour / one-row update"},
        {"BM_MoveFromEndToTop/iterations:5", "BM_MoveBareOneRowUpdate/iterations:10",
         "move end to top / one-row update"},
        {"BM_MoveFromEndToTopOldLayout/iterations:5", "BM_MoveBareOneRowUpdate/iterations:10",
         "move end to top, crate without gaps (first move renumbers it) / one-row update"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printAddRatios();
    benchmark::Shutdown();
    std::printf("goals: list <= 20 ms, remove <= 1000 ms (absolute times above)\n");
    Pellor::Singleton<PeakFileManagerImp>::destroy();
    Pellor::Singleton<FModImp>::destroy();
    return 0;
}

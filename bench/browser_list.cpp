// The browser's file list over a library of 100,000 songs in "/Database/" (rows only, no
// files). Showing: the time from handing the list its provider to the first 256 rows shown,
// and the GUI thread's longest busy stretch meanwhile (from the event dispatcher's awake to
// its aboutToBlock), both as ratios to a 16.7 ms frame ("first_rows_frames", the mean of the
// runs, aim 3 or below; "longest_busy_frames", the longest of all runs, aim 1 or below).
// Searching "dj mix" over all sixteen columns as the file list does it: from the term set in its
// property to the matching rows installed, through the filter job on Qt's pool, against a plain
// loop of case-insensitive QString::contains over the same texts on one thread, in the same run
// ("ratio" in wall time, aim 3 or below; "cpu_ratio" in the process's processor time, which the
// job's pass spends on several cores); "pass_ms" the job's pass alone, and the GUI thread's
// longest busy stretch meanwhile in frames, its own processor time ("install_frames", aim 1 or
// below) and in wall time ("install_wall_frames").
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/filelist/PellorBrowserColumns.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/LibraryMetaTypes.h"
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/providers/DBDataProvider.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int kSongs = 100000;
constexpr double kFrameMs = 1000.0 / 60.0;

std::unique_ptr<QTemporaryDir> g_folder;
std::unique_ptr<DatabaseController> g_database;

/** One song in seven by a DJ, one in five a mix: the search has something to find. */
bool makeLibrary()
{
    g_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zorvane-bench-browser-XXXXXX"));
    g_database = std::make_unique<DatabaseController>();
    if (!g_folder->isValid() || !g_database->setDatabasePath(g_folder->path()))
        return false;
    DBDataProvider provider(*g_database, nullptr);
    const FolderPtr root = provider.rootFolder();
    SongsVector songs;
    songs.reserve(kSongs);
    for (int n = 0; n < kSongs; ++n) {
        SongPtr song(new Song(QLatin1String(DB_DATA_PROVIDER_TYPE),
                              QStringLiteral("/music/Artist %1/Track %2.mp3").arg(n % 997).arg(n)));
        song->setArtist(n % 7 == 0 ? QStringLiteral("DJ Number %1").arg(n % 997)
                                   : QStringLiteral("Artist %1").arg(n % 997));
        song->setTitle(n % 5 == 0 ? QStringLiteral("Track %1 (Club Mix)").arg(n) : QStringLiteral("Track %1").arg(n));
        song->setAlbum(QStringLiteral("Album %1").arg(n % 4001));
        song->setGenre(n % 3 == 0 ? QStringLiteral("House") : QStringLiteral("Techno"));
        song->setYear(QString::number(1990 + n % 30));
        song->setTrack(QString::number(n % 20 + 1));
        song->setBpm(QString::number(120 + n % 15));
        song->setLength(QStringLiteral("%1:%2").arg(3 + n % 5).arg(n % 60, 2, 10, QLatin1Char('0')));
        song->setType(QStringLiteral("mp3"));
        song->setBitRate(QStringLiteral("320"));
        songs.append(song);
    }
    const QSharedPointer<DatabaseEngine> engine = g_database->transaction();
    engine->insertSongs(songs);
    engine->insertRelations(root, songs);
    return engine->commit();
}

/** The engine properties the file list reads its search from. */
zem::refptr<StateMap> makeStateMap()
{
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    for (const char* path : {"/Engine/Browser/SearchTerm", "/Engine/Browser/IgnoreTerm"})
        map->registerProperty(path, StringTranslator::createInitialState(std::string(), false), true);
    return map;
}

QStringList titles()
{
    QStringList list;
    for (const PellorBrowserColumn& column : kPellorBrowserColumns)
        list.append(QLatin1String(column.title));
    return list;
}

/**
    The longest stretch the GUI thread spent awake, from the dispatcher's awake to aboutToBlock,
    in wall time and in the thread's own processor time: on a busy machine a stretch also holds
    the time the thread waited for a core, its processor time only its own work.
*/
class BusyWatch
{
public:
    BusyWatch()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            if (!m_running)
                start();
        });
        m_block = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { stop(); });
    }
    ~BusyWatch()
    {
        QObject::disconnect(m_awake);
        QObject::disconnect(m_block);
    }
    /** Starts a stretch by hand (work done outside the event loop). */
    void start()
    {
        m_running = true;
        m_timer.start();
        m_cpuAtStart = threadCpuMs();
    }
    void stop()
    {
        if (m_running) {
            m_longestMs = std::max(m_longestMs, m_timer.nsecsElapsed() / 1e6);
            m_longestCpuMs = std::max(m_longestCpuMs, threadCpuMs() - m_cpuAtStart);
        }
        m_running = false;
    }
    double longestMs() const { return m_longestMs; }
    double longestCpuMs() const { return m_longestCpuMs; }

private:
    static double threadCpuMs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_block;
    QElapsedTimer m_timer;
    bool m_running = false;
    double m_cpuAtStart = 0;
    double m_longestMs = 0;
    double m_longestCpuMs = 0;
};

/**
    Runs the event loop until done() holds (false after a minute). The dispatcher blocks between
    events, as the application's loop does, so an idle GUI thread is not counted as busy.
*/
template <typename Done>
bool runUntil(Done done)
{
    QTimer tick; // wakes the loop now and then, so the deadline is seen
    tick.start(100);
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

/** A provider at the root of the library, where every song is placed. */
IDataProvider* rootProvider()
{
    auto* provider = new DBDataProvider(*g_database, nullptr);
    provider->cd(provider->rootFolder());
    return provider;
}

/** Makes the GUI thread's dispatcher return from its wait, so runUntil sees a condition met. */
void wake()
{
    QAbstractEventDispatcher::instance()->interrupt();
}

void BM_FirstRowsShown(benchmark::State& state)
{
    double firstMs = 0;
    double busyMs = 0;
    for (auto _ : state) {
        PellorAudioDataTableModel model(QStringList {QStringLiteral("*.mp3")}, makeStateMap());
        model.setHeader(titles());
        bool last = false;
        QObject::connect(&model, &PellorAudioDataTableModel::songsArrived, [&](const SongsVector& songs) {
            last = last || songs.isEmpty();
            wake();
        });
        QElapsedTimer clock;
        double first = -1;
        // The moment the view hears of the first rows.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] {
            if (first < 0 && model.shownList().size() >= 256)
                first = clock.nsecsElapsed() / 1e6;
            wake();
        });
        IDataProvider* provider = rootProvider();
        BusyWatch busy;
        clock.start();
        busy.start();
        model.setDataProvider(provider);
        busy.stop();
        const bool shown = runUntil([&] { return first >= 0; });
        if (!shown || model.rowCount() != kSongs) {
            state.SkipWithError("the first rows did not come");
            break;
        }
        firstMs += first;
        busyMs = std::max(busyMs, busy.longestMs());
        state.SetIterationTime(first / 1000.0);
        // The rest of the pages, unmeasured: the model goes only once its jobs are done.
        if (!runUntil([&] { return last; })) {
            state.SkipWithError("the fetch did not end");
            break;
        }
    }
    state.counters["first_rows_frames"] = benchmark::Counter(firstMs / kFrameMs, benchmark::Counter::kAvgIterations);
    state.counters["longest_busy_frames"] = busyMs / kFrameMs;
}

/** The peer: every searched text of every song, and a loop of case-insensitive contains. */
int plainSearch(const QVector<QStringList>& texts, const QStringList& words)
{
    int found = 0;
    for (const QStringList& song : texts) {
        bool all = true;
        for (const QString& word : words) {
            bool any = false;
            for (const QString& text : song)
                if (text.contains(word, Qt::CaseInsensitive)) {
                    any = true;
                    break;
                }
            if (!any) {
                all = false;
                break;
            }
        }
        found += all ? 1 : 0;
    }
    return found;
}

/** The processor time of every thread of the process, in milliseconds. */
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_SearchDjMix(benchmark::State& state)
{
    const zem::refptr<StateMap> map = makeStateMap();
    PellorAudioDataTableModel model(QStringList {QStringLiteral("*.mp3")}, map);
    model.setHeader(titles());
    bool last = false;
    QObject::connect(&model, &PellorAudioDataTableModel::songsArrived, [&](const SongsVector& songs) {
        last = last || songs.isEmpty();
        wake();
    });
    model.setDataProvider(rootProvider());
    if (!runUntil([&] { return last; }) || model.fullList().size() != kSongs) {
        state.SkipWithError("the list was not read");
        return;
    }
    QSet<int> all;
    for (int column = 0; column < kPellorBrowserColumnCount; ++column) {
        model.checkColumnForSearching(column, true);
        all.insert(column);
    }
    model.setSelectedColumns(all);

    QVector<QStringList> texts;
    texts.reserve(kSongs);
    for (const HashedMediaList::Item& row : model.fullList().items()) {
        QStringList song;
        for (const PellorBrowserColumn& column : kPellorBrowserColumns)
            song.append(row->song()->get(column.field));
        texts.append(song);
    }
    const QStringList words {QStringLiteral("dj"), QStringLiteral("mix")};
    const int found = plainSearch(texts, words);

    auto* term = dynamic_cast<StringTranslator*>(map->getProperty("/Engine/Browser/SearchTerm")->translator());
    // The list shows the rows of the search typed last, installed for it.
    const auto shows = [&](int rows) {
        return model.shownSearchGeneration() == model.searchGeneration() && model.shownList().size() == rows;
    };
    // Every installation the GUI thread makes ends in a reset of the view.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [] { wake(); });
    // The searched columns chosen above make a new search, which the list has not filtered by yet.
    model.applyFilters();
    if (!runUntil([&] { return shows(kSongs); })) {
        state.SkipWithError("the list did not show every row");
        return;
    }

    double pathMs = 0;
    double pathCpuMs = 0;
    double passMs = 0;
    double plainMs = 0;
    double plainCpuMs = 0;
    double busyMs = 0;
    double busyCpuMs = 0;
    for (auto _ : state) {
        term->setString(QString());
        if (!runUntil([&] { return !model.isFilterActive() && shows(kSongs); })) {
            state.SkipWithError("the search was not cleared");
            break;
        }
        // The path the list takes: the term's property heard on the GUI thread, the filter job on
        // Qt's pool matching the rows in place, its rows installed on the GUI thread.
        BusyWatch busy;
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = processCpuMs();
        busy.start();
        term->setString(QStringLiteral("dj mix"));
        busy.stop();
        if (!runUntil([&] { return model.isFilterActive() && shows(found); })) {
            state.SkipWithError("the filter and the plain loop disagree, or the search did not show");
            break;
        }
        const double path = clock.nsecsElapsed() / 1e6;
        pathCpuMs += processCpuMs() - cpuBefore;
        busyMs = std::max(busyMs, busy.longestMs());
        busyCpuMs = std::max(busyCpuMs, busy.longestCpuMs());
        // The filter job's pass alone, as the job runs it.
        clock.restart();
        const HashedMediaList passed = model.filteredRowsOf(model.fullList(), model.currentSearch());
        passMs += clock.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(passed.size());
        clock.restart();
        const double plainCpuBefore = processCpuMs();
        const int plain = plainSearch(texts, words);
        plainMs += clock.nsecsElapsed() / 1e6;
        plainCpuMs += processCpuMs() - plainCpuBefore;
        benchmark::DoNotOptimize(plain);
        pathMs += path;
        state.SetIterationTime(path / 1000.0);
        state.counters["found"] = found;
    }
    state.counters["pass_ms"] = benchmark::Counter(passMs, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plainMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plainMs > 0 ? pathMs / plainMs : 0.0;
    state.counters["cpu_ratio"] = plainCpuMs > 0 ? pathCpuMs / plainCpuMs : 0.0;
    state.counters["install_frames"] = busyCpuMs / kFrameMs;
    state.counters["install_wall_frames"] = busyMs / kFrameMs;
}

BENCHMARK(BM_FirstRowsShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchDjMix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own dispatcher: its awake and aboutToBlock bracket the queued calls in which the jobs
    // hand their lists over (the GLib one signals awake only for calls that do not wait).
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zorvane.*.debug=false"));
    registerLibraryMetaTypes();
    if (!makeLibrary()) {
        std::fprintf(stderr, "The benchmark library could not be made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_database.reset();
    return 0;
}

// The browser's file list over a library of 100,000 songs in "/Database/" (rows only, no
// files). Showing: the time from handing the list its provider to the first 256 rows shown,
// and the GUI thread's longest busy stretch meanwhile (from the event dispatcher's awake to
// its aboutToBlock), both as ratios to a 16.7 ms frame ("first_rows_frames", the mean of the
// runs, aim 3 or below; "longest_busy_frames", the longest of all runs, aim 1 or below). Searching "dj mix" over all sixteen columns: the
// filter job's pass against a plain loop of case-insensitive QString::contains over the
// same texts, in the same run ("ratio", aim 3 or below), and the GUI thread's installation
// of the result in frames ("install_frames", aim 1 or below).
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

/** The longest stretch the GUI thread spent awake, from the dispatcher's awake to aboutToBlock. */
class BusyWatch
{
public:
    BusyWatch()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            ++m_wakes;
            if (!m_running) {
                m_running = true;
                m_timer.start();
            }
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
    }
    void stop()
    {
        if (m_running)
            m_longestMs = std::max(m_longestMs, m_timer.nsecsElapsed() / 1e6);
        m_running = false;
    }
    double longestMs() const { return m_longestMs; }
    int m_wakes = 0;
    int stretches() const { return m_wakes; }

private:
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_block;
    QElapsedTimer m_timer;
    bool m_running = false;
    double m_longestMs = 0;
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
    bool filtered = false;
    QObject::connect(
        &model, &PellorAudioDataTableModel::songsFiltered, &model,
        [&] {
            filtered = true;
            wake();
        },
        Qt::QueuedConnection);
    dynamic_cast<StringTranslator*>(map->getProperty("/Engine/Browser/SearchTerm")->translator())
        ->setString(QStringLiteral("dj mix"));
    if (!runUntil([&] { return filtered; })) {
        state.SkipWithError("the search did not run");
        return;
    }

    QVector<QStringList> texts;
    texts.reserve(kSongs);
    for (const HashedMediaList::Item& row : model.fullList().items()) {
        QStringList song;
        for (const PellorBrowserColumn& column : kPellorBrowserColumns)
            song.append(row->song()->get(column.field));
        texts.append(song);
    }
    const QStringList words {QStringLiteral("dj"), QStringLiteral("mix")};
    const HashedMediaList full = model.fullList();

    double jobMs = 0;
    double plainMs = 0;
    double installMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // As the filter job does: the rows' values copied, matched, and the shown list made of them.
        HashedMediaList::Snapshot matched;
        model.performFiltering(full.snapshot(), matched);
        const HashedMediaList result = HashedMediaList::fromSnapshot(matched);
        const double job = clock.nsecsElapsed() / 1e6;
        clock.restart();
        const int plain = plainSearch(texts, words);
        const double peer = clock.nsecsElapsed() / 1e6;
        if (plain != result.size()) {
            state.SkipWithError("the filter and the plain loop disagree");
            break;
        }
        clock.restart();
        model.setFilteredMediaList(result);
        installMs = std::max(installMs, clock.nsecsElapsed() / 1e6);
        jobMs += job;
        plainMs += peer;
        state.SetIterationTime(job / 1000.0);
        state.counters["found"] = result.size();
    }
    state.counters["plain_ms"] = benchmark::Counter(plainMs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = plainMs > 0 ? jobMs / plainMs : 0.0;
    state.counters["install_frames"] = installMs / kFrameMs;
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

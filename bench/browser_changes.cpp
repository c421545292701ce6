// The GUI thread while a DJ changes a 100,000-song library through the whole browser (the
// controller with its spiders, location tree and file list, shown on an offscreen screen):
// - the location tree opening a crate with 10,000 sub-crates;
// - a folder of 10,000 small tagged files dropped on "/Database/" while the file list shows
//   it, until the list shows the 110,000 songs;
// - removing 1,000 songs of a 100,000-song folder shown in the file list;
// - dragging one song of a 100,000-song crate shown in the file list to the top, from next to
//   it and from the end; once more reading the crate again after the move, as the drop did
//   before it showed the move in the list itself.
// The processor time of every thread of the process is printed beside the time seen.
// Each reports the longest gap between the ticks of a 5 ms timer on the GUI thread from the
// user's action until the browser is quiet again ("gap_ms", aim 50 or below) and the time until
// the change shows ("seen_ms", the benchmark's time). Before each action the browser has shown
// its location and the tag spider has gone through its songs.
//
// The library and the files are built once through the library's own code and kept in the
// build tree (bench/browser_changes_cache); every case works on a copy of the library.
#include "app/script/PellorScriptRoot.h"
#include "bench/support/GuiThreadWatch.h"
#include "bench/support/RatioReporter.h"
#include "bench/support/ScaleLibrary.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/tree/PellorBrowserModel.h"
#include "controls/app/BrowserControl.h"
#include "controls/app/LocationControl.h"
#include "controls/base/PellorNode.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/LibraryMetaTypes.h"
#include "library/items/MediaItem.h"
#include "library/providers/IDataProvider.h"
#include "library/spider/DataSpider.h"
#include "library/spider/SpiderJob.h"
#include "library/workers/DataProviderWorkerPool.h"
#include "platform/diskarbitration/VolumeList.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using benchsupport::GapWatch;
using benchsupport::runUntil;

namespace scale = benchsupport::scale;

// Bump when the fixture's content changes, so an old cache is rebuilt.
const char* const kCacheVersion = "v2";

std::unique_ptr<QTemporaryDir> g_work;
// The figures of every case, for the summary at the end.
std::map<std::string, double> g_gapMs;
std::map<std::string, double> g_busyMs;

QString cachePath(const QString& name = QString())
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/browser_changes_cache/")
        + QLatin1String(kCacheVersion);
    return name.isEmpty() ? dir : QDir(dir).filePath(name);
}

QString treePath()
{
    return cachePath(QStringLiteral("tree"));
}

bool prepareCache()
{
    return scale::prepareCache(cachePath());
}

/** A fresh copy of the cached library in a new folder; empty on failure. */
QString copyLibrary()
{
    return scale::copyLibrary(cachePath(), g_work->path());
}

/**
    The browser as the skin's item builds it, over the engine's browser and location controls,
    on a copy of the library, shown on the offscreen screen.
*/
class Browser
{
public:
    explicit Browser(const QString& libraryFolder)
    {
        zem::diskarbitration::VolumeSetup volumes;
        volumes.roots = QStringList {dir(QStringLiteral("Volumes"))};
        m_volumes = std::make_unique<zem::diskarbitration::ScopedVolumeSetup>(volumes);
        m_map = new StateMap(new TranslatorFactory, nullptr, true);
        m_engine = new PellorNode(nullptr, "Engine", m_map.get(), nullptr);
        m_browserNode = new BrowserControl(m_engine.get(), m_map.get());
        m_engine->addChildNode(m_browserNode.get());
        m_locations = new LocationControl(m_engine.get(), nullptr, m_map.get());
        m_engine->addChildNode(m_locations.get());
        m_locations->initFirstStage();
        m_locations->setBasePath(dir(QStringLiteral("App")));
        m_map->updateObservers();
        setText("/Engine/Locations/DatabasePath", libraryFolder);
        setText("/Engine/Locations/MusicPath", dir(QStringLiteral("Music")));
        setText("/Engine/Locations/ITunesPath", dir(QStringLiteral("iTunes")));
        m_root = std::make_unique<PellorScriptRoot>(m_map.get(), nullptr, nullptr);
        controller = std::make_unique<PellorBrowserController>(m_root.get(), nullptr, m_root.get());
        // The tag spider is made first; the folder-adding spider second.
        const auto spiders = controller->findChildren<DataSpider*>(QString(), Qt::FindDirectChildrenOnly);
        m_tagSpider = spiders.value(0);
        addingSpider = spiders.value(1);
        // The tag spider reports every song whose file is missing and none whose tags it has
        // stored already: it is through a list once it reported each of the list's fixture songs,
        // whose files are never on disk.
        QObject::connect(list(), &PellorAudioDataTableModel::songsArrived,
                         [this](const SongsVector& songs) { m_fed += missingOf(songs); });
        QObject::connect(list(), &PellorAudioDataTableModel::mediaListChanged, [this] {
            m_fed = 0;
            m_tagged = 0;
        });
        QObject::connect(m_tagSpider, &DataSpider::arrivedSongs,
                         [this](const QVector<SongPtr>& songs, const QVector<int>&) { m_tagged += missingOf(songs); });
        controller->resize(1400, 900);
        controller->show();
    }

    ~Browser()
    {
        controller.reset();
        m_root.reset();
    }

    PellorBrowserModel* tree() const { return controller->browserModel(); }
    PellorAudioDataTableModel* list() const { return controller->audioDataModel(); }
    PellorTreeView* treeView() const { return controller->locationTreeView(); }

    /** The fixture songs the list has read since the browser was made (or last changed location). */
    int songsRead() const { return m_fed; }

    /** The tree's jobs are over. */
    bool treeQuiet() const { return tree()->workerPool()->runningNames().isEmpty(); }

    /** The list holds every one of rows songs and the tag spider has been through them. */
    bool listSettled(int rows) const
    {
        return list()->rowCount() == rows && list()->shownList().size() == rows && list()->fullList().size() == rows
            && m_fed > 0 && m_tagged >= m_fed && treeQuiet();
    }

    /** What the browser is at, for a case that timed out. */
    QString describe() const
    {
        return QStringLiteral("rows %1, shown %2, full %3, fed %4, tagged %5, tree jobs %6")
            .arg(list()->rowCount())
            .arg(list()->shownList().size())
            .arg(list()->fullList().size())
            .arg(m_fed)
            .arg(m_tagged)
            .arg(tree()->workerPool()->runningNames().join(QLatin1Char(',')));
    }

    /** Opens a node in the view, as a click on its arrow does; false when it did not load. */
    bool expand(const QModelIndex& node)
    {
        const QPersistentModelIndex at(node);
        treeView()->expand(node);
        if (tree()->canFetchMore(node))
            tree()->fetchMore(node);
        return runUntil([&] {
            const MediaItem* item = tree()->itemFromIndex(at);
            return item->fetched() && !item->fetching() && treeQuiet();
        });
    }

    /** The loaded child of parent with the folder path; invalid when none. */
    QModelIndex child(const QModelIndex& parent, const QString& path) const
    {
        for (int row = 0; row < tree()->rowCount(parent); ++row) {
            const QModelIndex at = tree()->index(row, 0, parent);
            const MediaItem* item = tree()->itemFromIndex(at);
            if (item->folder() && item->folder()->path() == path)
                return at;
        }
        return QModelIndex();
    }

    /** The node of a root ("/Crates/") or of a folder right below it, its root opened as needed. */
    QModelIndex locate(const QString& path)
    {
        const QModelIndex top = tree()->indexForProviderType(getType(path, false));
        if (!top.isValid() || path == getType(path, false))
            return top;
        return expand(top) ? child(top, path) : QModelIndex();
    }

    /** Makes the node the current location, as a click does, and waits until its rows songs are in and tagged. */
    bool show(const QString& path, int rows)
    {
        const QModelIndex node = locate(path);
        if (!node.isValid())
            return false;
        treeView()->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
        return runUntil([&] {
            const FolderPtr shown = list()->currentFolder();
            return shown && shown->path() == tree()->itemFromIndex(node)->folder()->path() && listSettled(rows);
        });
    }

    std::unique_ptr<PellorBrowserController> controller;
    DataSpider* addingSpider = nullptr;

private:
    static int missingOf(const SongsVector& songs)
    {
        return int(std::count_if(songs.begin(), songs.end(), [](const SongPtr& song) {
            return song->path().startsWith(QLatin1String("/music/"));
        }));
    }

    QString dir(const QString& name)
    {
        const QString path = QDir(m_home.path()).filePath(name);
        QDir().mkpath(path);
        return path;
    }

    void setText(const char* path, const QString& text)
    {
        if (auto* translator = dynamic_cast<StringTranslator*>(m_map->getProperty(path)->translator()))
            translator->setString(text);
    }

    QTemporaryDir m_home {QDir::tempPath() + QStringLiteral("/zorvane-bench-browser-XXXXXX")};
    std::unique_ptr<zem::diskarbitration::ScopedVolumeSetup> m_volumes;
    zem::refptr<StateMap> m_map;
    zem::refptr<PellorNode> m_engine;
    zem::refptr<BrowserControl> m_browserNode;
    zem::refptr<LocationControl> m_locations;
    std::unique_ptr<PellorScriptRoot> m_root;
    DataSpider* m_tagSpider = nullptr;
    int m_fed = 0;
    int m_tagged = 0;
};

/**
    Times one action: seen() tells that its change shows, quiet() that the browser is done with
    it. The benchmark's time is until seen; gap_ms covers the whole of it.
*/
template <typename Act, typename Seen, typename Quiet>
void measure(benchmark::State& state, const std::string& name, Act act, Seen seen, Quiet quiet,
             const std::function<QString()>& describe)
{
    GapWatch gaps;
    QElapsedTimer clock;
    clock.start();
    act();
    double seenMs = -1;
    const bool done = runUntil([&] {
        if (seenMs < 0 && seen())
            seenMs = clock.nsecsElapsed() / 1e6;
        return seenMs >= 0 && quiet();
    });
    const double quietMs = clock.nsecsElapsed() / 1e6;
    const double gapMs = gaps.longestMs();
    const double busyMs = gaps.busyMs();
    if (!done) {
        std::fprintf(stderr, "%s: %s after %.0f ms: %s\n", name.c_str(), seenMs < 0 ? "not seen" : "not quiet", quietMs,
                     qPrintable(describe()));
        state.SkipWithError("the change never showed");
        return;
    }
    state.SetIterationTime(seenMs / 1000.0);
    state.counters["gap_ms"] = gapMs;
    state.counters["busy_ms"] = busyMs;
    state.counters["seen_ms"] = seenMs;
    state.counters["quiet_ms"] = quietMs;
    g_gapMs[name] = std::max(g_gapMs[name], gapMs);
    g_busyMs[name] = std::max(g_busyMs[name], busyMs);
}

void BM_OpenCrateWith10000SubCrates(benchmark::State& state)
{
    Browser browser(copyLibrary());
    const QModelIndex parent = browser.locate(scale::kParentCrate);
    if (!parent.isValid()) {
        state.SkipWithError("the crate is not in the tree");
        return;
    }
    const QPersistentModelIndex node(parent);
    for (auto _ : state) {
        measure(
            state, "open 10,000 sub-crates",
            [&] {
                browser.treeView()->expand(node);
                if (browser.tree()->canFetchMore(node))
                    browser.tree()->fetchMore(node);
            },
            [&] { return browser.tree()->rowCount(node) == scale::kSubFolders; },
            [&] { return !browser.tree()->itemFromIndex(node)->fetching() && browser.treeQuiet(); },
            [&] { return browser.describe(); });
    }
}

void BM_DropFolderOf10000OnTheLibrary(benchmark::State& state)
{
    Browser browser(copyLibrary());
    if (!browser.show(QLatin1String(DB_DATA_PROVIDER_TYPE), scale::kSongs)) {
        state.SkipWithError("the library did not show");
        return;
    }
    const QModelIndex root = browser.tree()->indexForProviderType(QLatin1String(DB_DATA_PROVIDER_TYPE));
    bool added = false;
    QObject::connect(browser.addingSpider, &DataSpider::finishedQueue, [&] { added = true; });
    for (auto _ : state) {
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(treePath())});
        const int all = scale::kSongs + scale::kAddFiles;
        measure(
            state, "add 10,000 files", [&] { browser.tree()->dropMimeData(&dropped, Qt::CopyAction, 0, 0, root); },
            [&] { return added && browser.list()->shownList().size() == all; },
            [&] { return browser.listSettled(all); },
            [&] { return browser.describe() + (added ? QStringLiteral(", added") : QStringLiteral(", adding")); });
    }
}

void BM_Remove1000Of100000(benchmark::State& state)
{
    Browser browser(copyLibrary());
    if (!browser.show(scale::kAllFolder, scale::kSongs)) {
        state.SkipWithError("the folder did not show");
        return;
    }
    PellorAudioDataTableModel* list = browser.list();
    QItemSelectionModel* selection = browser.controller->fileListTreeView()->selectionModel();
    constexpr int kRemoved = 1000;
    for (auto _ : state) {
        // The first thousand rows, as a shift-click selects them.
        selection->select(QItemSelection(list->index(0, 0), list->index(kRemoved - 1, list->columnCount() - 1)),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const int left = scale::kSongs - kRemoved;
        measure(
            state, "remove 1,000 of 100,000",
            [&] { browser.controller->action(QStringLiteral("Remove file(s)"))->trigger(); },
            [&] { return list->rowCount() == left && list->shownList().size() == left; },
            [&] { return browser.listSettled(left); }, [&] { return browser.describe(); });
    }
}

/** The browser's own drag payload of one song, as a drag of its row carries it. */
QMimeData* dragOf(const QString& fullPath)
{
    // The rows' files are not on disk, and a drag carries only files that are: the payload is made here.
    QByteArray paths;
    QDataStream stream(&paths, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_8);
    stream << fullPath;
    auto* data = new QMimeData;
    data->setData(QLatin1String(PellorAudioDataTableModel::kTextListMimeType), paths);
    return data;
}

std::unique_ptr<Browser> g_crate;

void moveToTop(benchmark::State& state, bool fromEnd, bool readAgain = false)
{
    if (!g_crate) {
        g_crate = std::make_unique<Browser>(copyLibrary());
        if (!g_crate->show(scale::kBigCrate, scale::kSongs)) {
            g_crate.reset();
            state.SkipWithError("the crate did not show");
            return;
        }
    }
    PellorAudioDataTableModel* list = g_crate->list();
    for (auto _ : state) {
        const int from = fromEnd ? list->shownList().size() - 1 : 1;
        const QString moved = list->shownList()[from]->mediaPath();
        const std::unique_ptr<QMimeData> drag(dragOf(moved));
        // The drop moves the row as the store moves the song; as it was before, it read the
        // crate afresh after that (readAgain).
        const int readBefore = g_crate->songsRead();
        const std::string name = std::string(fromEnd ? "move end to top" : "move next to neighbour")
            + (readAgain ? ", reading the crate again as before" : "");
        // Let go over the top edge of the first row.
        measure(
            state, name,
            [&] {
                list->dropMimeData(drag.get(), Qt::MoveAction, 0, 0, QModelIndex());
                if (readAgain)
                    list->updateDataProvider();
            },
            [&] { return !list->shownList().isEmpty() && list->shownList()[0]->mediaPath() == moved; },
            [&] {
                return (!readAgain || g_crate->songsRead() >= readBefore + scale::kSongs)
                    && g_crate->listSettled(scale::kSongs) && list->shownList()[0]->mediaPath() == moved;
            },
            [&] { return g_crate->describe(); });
    }
}

void BM_MoveNextToNeighbour(benchmark::State& state)
{
    moveToTop(state, false);
}

void BM_MoveFromEndToTop(benchmark::State& state)
{
    moveToTop(state, true);
}

void BM_MoveFromEndToTopReadingAgain(benchmark::State& state)
{
    moveToTop(state, true, true);
}

BENCHMARK(BM_OpenCrateWith10000SubCrates)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);
BENCHMARK(BM_DropFolderOf10000OnTheLibrary)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);
BENCHMARK(BM_Remove1000Of100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);
BENCHMARK(BM_MoveNextToNeighbour)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK(BM_MoveFromEndToTop)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime()->Iterations(3);
BENCHMARK(BM_MoveFromEndToTopReadingAgain)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\nzorvane.library.warning=false\nzorvane.library.critical=false"));
    registerLibraryMetaTypes();
    registerSpiderJobTypes();
    PellorBrowserController::registerTypes();
    qRegisterMetaType<Property*>("Property*");
    g_work = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zorvane-bench-changes-XXXXXX"));
    // The browser keeps its settings below the home folder: a scratch one, not the user's.
    const QByteArray home = qgetenv("HOME");
    const QString scratchHome = QDir(g_work->path()).filePath(QStringLiteral("home"));
    QDir().mkpath(scratchHome);
    qputenv("HOME", scratchHome.toUtf8());
    if (!g_work->isValid() || !prepareCache()) {
        std::fprintf(stderr, "The library could not be built (are the ffmpeg tool and TagLib installed?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter({
        {"BM_MoveFromEndToTop/iterations:3", "BM_MoveFromEndToTopReadingAgain/iterations:3",
         "move end to top / the same move reading the crate again (seen; processor time until quiet)"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_crate.reset();
    for (const auto& [name, gapMs] : g_gapMs)
        std::printf("gap_ms %s (aim <= 50): %.1f (the GUI thread's own processor time in it: %.1f)\n", name.c_str(),
                    gapMs, g_busyMs[name]);
    qputenv("HOME", home);
    return 0;
}

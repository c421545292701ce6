// Adding a music folder to the library: 10,000 small tagged files in 100 folders, added
// by a spider to the "/Database/" root of a fresh library, against a plain loop of
// TagLib reads and one prepared SQLite insert per file in one transaction, in the same
// run: one run of each in turn, repeated until the quickest run of each holds still (within
// 2 % over the last two rounds, 3 to 12 rounds; "rounds" says how many ran). The "ratio"
// counter is the spider's quickest time over the plain loop's (aim: 2 or below); "cpu_ratio"
// compares the processor time of the whole process instead, which a busy machine leaves
// alone while it holds back the spider's thread (it runs nice); "cpu_ms" and "plain_cpu_ms"
// are those processor times themselves, beside the wall times.
// The files are made at start: one-second WAV, MP3 and FLAC files from the ffmpeg
// command-line tool, copied and each copy tagged with TagLib.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "bench/support/PlainTagAdd.h"
#include "bench/support/QuickestRuns.h"
#include "bench/support/SpiderAdd.h"
#include "foundation/base/PellorSingleton.h"
#include "library/LibraryMetaTypes.h"
#include "library/database/DatabaseController.h"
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

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
const char* const kKinds[] = {"wav", "mp3", "flac"};

std::unique_ptr<QTemporaryDir> g_work;

QString workPath(const QString& name)
{
    return QDir(g_work->path()).filePath(name);
}

QString treePath()
{
    return workPath(QStringLiteral("tree"));
}

bool makeFiles()
{
    g_work = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zorvane-bench-library-XXXXXX"));
    if (!g_work->isValid())
        return false;
    for (const char* kind : kKinds) {
        const QString command = QStringLiteral("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                               "\"sine=frequency=440:sample_rate=44100:duration=1\" \"%1\"")
                                    .arg(workPath(QStringLiteral("source.%1").arg(QLatin1String(kind))));
        if (std::system(command.toLocal8Bit().constData()) != 0)
            return false;
    }
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = QDir(treePath()).filePath(QStringLiteral("Artist %1").arg(f));
        if (!QDir().mkpath(folder))
            return false;
        for (int n = 0; n < kFilesPerFolder; ++n) {
            const QLatin1String kind(kKinds[(f * kFilesPerFolder + n) % 3]);
            const QString file = QDir(folder).filePath(QStringLiteral("%1 Track %2.%3").arg(f).arg(n).arg(kind));
            if (!QFile::copy(workPath(QStringLiteral("source.%1").arg(kind)), file))
                return false;
            TagLib::FileRef ref(QFile::encodeName(file).constData(), false);
            if (ref.isNull() || !ref.tag())
                return false;
            ref.tag()->setArtist(
                TagLib::String(QStringLiteral("Artist %1").arg(f).toStdString(), TagLib::String::UTF8));
            ref.tag()->setTitle(TagLib::String(QStringLiteral("Track %1").arg(n).toStdString(), TagLib::String::UTF8));
            ref.tag()->setAlbum("Benchmark Album");
            ref.tag()->setGenre("House");
            ref.tag()->setYear(2000 + static_cast<unsigned>(f % 20));
            ref.tag()->setTrack(static_cast<unsigned>(n + 1));
            if (!ref.save())
                return false;
        }
    }
    return true;
}

/** The program's way: a spider adds the tree to "/Database/" of a fresh library; true when all songs are in. */
bool spiderAdd(const QString& databaseFolder)
{
    return benchsupport::spiderAdd(databaseFolder, treePath(), kFolders * kFilesPerFolder);
}

/** The peer: TagLib reads every file and one prepared statement stores each, in one transaction. */
bool plainAdd(const QString& databaseFolder)
{
    return benchsupport::plainTagAdd(QDir(databaseFolder).filePath(QStringLiteral("plain.db")), treePath())
        == kFolders * kFilesPerFolder;
}

void BM_AddTenThousandSongs(benchmark::State& state)
{
    benchsupport::QuickestRuns plainRuns;
    benchsupport::QuickestRuns spiderRuns;
    int rounds = 0;
    for (auto _ : state) {
        // One run of each in turn, until the quickest of each holds still.
        rounds = benchsupport::runUntilSettled({&plainRuns, &spiderRuns}, [&] {
            QTemporaryDir spiderLibrary(workPath(QStringLiteral("library-XXXXXX")));
            QTemporaryDir plainLibrary(workPath(QStringLiteral("plain-XXXXXX")));
            const benchsupport::RunClock plainClock;
            const bool plain = plainAdd(plainLibrary.path());
            plainRuns.add(plainClock.stop());
            const benchsupport::RunClock spiderClock;
            const bool added = spiderAdd(spiderLibrary.path());
            spiderRuns.add(spiderClock.stop());
            if (!plain || !added)
                state.SkipWithError(plain ? "the spider did not add every song"
                                          : "the plain loop did not store every song");
            return plain && added;
        });
        if (rounds < 0)
            break;
        state.SetIterationTime(spiderRuns.wallMs() / 1000.0);
    }
    if (rounds < 0)
        return;
    state.counters["rounds"] = rounds;
    state.counters["plain_ms"] = plainRuns.wallMs();
    state.counters["ratio"] = plainRuns.wallMs() > 0 ? spiderRuns.wallMs() / plainRuns.wallMs() : 0.0;
    state.counters["cpu_ratio"] = plainRuns.cpuMs() > 0 ? spiderRuns.cpuMs() / plainRuns.cpuMs() : 0.0;
    // The processor time of every thread of the process beside the wall times above.
    state.counters["cpu_ms"] = spiderRuns.cpuMs();
    state.counters["plain_cpu_ms"] = plainRuns.cpuMs();
}

BENCHMARK(BM_AddTenThousandSongs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Quiet: the threads say when they stop, and the spider runs without the browser's progress properties.
    QLoggingCategory::setFilterRules(QStringLiteral("zorvane.*.debug=false\nzorvane.library.warning=false"));
    registerLibraryMetaTypes();
    if (!makeFiles()) {
        std::fprintf(stderr, "The benchmark files could not be made (are the ffmpeg tool and TagLib installed?)\n");
        return 1;
    }
    Pellor::Singleton<FModImp>::create();
    Pellor::Singleton<PeakFileManagerImp>::create();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Pellor::Singleton<PeakFileManagerImp>::destroy();
    Pellor::Singleton<FModImp>::destroy();
    return 0;
}

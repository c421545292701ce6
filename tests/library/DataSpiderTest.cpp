// The library spider: its job queue and priorities, its thread, reading songs' tags into
// the database and analysing songs, on real files, a real database and the real browser
// properties.
#include "library/spider/DataSpider.h"
#include "library/spider/JobQueue.h"
#include "library/tags/TagReader.h"
#include "tests/common/DamagedAudioFiles.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/UnwritableFolder.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace DataSpiderTest_cpp {

using librarytest::LibraryDatabaseRig;
using testsupport::processEventsUntil;

// Each call makes a new song object, so two calls with the same path give different pointers. The
// tests rely on this to tell matching by path from matching by object.
SongPtr songAt(const QString& path)
{
    return SongPtr(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path));
}

// The path travels inside the SongData held by the QVariant payload, and pathOf() unpacks it the
// same way.
SpiderJob analysisJob(const QString& path, int priority)
{
    SongData data;
    data.song = songAt(path);
    return SpiderJob(SpiderJob::TaskCreateTqd, priority, QVariant::fromValue(data));
}

// QVariant::value() yields a default SongData when the payload holds something else, so a job
// without a song gives an empty string instead of a null dereference.
QString pathOf(const SpiderJob& job)
{
    const SongPtr song = job.payload.value<SongData>().song;
    return song ? song->path() : QString();
}

// ---------------------------------------------------------------------------------------
// The queue

TEST(JobQueueTest, PopsByPriorityAndWithinOnePriorityByArrival)
{
    // Five jobs go in as a 100, b 1000, c 100, d 5000, e 50. The two at 100 are the interesting
    // pair: a was pushed before c, so it must come out before c.
    JobQueue queue;
    const std::pair<const char*, int> pushed[] = {{"/a", 100}, {"/b", 1000}, {"/c", 100}, {"/d", 5000}, {"/e", 50}};
    for (const auto& job : pushed)
        ASSERT_TRUE(queue.push(analysisJob(QLatin1String(job.first), job.second)));
    QStringList popped;
    while (!queue.empty())
        popped << pathOf(queue.pop());
    EXPECT_EQ(popped, QStringList({"/d", "/b", "/a", "/c", "/e"}));
}

TEST(JobQueueTest, RefusesASecondAnalysisOfAQueuedPathUntilItIsTaken)
{
    JobQueue queue;
    EXPECT_TRUE(queue.push(analysisJob(QStringLiteral("/music/a.wav"), 100)));
    EXPECT_FALSE(queue.push(analysisJob(QStringLiteral("/music/a.wav"), 5000))) << "same path, other song object";
    EXPECT_TRUE(queue.push(analysisJob(QStringLiteral("/music/b.wav"), 100)));
    // Other kinds of job for the same song are not analyses.
    SpiderJob read = analysisJob(QStringLiteral("/music/a.wav"), 100);
    // Only the kind of job changes; path and priority stay equal to the queued analysis, so the
    // push can succeed only if the duplicate check looks at the kind too.
    read.taskType = SpiderJob::TaskReadMetaInfo;
    EXPECT_TRUE(queue.push(read));

    // All three queued jobs have priority 100, so arrival order decides and this pop takes the
    // analysis of a.wav, not the read job for the same path. That frees the path for the push
    // below.
    EXPECT_EQ(pathOf(queue.pop()), QStringLiteral("/music/a.wav"));
    EXPECT_TRUE(queue.push(analysisJob(QStringLiteral("/music/a.wav"), 100))) << "taken out: accepted again";
}

TEST(JobQueueTest, ClearedJobsLeaveEmptyPopsBehind)
{
    JobQueue queue;
    queue.push(analysisJob(QStringLiteral("/a"), 100));
    SpiderJob folder(SpiderJob::TaskAddFolders, 100, QVariant());
    queue.push(folder);
    // Clearing drops the job but not its place in the count. Two pushes therefore still need two
    // pops: the folder job first, then a TaskNone, and only after that is the queue empty. A
    // consumer has to accept TaskNone as a normal result.
    queue.clear(SpiderJob::TaskCreateTqd);
    EXPECT_EQ(queue.pop().taskType, SpiderJob::TaskAddFolders);
    EXPECT_EQ(queue.pop().taskType, SpiderJob::TaskNone) << "the removed job's count";
    EXPECT_TRUE(queue.empty());
}

TEST(DataSpiderTest, DurationTexts)
{
    // The input is milliseconds as text. Up to 3599000 the form is mm:ss, and a single millisecond
    // more switches to hh:mm:ss. Hours wrap after a day: 90061000 ms is 25 h 1 min 1 s and shows
    // as 01:01:01. Text that is no number gives 00:00.
    const std::pair<const char*, const char*> cases[] = {
        {"3599000", "59:59"}, {"3599001", "00:59:59"}, {"abc", "00:00"},        {"", "00:00"},
        {"225000", "03:45"},  {"0", "00:00"},          {"3723000", "01:02:03"}, {"90061000", "01:01:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DataSpider::durationText(QLatin1String(c.first)), QLatin1String(c.second)) << c.first;
}

// ---------------------------------------------------------------------------------------
// The spider on its thread

/** A spider over a fresh database and the browser node, with what it emitted. */
class SpiderTest : public ::testing::Test
{
protected:
    // The slots are connected before any test starts the thread, so no report can be missed.
    // Starting is left to each test, because several must fill the queue first.
    void SetUp() override
    {
        folder = librarytest::makeLibraryFolder();
        spider = std::make_unique<DataSpider>(node.map.get(), spidertest::audioFilters(), *rig.controller);
        // Direct: recorded on the spider's thread under a lock the sanitizer sees.
        QObject::connect(
            spider.get(), &DataSpider::arrivedSong, spider.get(),
            [this](SongPtr song, int result) { record([&] {
                                                   m_arrived.append({song, result});
                                               }); },
            Qt::DirectConnection);
        QObject::connect(
            spider.get(), &DataSpider::arrivedTqd, spider.get(),
            [this](SongPtr song, int result) { record([&] {
                                                   m_analysed.append({song, result});
                                               }); },
            Qt::DirectConnection);
        QObject::connect(
            spider.get(), &DataSpider::startedTqd, spider.get(),
            [this](SongPtr song) { record([&] { m_started << song; }); }, Qt::DirectConnection);
        QObject::connect(
            spider.get(), qOverload<float>(&DataSpider::tqdProgress), spider.get(),
            [this](float percent) { record([&] { m_percents << percent; }); }, Qt::DirectConnection);
        // A lone counter needs no lock: it is atomic, raised on the spider's thread and polled by
        // waitFinished() on the test's thread.
        QObject::connect(
            spider.get(), &DataSpider::finishedQueue, spider.get(), [this] { ++m_finished; }, Qt::DirectConnection);
    }
    // The spider has to go before the fixture's members are destroyed. Members die in reverse
    // order of declaration, so the lock and the lists its slots write to would otherwise be gone
    // while the spider still exists.
    void TearDown() override { spider.reset(); }

    QString file(const QString& name) const { return QDir(folder->path()).filePath(name); }
    /** Waits for the n-th finishedQueue. */
    bool waitFinished(int n = 1)
    {
        // The count runs on for the whole test and is not reset. A second round of jobs must wait
        // for 2, since waiting for 1 again would return at once.
        return processEventsUntil([&] { return m_finished.load() >= n; });
    }
    // The lock is not recursive, so the change passed in must not call arrived(), analysed() or
    // another accessor that takes it; that would deadlock.
    template <typename F>
    void record(F&& change)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        change();
    }
    // Returns a copy taken under the lock, so the caller can index it while the spider's thread
    // appends. The copy holds the same song pointers, not copies of the songs.
    QVector<std::pair<SongPtr, int>> arrived()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_arrived;
    }
    QVector<std::pair<SongPtr, int>> analysed()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_analysed;
    }
    SongsVector started()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_started;
    }
    QVector<float> percents()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_percents;
    }
    int finished() const { return m_finished.load(); }
    /** A song as the file list holds it after reading the database: stored, timestamp loaded. */
    SongPtr storedSong(const QString& path)
    {
        // checkCache() works on a list, hence the list of one. The song returned is the one loaded
        // from the database afterwards, not the one made here.
        SongsVector songs {songAt(path)};
        IDataProvider::checkCache(*rig.controller, songs);
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        return engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), path);
    }

    spidertest::AudioServices services;
    LibraryDatabaseRig rig;
    spidertest::BrowserNode node;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<DataSpider> spider;
    std::mutex m_lock;
    // The number beside each song is the result of the read: the tests expect 0 for tags read, 1
    // for a file that is missing or cannot be opened, and 4 for a song without a path.
    QVector<std::pair<SongPtr, int>> m_arrived;
    // Here the number is the result of the analysis: 0 for done, which includes a song that was
    // already analysed, 1 for a file that does not open and 2 for a stopped analysis.
    QVector<std::pair<SongPtr, int>> m_analysed;
    SongsVector m_started;
    QVector<float> m_percents;
    std::atomic<int> m_finished {0};
};

TEST_F(SpiderTest, RunsQueuedJobsByPriority)
{
    // Songs without a path are reported at once (result 4): the order of the reports is the order of the jobs.
    const SpiderJob::Priority priorities[] = {SpiderJob::PriorityLow, SpiderJob::PriorityNormal, SpiderJob::PriorityLow,
                                              SpiderJob::PriorityHigh};
    // Reports are records of their own: the songs are told apart by their titles.
    int job = 0;
    // Titles 0 to 3 are given to the priorities low, normal, low, high. The expected order is
    // therefore 3, 1, 0, 2, with the two low jobs in order of arrival.
    for (SpiderJob::Priority priority : priorities) {
        const SongPtr song = songAt(QString());
        song->setTitle(QString::number(job++));
        spider->getMetaInfo({song}, false, nullptr, priority);
    }
    // Started only after all four jobs are queued. With the thread already running, the first low
    // job could be taken before the high one arrives, and the queue could run empty more than
    // once.
    spider->startThread(5);
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(arrived().size(), 4);
    EXPECT_EQ(arrived()[0].first->title(), QStringLiteral("3"));
    EXPECT_EQ(arrived()[1].first->title(), QStringLiteral("1"));
    EXPECT_EQ(arrived()[2].first->title(), QStringLiteral("0"));
    EXPECT_EQ(arrived()[3].first->title(), QStringLiteral("2"));
    for (const auto& report : arrived())
        EXPECT_EQ(report.second, 4);
    EXPECT_EQ(finished(), 1) << "the queue ran empty once";
    EXPECT_EQ(node.busy(), 0);
}

TEST_F(SpiderTest, KeepsTheTimeSharingPolicyAndANiceValueWhateverTheJobAsks)
{
    struct Seen
    {
        // The starting values cannot pass the checks below: -1 is no policy and -100 lies outside
        // the nice range of -20 to 19. A slot that never ran is therefore noticed.
        int policy = -1;
        int nice = -100;
        // Linux limits a thread name to 15 characters and the closing zero, so 16 bytes hold any
        // of them.
        char name[16] = {};
    };
    auto seen = std::make_shared<Seen>();
    // Direct: the slot runs on the spider's own thread.
    QObject::connect(
        spider.get(), &DataSpider::arrivedSong, spider.get(),
        [seen](SongPtr, int) {
            sched_param param {};
            pthread_getschedparam(pthread_self(), &seen->policy, &param);
            // On Linux the nice value belongs to a thread, not to the whole process. getpriority()
            // wants the kernel's thread id for that, which pthread_self() does not give.
            seen->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
            pthread_getname_np(pthread_self(), seen->name, sizeof seen->name);
        },
        Qt::DirectConnection);
    // The song without a path is reported without touching a file, which makes it the cheapest way
    // to get the slot called on the spider's thread. High priority is asked for to show that it
    // orders the queue but does not raise the thread.
    spider->getMetaInfo({songAt(QString())}, false, nullptr, SpiderJob::PriorityHigh);
    spider->startThread(10);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(seen->policy, SCHED_OTHER);
    EXPECT_GE(seen->nice, 10);
    // Named after its work, not after the thread that started it.
    EXPECT_STREQ(seen->name, "Tag spider");
}

TEST_F(SpiderTest, DeletingAnIdleSpiderReturns)
{
    spider->startThread(5);
    // Unlike in the priority test, the job comes after the start, so the thread has run and
    // drained its queue before it is deleted.
    spider->getMetaInfo({songAt(QString())}, false);
    ASSERT_TRUE(waitFinished());
    // The thread now waits on an empty queue; a hang here is the failure (the test's time-out).
    spider.reset();
    SUCCEED();
}

TEST_F(SpiderTest, AJobOfAnUnknownKindIsLoggedAndDropped)
{
    librarytest::TypedLogCapture log;
    // The kind is not checked when a job is added: addJob() accepts 99, and the job is dropped
    // only when the thread takes it. The queue still reports that it finished.
    EXPECT_TRUE(spider->addJob(SpiderJob(99, SpiderJob::PriorityNormal, QVariant())));
    spider->startThread(5);
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(log.of(QtDebugMsg).filter(QStringLiteral("Unknown task type in DataSpider. Type is:")).size() == 1)
        << qPrintable(log.of(QtDebugMsg).join(QLatin1Char('\n')));
    EXPECT_TRUE(arrived().isEmpty());
}

TEST_F(SpiderTest, CancelledReadJobsRunAsEmptyPopsAndTheNextJobRuns)
{
    spider->getMetaInfo({songAt(QString())}, false);
    spider->getMetaInfo({songAt(QString())}, false);
    spider->getMetaInfo({}, false) /* queues nothing */;
    // The thread has not started yet, so both read jobs are certain to be still queued. Their
    // songs are never reported, which leaves "next" as the single report below.
    spider->cancelJobs(SpiderJob::TaskReadMetaInfo, false);
    spider->startThread(5);
    const SongPtr next = songAt(QString());
    next->setTitle(QStringLiteral("next"));
    spider->getMetaInfo({next}, false);
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(arrived().size(), 1) << "the cancel flag was cleared when the next job started";
    EXPECT_EQ(arrived()[0].first->title(), QStringLiteral("next"));
}

TEST_F(SpiderTest, ReadsTagsOfNewSongsAndStampsUpToDateOnes)
{
    const QString fresh = file(QStringLiteral("fresh.wav"));
    const QString known = file(QStringLiteral("known.wav"));
    ASSERT_TRUE(spidertest::writeWav(fresh, 44100));
    ASSERT_TRUE(spidertest::writeWav(known, 44100));
    // A side file carries the tags: the reader takes them first.
    SongPtr tags = songAt(fresh);
    tags->setArtist(QStringLiteral("Artist"));
    tags->setTitle(QStringLiteral("Title"));
    tags->setBpm(QStringLiteral("128.0"));
    // Given as 3:45 and expected back as 03:45, both in the report and in the database: the length
    // is brought to two-digit minutes on the way.
    tags->setLength(QStringLiteral("3:45"));
    ASSERT_TRUE(TagReader::updateTqd(tags));

    // "known" is stored with tags, and its file and side file are older than its row.
    rig.store(rig.addFolder(QStringLiteral("/Database/x")), {librarytest::makeSong(known, QStringLiteral("Known"))});
    const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
    QFile knownFile(known);
    // setFileTime() needs an open file. ReadWrite keeps the contents, while WriteOnly alone would
    // truncate the file.
    ASSERT_TRUE(knownFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(knownFile.setFileTime(past, QFileDevice::FileModificationTime));
    knownFile.close();
    const SongPtr knownSong = storedSong(known);
    ASSERT_TRUE(knownSong && knownSong->timestamp().isValid());
    const SongPtr freshSong = storedSong(fresh);
    ASSERT_TRUE(freshSong);
    // The invalid timestamp is what gets this song read, while known.wav keeps its valid one and
    // is found up to date.
    freshSong->setTimestamp(QDateTime()); // never read
    const SongPtr missing = songAt(file(QStringLiteral("gone.wav")));

    spider->startThread(5);
    // Reports follow the order of this list. The middle song is skipped, so fresh.wav is report 0
    // and gone.wav is report 1.
    spider->getMetaInfo({freshSong, knownSong, missing}, false);
    ASSERT_TRUE(waitFinished());

    ASSERT_EQ(arrived().size(), 2) << "the up-to-date song is only stamped";
    // The tags come as records of their own; the songs handed in (a list's rows) stay untouched.
    const SongPtr read = arrived()[0].first;
    EXPECT_EQ(read->fullPath(), freshSong->fullPath());
    EXPECT_EQ(arrived()[0].second, 0);
    EXPECT_EQ(arrived()[1].first->fullPath(), missing->fullPath());
    EXPECT_EQ(arrived()[1].second, 1);
    // Compares pointers, not contents: a report must never be one of the objects passed to
    // getMetaInfo().
    for (const auto& report : arrived())
        EXPECT_TRUE(report.first != freshSong && report.first != knownSong && report.first != missing);
    EXPECT_EQ(read->id(), freshSong->id());
    EXPECT_EQ(read->artist(), QStringLiteral("Artist"));
    EXPECT_EQ(read->title(), QStringLiteral("Title"));
    EXPECT_EQ(read->bpm(), QStringLiteral("128.0"));
    EXPECT_EQ(read->length(), QStringLiteral("03:45"));
    EXPECT_FALSE(isSongFilled(freshSong)) << "the caller's song is not written";
    const SongPtr stored = storedSong(fresh);
    EXPECT_EQ(stored->title(), QStringLiteral("Title")) << "written to the database";
    EXPECT_EQ(stored->length(), QStringLiteral("03:45"));
    EXPECT_EQ(storedSong(known)->title(), QStringLiteral("Known"));
    EXPECT_EQ(node.busy(), 0);

    // Asked to report everything, the up-to-date song is reported as read.
    record([&] { m_arrived.clear(); });
    spider->getMetaInfo({storedSong(known)}, true);
    ASSERT_TRUE(waitFinished(2));
    ASSERT_EQ(arrived().size(), 1);
    EXPECT_EQ(arrived()[0].second, 0);
}

// A file there that no reader opens: its report names a song without tags by its file and
// says it cannot be read, so no row shows empty; one with tags keeps them. Neither is written.
TEST_F(SpiderTest, AFileNoReaderOpensIsReportedByItsNameAndThatItCannotBeRead)
{
    const damagedfiles::Bytes damaged = damagedfiles::foundByFuzzing("damaged-wav-list-claims-2-gb");
    // An empty sample would turn both files into empty ones, and the test would no longer be about
    // damaged contents.
    ASSERT_GT(damaged.getSize(), 0u);
    const QString empty = file(QStringLiteral("empty row.wav"));
    const QString tagged = file(QStringLiteral("tagged row.wav"));
    for (const QString& path : {empty, tagged}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(static_cast<const char*>(damaged.getData()), qint64(damaged.getSize())),
                  qint64(damaged.getSize()));
    }
    rig.store(rig.addFolder(QStringLiteral("/Database/x")),
              {librarytest::makeSong(empty), librarytest::makeSong(tagged, QStringLiteral("Stored Title"))});
    // The tagged row's file changed since it was stored (it was whole then): it is read again.
    QFile changed(tagged);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    // One hour ahead of now makes the file newer than its row. Without this the row with a title
    // would count as up to date and not be reported.
    ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    changed.close();

    spider->startThread(5);
    spider->getMetaInfo({storedSong(empty), storedSong(tagged)}, false);
    ASSERT_TRUE(waitFinished());

    ASSERT_EQ(arrived().size(), 2);
    EXPECT_EQ(arrived()[0].second, 1);
    // The artist column takes the file name without its extension and the title column takes the
    // reason, so a list has text in both.
    EXPECT_EQ(arrived()[0].first->artist(), QStringLiteral("empty row"));
    EXPECT_EQ(arrived()[0].first->title(), QStringLiteral("Cannot be read: damaged WAV file"));
    EXPECT_EQ(arrived()[1].second, 1);
    EXPECT_EQ(arrived()[1].first->title(), QStringLiteral("Stored Title"));
    EXPECT_TRUE(storedSong(empty)->title().isEmpty()) << "not written: it is tried again";
}

TEST_F(SpiderTest, ReportsReadSongsInBatchesAsWellAsOneByOne)
{
    // Filled on the spider's thread, so it is written and read inside record() although it is
    // local to this test.
    std::vector<std::pair<SongsVector, QVector<int>>> batches;
    QObject::connect(
        spider.get(), &DataSpider::arrivedSongs, spider.get(),
        [&](SongsVector songs, QVector<int> results) { record([&] { batches.emplace_back(songs, results); }); },
        Qt::DirectConnection);
    // More songs than one batch holds; every file is missing, so each is reported.
    SongsVector asked;
    // A batch holds at most 256 songs, so 300 need at least two. The test checks the limit and the
    // order but not where the batches are cut.
    for (int n = 0; n < 300; ++n)
        asked.append(songAt(file(QStringLiteral("gone%1.wav").arg(n))));
    spider->startThread(5);
    spider->getMetaInfo(asked, false);
    ASSERT_TRUE(waitFinished());

    SongsVector reported;
    QVector<int> results;
    // Joins the batches in the order they came, so that position n in the joined list can be
    // compared with position n of the request. The accessors are called only after this block
    // because they take the same lock.
    record([&] {
        for (const auto& batch : batches) {
            EXPECT_EQ(batch.first.size(), batch.second.size());
            EXPECT_LE(batch.first.size(), 256);
            reported += batch.first;
            results += batch.second;
        }
    });
    ASSERT_EQ(reported.size(), asked.size());
    for (int n = 0; n < asked.size(); ++n) {
        EXPECT_EQ(reported[n]->fullPath(), asked[n]->fullPath()) << n;
        EXPECT_NE(reported[n], asked[n]) << "a record of its own";
        EXPECT_NE(reported[n], arrived()[n].first) << "not shared with the one-by-one receivers";
        EXPECT_EQ(results[n], 1) << n;
    }
    EXPECT_EQ(arrived().size(), asked.size());
}

TEST_F(SpiderTest, AnalysesASongIntoItsSideFilesAndTheDatabase)
{
    const QString path = file(QStringLiteral("beat.wav"));
    ASSERT_TRUE(spidertest::writeWav(path, 44100 * 4));
    rig.store(rig.addFolder(QStringLiteral("/Database/x")), {librarytest::makeSong(path, QStringLiteral("Beat"))});
    const SongPtr song = storedSong(path);
    ASSERT_TRUE(song);
    // Kept to show later that the analysis wrote the tempo into its own record and not into this
    // object.
    const QString bpmBefore = song->bpm();

    spider->startThread(5);
    EXPECT_TRUE(spider->createTqd(song));
    ASSERT_TRUE(waitFinished());

    ASSERT_EQ(started().size(), 1);
    ASSERT_EQ(analysed().size(), 1);
    EXPECT_EQ(analysed()[0].second, 0);
    // The analysed record is the spider's own; the song handed in (a list's row) is not written.
    const SongPtr analysedSong = analysed()[0].first;
    EXPECT_TRUE(analysedSong != song && started()[0] != song);
    EXPECT_EQ(analysedSong->fullPath(), song->fullPath());
    EXPECT_FALSE(analysedSong->bpm().isEmpty());
    EXPECT_EQ(song->bpm(), bpmBefore);
    // The suffix is added to the whole file name, giving beat.wav.tqd and beat.wav.xml.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".tqd")));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".xml")));
    EXPECT_EQ(storedSong(path)->bpm(), analysedSong->bpm());
    ASSERT_GE(percents().size(), 2);
    EXPECT_EQ(percents().first(), 0.0f);
    EXPECT_EQ(percents().last(), 100.0f);

    // Analysed songs (the record a list shows once it arrived) are not analysed again unless forced.
    const int progressReports = percents().size();
    EXPECT_TRUE(spider->createTqd(analysedSong));
    ASSERT_TRUE(waitFinished(2));
    ASSERT_EQ(analysed().size(), 2);
    EXPECT_EQ(analysed()[1].second, 0);
    EXPECT_EQ(percents().size(), progressReports) << "no second analysis";
}

TEST_F(SpiderTest, AFolderThatCannotBeWrittenKeepsTheTempoInTheLibraryAndIsSaidOnce)
{
    // Two folders of two tracks each, stored in the library, then made read-only.
    const QString folders[] = {file(QStringLiteral("Shared")), file(QStringLiteral("Mounted"))};
    QStringList paths;
    for (const QString& folder : folders) {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const char* name : {"a.wav", "b.wav"}) {
            paths << QDir(folder).filePath(QLatin1String(name));
            ASSERT_TRUE(spidertest::writeWav(paths.last(), 44100 * 4));
        }
    }
    SongsVector songs;
    for (const QString& path : paths)
        songs << librarytest::makeSong(path, QFileInfo(path).baseName());
    // Wave files and rows have to be in place before the folders lose their write permission
    // below.
    rig.store(rig.addFolder(QStringLiteral("/Database/x")), songs);
    testsupport::UnwritableFolder shared(folders[0]);
    testsupport::UnwritableFolder mounted(folders[1]);
    // Some accounts ignore permission bits, root among them. There the side files would be written
    // and the checks below would mean nothing.
    if (!shared.refusesWrites() || !mounted.refusesWrites())
        GTEST_SKIP() << "a folder without write permission still takes files here";

    librarytest::TypedLogCapture log;
    spider->startThread(5);
    for (const QString& path : paths)
        EXPECT_TRUE(spider->createTqd(storedSong(path)));
    ASSERT_TRUE(waitFinished());
    // The notices are flattened to "title: message" so that they can be searched with the same
    // string filters as the log.
    QStringList notices;
    for (const PeakFileManagerImp::Notice& notice : spidertest::AudioServices::peakFiles().takeNotices())
        notices << notice.title + QStringLiteral(": ") + notice.message;

    // Each song is analysed in memory: its tempo reaches the library, nothing lies beside it.
    ASSERT_EQ(analysed().size(), paths.size());
    for (const auto& result : analysed()) {
        const QString path = result.first->path();
        EXPECT_EQ(result.second, 0) << qPrintable(path);
        EXPECT_FALSE(result.first->bpm().isEmpty()) << qPrintable(path);
        EXPECT_EQ(storedSong(path)->bpm(), result.first->bpm()) << qPrintable(path);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tqd"))) << qPrintable(path);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".xml"))) << qPrintable(path);
    }
    // Said once a folder, for the user and in the log alike, with the system's reason.
    ASSERT_EQ(notices.size(), 2) << qPrintable(notices.join('\n'));
    const QStringList warnings = log.of(QtWarningMsg).filter(QStringLiteral("cannot keep the analysis"));
    ASSERT_EQ(warnings.size(), 2) << qPrintable(log.problems().join('\n'));
    for (const QString& folder : folders) {
        const QStringList told = notices.filter(QStringLiteral("tracks in %1:").arg(folder));
        ASSERT_EQ(told.size(), 1) << qPrintable(folder) << "\n" << qPrintable(notices.join('\n'));
        EXPECT_TRUE(told.first().startsWith(QStringLiteral("Analysis not kept: "))) << qPrintable(told.first());
        EXPECT_TRUE(told.first().contains(QStringLiteral("(Permission denied)"))) << qPrintable(told.first());
        // The notice shown to the user is the log's warning for the same folder with the title put
        // in front, so it must end with that whole line.
        EXPECT_TRUE(told.first().endsWith(warnings.filter(folder + QLatin1Char(':')).value(0)))
            << qPrintable(told.first()) << "\n"
            << qPrintable(warnings.join('\n'));
    }
}

TEST_F(SpiderTest, AnalysisOfAFileThatDoesNotOpenWritesNothing)
{
    const SongPtr song = songAt(file(QStringLiteral("gone.wav")));
    spider->startThread(5);
    // A null song is refused at once and queues nothing. A missing file is accepted by the next
    // call, because it is opened only on the spider's thread, and fails there with result 1.
    EXPECT_FALSE(spider->createTqd(SongPtr()));
    EXPECT_TRUE(spider->createTqd(song));
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(analysed().size(), 1);
    EXPECT_EQ(analysed()[0].second, 1);
    EXPECT_FALSE(QFileInfo::exists(song->path() + QStringLiteral(".tqd")));
}

TEST_F(SpiderTest, AStoppedAnalysisReportsFailureAndLeavesTheSideFilesAlone)
{
    const QString path = file(QStringLiteral("long.wav"));
    // Much longer than the other test files, so that plenty of analysis is left when the first
    // progress report cancels it.
    ASSERT_TRUE(spidertest::writeWav(path, 44100 * 30));
    const SongPtr song = songAt(path);
    // Stopped from the analysis itself, at its first progress report.
    QObject::connect(
        spider.get(), qOverload<float>(&DataSpider::tqdProgress), spider.get(),
        [this](float) { spider->cancelJobs(SpiderJob::TaskCreateTqd, false); }, Qt::DirectConnection);
    spider->startThread(5);
    EXPECT_TRUE(spider->createTqd(song, true));
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(analysed().size(), 1);
    EXPECT_EQ(analysed()[0].second, 2);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tqd")));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".xml")));
}

TEST_F(SpiderTest, ASecondAnalysisOfAQueuedSongIsRefused)
{
    const SongPtr song = songAt(file(QStringLiteral("gone.wav")));
    EXPECT_TRUE(spider->createTqd(song));
    // The thread is not running yet, so the first job is certain to be still queued. A new object
    // with the same path is refused, which shows that the path decides.
    EXPECT_FALSE(spider->createTqd(songAt(song->path())));
    spider->startThread(5);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(analysed().size(), 1);
    EXPECT_TRUE(spider->createTqd(song)) << "taken from the queue: accepted again";
    ASSERT_TRUE(waitFinished(2));
}

} // namespace DataSpiderTest_cpp

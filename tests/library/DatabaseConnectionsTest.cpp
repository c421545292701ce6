// Every thread works on the library through a connection of its own: readers never wait for
// a writer on another thread and see only what it committed, a thread's connection goes when
// the thread ends, and a reopened library reaches every thread. The spider adds a tree while
// the GUI thread lists and pages the library it writes to and a background job reads it.
#include "library/providers/DBDataProvider.h"
#include "library/spider/DataSpider.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QDir>
#include <QRunnable>
#include <QSqlDriver>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace DatabaseConnectionsTest_cpp {

using namespace librarytest;

/** Long enough for any loaded machine; a wait that runs out means the other side never came. */
constexpr auto kPatience = std::chrono::seconds(60);

/** A flag one thread raises and another waits for. */
class Signal
{
public:
    void raise()
    {
        // Notified under the lock: the waiter may destroy the signal as soon as it wakes.
        const std::lock_guard<std::mutex> guard(m_lock);
        m_raised = true;
        m_changed.notify_all();
    }
    /** False when it was not raised within the patience. */
    bool wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, kPatience, [this] { return m_raised; });
    }
    bool raised()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_raised;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_raised = false;
};

/** A thread of its own that runs the jobs given to it in turn, as a spider's thread does. */
class Worker
{
public:
    Worker()
        : m_thread([this] { _run(); })
    {
    }
    ~Worker()
    {
        post({});
        m_thread.join();
    }
    /** Runs job on the worker and waits for it. */
    void run(const std::function<void()>& job)
    {
        Signal done;
        post([&] {
            job();
            done.raise();
        });
        EXPECT_TRUE(done.wait());
    }

private:
    void post(std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_changed.notify_all();
    }
    void _run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_changed.wait(guard, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (!job)
                return;
            job();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
};

TEST(DatabaseConnections, AReaderNeitherWaitsForAWriterNorSeesWhatItHasNotCommitted)
{
    LibraryDatabaseRig rig;
    DatabaseController& controller = *rig.controller;
    TypedLogCapture log;
    const QString path = QStringLiteral("/music/written.mp3");
    Signal written;
    Signal commitNow;
    std::atomic<bool> committed {false};
    std::thread writer([&] {
        const QSharedPointer<DatabaseEngine> engine = controller.transaction();
        engine->insertSong(makeSong(path));
        written.raise();
        commitNow.wait();
        committed = engine->commit();
    });
    ASSERT_TRUE(written.wait());

    // Begun and read while the writer holds its transaction: on this thread and on another.
    QSharedPointer<DatabaseEngine> early = controller.readTransaction();
    EXPECT_EQ(early->getSongId(path), -1);
    int seenElsewhere = 0;
    std::thread([&] { seenElsewhere = controller.readTransaction()->getSongId(path); }).join();
    EXPECT_EQ(seenElsewhere, -1);
    EXPECT_FALSE(committed.load()) << "the readers waited for the writer";

    commitNow.raise();
    writer.join();
    ASSERT_TRUE(committed.load());
    // The early reader keeps the state it began reading; one begun after it sees the commit.
    EXPECT_EQ(early->getSongId(path), -1);
    early.reset();
    EXPECT_NE(controller.readTransaction()->getSongId(path), -1);
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

TEST(DatabaseConnections, AReaderInsideAWriterOnItsThreadSeesTheWritersWork)
{
    LibraryDatabaseRig rig;
    const QSharedPointer<DatabaseEngine> writer = rig.controller->transaction();
    ASSERT_TRUE(writer->insertSong(makeSong(QStringLiteral("/music/mine.mp3"))));
    {
        const QSharedPointer<DatabaseEngine> reader = rig.controller->readTransaction();
        EXPECT_NE(reader->getSongId(QStringLiteral("/music/mine.mp3")), -1);
    }
    // The reader's end undid nothing of the writer's.
    EXPECT_TRUE(writer->commit());
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where path = '/music/mine.mp3'")), 1);
}

TEST(DatabaseConnections, AThreadsConnectionGoesWithTheThread)
{
    LibraryDatabaseRig rig;
    const QStringList before = QSqlDatabase::connectionNames();
    int connectionsWhileRunning = 0;
    bool stored = false;
    std::thread([&] {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        stored = engine->insertSong(makeSong(QStringLiteral("/music/thread.mp3"))) && engine->commit();
        connectionsWhileRunning = QSqlDatabase::connectionNames().size();
    }).join();
    EXPECT_TRUE(stored);
    EXPECT_EQ(connectionsWhileRunning, before.size() + 1);
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where path = '/music/thread.mp3'")), 1);
}

/** Keeps the thread it was made on from ending, once made, until its signal is raised. */
struct ThreadEndHold
{
    std::shared_ptr<Signal> release;
    ~ThreadEndHold()
    {
        if (release)
            release->wait();
    }
};

void holdThreadEnd(std::shared_ptr<Signal> release)
{
    // Thread-local objects end in the reverse order they were made: made after the thread's
    // connection, this one ends first, and the system thread stays inside its end meanwhile.
    thread_local ThreadEndHold hold;
    hold.release = std::move(release);
}

TEST(DatabaseConnections, AQtThreadsConnectionIsGoneOnceTheThreadIsWaitedFor)
{
    // An owner that waited for its threads goes next, and at exit Qt's SQL state with it:
    // what the system thread still does after the wait must not touch the connection.
    LibraryDatabaseRig rig;
    const QStringList before = QSqlDatabase::connectionNames();
    const auto work = [&](const std::shared_ptr<Signal>& release) {
        EXPECT_EQ(rig.controller->readTransaction()->getSongId(QStringLiteral("/music/none.mp3")), -1);
        EXPECT_EQ(QSqlDatabase::connectionNames().size(), before.size() + 1);
        holdThreadEnd(release);
    };
    const std::vector<std::pair<const char*, std::function<void(const std::shared_ptr<Signal>&)>>> ends {
        {"QThread",
         [&](const std::shared_ptr<Signal>& release) {
             std::unique_ptr<QThread> thread(QThread::create([&] { work(release); }));
             thread->start();
             thread->wait();
         }},
        {"QThreadPool",
         [&](const std::shared_ptr<Signal>& release) {
             QThreadPool pool;
             pool.start(QRunnable::create([&] { work(release); }));
             pool.waitForDone();
         }},
    };
    for (const auto& end : ends) {
        const auto release = std::make_shared<Signal>();
        end.second(release);
        const QStringList after = QSqlDatabase::connectionNames();
        EXPECT_EQ(after.size(), before.size()) << end.first << ": " << qPrintable(after.join(QStringLiteral(", ")));
        release->raise();
    }
}

TEST(DatabaseConnections, AThreadThatOutlivesALibraryWorksOnTheOneOpenedNext)
{
    const auto first = makeLibraryFolder();
    const auto second = makeLibraryFolder();
    TypedLogCapture log;
    DatabaseController controller;
    ASSERT_TRUE(controller.setDatabasePath(first->path()));
    Worker worker;
    worker.run([&] {
        const QSharedPointer<DatabaseEngine> engine = controller.transaction();
        EXPECT_TRUE(engine->insertSong(makeSong(QStringLiteral("/music/first.mp3"))));
        EXPECT_TRUE(engine->commit());
    });

    ASSERT_TRUE(controller.setDatabasePath(second->path()));
    worker.run([&] {
        const QSharedPointer<DatabaseEngine> engine = controller.transaction();
        EXPECT_EQ(engine->getSongId(QStringLiteral("/music/first.mp3")), -1) << "still on the first file";
        EXPECT_TRUE(engine->insertSong(makeSong(QStringLiteral("/music/second.mp3"))));
        EXPECT_TRUE(engine->commit());
    });
    EXPECT_EQ(sqlTexts(QStringLiteral("select path from Songs")), QStringList {"/music/second.mp3"});
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

/** Holds the spider inside its first write, with its transaction open, until released. */
struct SpiderHold
{
    Signal inside;
    Signal release;
    std::atomic<bool> once {false};
    std::atomic<bool> releasedUnasked {false};
};

SpiderHold* g_hold = nullptr;

void holdSpider(void*, int, const char*, const char*, sqlite3_int64)
{
    if (!g_hold || g_hold->once.exchange(true))
        return;
    g_hold->inside.raise();
    if (!g_hold->release.wait())
        g_hold->releasedUnasked = true;
}

TEST(DatabaseConnections, TheGuiThreadListsAndPagesWhileTheSpiderWrites)
{
    spidertest::AudioServices services;
    spidertest::BrowserNode node;
    LibraryDatabaseRig rig;
    const auto music = makeLibraryFolder();
    for (int d = 0; d < 3; ++d) {
        const QString dir = QDir(music->path()).filePath(QStringLiteral("dir%1").arg(d));
        ASSERT_TRUE(QDir().mkpath(dir));
        for (int n = 0; n < 4; ++n)
            ASSERT_TRUE(spidertest::writeWav(QDir(dir).filePath(QStringLiteral("song%1.wav").arg(n)), 2000));
    }
    // Already in the library: what the GUI thread lists and pages while the spider adds.
    DBDataProvider gui(*rig.controller);
    const FolderPtr root = gui.rootFolder();
    SongsVector known = makeSongs(30, QStringLiteral("known"));
    gui.addSongs(known);

    SpiderHold hold;
    g_hold = &hold;
    rig.controller->setConnectionObserver([](QSqlDatabase& connection) {
        const QVariant handle = connection.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            sqlite3_update_hook(*static_cast<sqlite3* const*>(handle.data()), &holdSpider, nullptr);
    });
    std::atomic<bool> finished {false};
    {
        QSharedPointer<IDataProvider> added(new DBDataProvider(*rig.controller));
        DataSpider spider(node.map.get(), spidertest::audioFilters(), *rig.controller);
        QObject::connect(
            &spider, &DataSpider::finishedQueue, &spider, [&] { finished = true; }, Qt::DirectConnection);
        spider.startThread(5);
        spider.addFolder(added, added->rootFolder(), music->path(), true);
        ASSERT_TRUE(hold.inside.wait());

        // The spider holds the writers' lock and an open transaction now.
        ASSERT_TRUE(gui.cd(root));
        EXPECT_EQ(gui.songsCount(), 30);
        QVector<FolderPtr> folders;
        EXPECT_TRUE(gui.folders(folders));
        EXPECT_TRUE(folders.isEmpty()) << "nothing of the spider's uncommitted folder";
        QVector<SongPtr> page;
        EXPECT_TRUE(gui.songs(page, SongPtr(), 10));
        EXPECT_TRUE(gui.songs(page, page.last(), 10));
        EXPECT_EQ(titlesOf(page).mid(10, 2), QStringList({"known11", "known12"}));
        // A background job of the browser reads on a clone at the same time.
        int countedElsewhere = -1;
        std::unique_ptr<IDataProvider> clone(gui.clone());
        std::thread job([&] { countedElsewhere = clone->songsCount(); });
        job.join();
        EXPECT_EQ(countedElsewhere, 30);
        EXPECT_FALSE(hold.releasedUnasked.load()) << "the GUI thread waited for the spider";
        hold.release.raise();

        ASSERT_TRUE(testsupport::processEventsUntil([&] { return finished.load(); }, 60000));
    }
    g_hold = nullptr;
    ASSERT_TRUE(gui.cd(root));
    EXPECT_EQ(gui.songsCount(), 30 + 12);
    QVector<FolderPtr> folders;
    EXPECT_TRUE(gui.folders(folders));
    EXPECT_EQ(folders.size(), 3);
}

} // namespace DatabaseConnectionsTest_cpp

// The library's one connection from several threads: a thread waits for another's
// transaction and then sees its commit, a reader nested in a writer sees its work, a
// reopened library reaches a thread that outlived the first one, and an add keeps the tags
// it read when the files were registered between its look-up and its write.
#include "library/providers/DBDataProvider.h"
#include "library/spider/DataSpider.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/SpiderRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QDir>
#include <QFile>
#include <QSqlDriver>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fileref.h>
#include <tag.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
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

TEST(DatabaseConnections, AThreadWaitsForAnotherThreadsTransactionAndThenSeesItsCommit)
{
    LibraryDatabaseRig rig;
    DatabaseController& controller = *rig.controller;
    TypedLogCapture log;
    const QString path = QStringLiteral("/music/written.mp3");
    Signal written;
    Signal commitNow;
    std::thread writer([&] {
        const QSharedPointer<DatabaseEngine> engine = controller.transaction();
        engine->insertSong(makeSong(path));
        written.raise();
        commitNow.wait();
        EXPECT_TRUE(engine->commit());
    });
    ASSERT_TRUE(written.wait());

    // Asked for while the writer holds its transaction: the reader can only come after it.
    int seenElsewhere = -1;
    std::thread reader([&] { seenElsewhere = controller.transaction()->getSongId(path); });
    commitNow.raise();
    writer.join();
    reader.join();
    EXPECT_NE(seenElsewhere, -1);
    EXPECT_NE(controller.transaction()->getSongId(path), -1);
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

TEST(DatabaseConnections, AReaderInsideAWriterOnItsThreadSeesTheWritersWork)
{
    LibraryDatabaseRig rig;
    const QSharedPointer<DatabaseEngine> writer = rig.controller->transaction();
    ASSERT_TRUE(writer->insertSong(makeSong(QStringLiteral("/music/mine.mp3"))));
    {
        const QSharedPointer<DatabaseEngine> reader = rig.controller->transaction();
        EXPECT_NE(reader->getSongId(QStringLiteral("/music/mine.mp3")), -1);
    }
    // The reader's end undid nothing of the writer's.
    EXPECT_TRUE(writer->commit());
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where path = '/music/mine.mp3'")), 1);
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

/**
    Another writer's rows, committed through a connection of the test's own the moment
    the library's connection has read the songs for the first time since armed.
*/
struct Interloper
{
    sqlite3* connection = nullptr;
    QStringList statements;
    std::atomic<bool> armed {false};
    std::atomic<int> failures {0};
};

Interloper* g_interloper = nullptr;

int commitAfterFirstSongsRead(unsigned type, void*, void* statement, void*)
{
    // Profiled statements have run: whatever state they read, they read it already.
    const char* text = type == SQLITE_TRACE_PROFILE ? sqlite3_sql(static_cast<sqlite3_stmt*>(statement)) : nullptr;
    if (!g_interloper || !text || !std::strstr(text, "from Songs") || !g_interloper->armed.exchange(false))
        return 0;
    for (const QString& sql : qAsConst(g_interloper->statements))
        if (sqlite3_exec(g_interloper->connection, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            ++g_interloper->failures;
    return 0;
}

TEST(DatabaseConnections, AnAddKeepsTheTagsItReadOfFilesAListingRegisteredMeanwhile)
{
    // Showing a directory of the music folder registers its files in the library with no
    // tags yet; here that happens after the spider looked the directory up and before it
    // writes what it read.
    spidertest::AudioServices services;
    spidertest::BrowserNode node;
    LibraryDatabaseRig rig;
    const auto music = makeLibraryFolder();
    const QString dir = QDir(music->path()).filePath(QStringLiteral("Two Tempos"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QStringList titles {QStringLiteral("Four Beats Faster"), QStringLiteral("Steady Hundred Twenty")};
    Interloper listing;
    for (int n = 0; n < titles.size(); ++n) {
        const QString path = QDir(dir).filePath(QStringLiteral("song%1.wav").arg(n));
        ASSERT_TRUE(spidertest::writeWav(path, 2000));
        TagLib::FileRef tagged(QFile::encodeName(path).constData(), false);
        ASSERT_FALSE(tagged.isNull());
        tagged.tag()->setTitle(titles.at(n).toStdString());
        ASSERT_TRUE(tagged.save());
        listing.statements
            << QStringLiteral("insert into Songs (path, timestamp) values ('%1', datetime('now'))").arg(path);
    }
    QSharedPointer<IDataProvider> added(new DBDataProvider(*rig.controller));

    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(rig.filePath()).constData(), &listing.connection, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(listing.connection, 60000);
    const QVariant handle = QSqlDatabase::database(QSqlDatabase::defaultConnection, false).driver()->handle();
    ASSERT_EQ(qstrcmp(handle.typeName(), "sqlite3*"), 0);
    sqlite3* library = *static_cast<sqlite3* const*>(handle.data());
    g_interloper = &listing;
    listing.armed = true;
    sqlite3_trace_v2(library, SQLITE_TRACE_PROFILE, &commitAfterFirstSongsRead, nullptr);
    std::atomic<bool> finished {false};
    {
        DataSpider spider(node.map.get(), spidertest::audioFilters(), *rig.controller);
        QObject::connect(
            &spider, &DataSpider::finishedQueue, &spider, [&] { finished = true; }, Qt::DirectConnection);
        spider.startThread(5);
        spider.addFolder(added, added->rootFolder(), dir, false);
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return finished.load(); }, 60000));
    }
    sqlite3_trace_v2(library, 0, nullptr, nullptr);
    g_interloper = nullptr;
    sqlite3_close(listing.connection);
    ASSERT_FALSE(listing.armed.load()) << "the spider never read the songs";
    ASSERT_EQ(listing.failures.load(), 0);

    DBDataProvider reader(*rig.controller);
    ASSERT_TRUE(reader.cd(reader.rootFolder()));
    SongsVector shown;
    ASSERT_TRUE(reader.songs(shown));
    QStringList shownTitles = titlesOf(shown);
    shownTitles.sort();
    EXPECT_EQ(shownTitles.join(QStringLiteral(", ")).toStdString(), titles.join(QStringLiteral(", ")).toStdString())
        << "the tags read by the add are lost";
}

} // namespace DatabaseConnectionsTest_cpp

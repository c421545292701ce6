// The one library connection used from several threads: engines taken in turn by the GUI
// thread, a pool thread and a plain thread each see what the others committed, and a
// thread asking for an engine waits while another thread holds one.
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace DatabaseThreadsTest_cpp {

using namespace librarytest;

/** In one engine: checks that every earlier song is there, then stores its own. */
bool takeATurn(DatabaseController& controller, const QStringList& earlier, const QString& own)
{
    const QSharedPointer<DatabaseEngine> engine = controller.transaction();
    bool seen = true;
    for (const QString& path : earlier)
        seen = seen && engine->getSongId(path) != -1;
    return seen && engine->insertSong(makeSong(own)) && engine->commit();
}

/** Runs f on a thread of a new pool, as the browser's jobs run, and returns its result. */
template <typename F>
bool onPoolThread(F f)
{
    // A new pool each time: its thread starts after everything done here, which the thread
    // sanitizer sees; a reused thread takes its task under Qt's own locks, which it does not.
    QThreadPool pool;
    std::promise<bool> result;
    std::future<bool> future = result.get_future();
    pool.start([&] { result.set_value(f()); });
    return future.get();
}

TEST(DatabaseThreads, EnginesTakenInTurnByTheGuiThreadAPoolThreadAndAPlainThread)
{
    LibraryDatabaseRig rig;
    DatabaseController& controller = *rig.controller;
    TypedLogCapture log;
    QStringList stored;
    for (int round = 0; round < 3; ++round) {
        const QString gui = QStringLiteral("/music/gui%1.mp3").arg(round);
        EXPECT_TRUE(takeATurn(controller, stored, gui)) << round;
        stored.append(gui);

        const QString pool = QStringLiteral("/music/pool%1.mp3").arg(round);
        EXPECT_TRUE(onPoolThread([&] { return takeATurn(controller, stored, pool); })) << round;
        stored.append(pool);

        const QString plain = QStringLiteral("/music/plain%1.mp3").arg(round);
        bool plainDone = false;
        std::thread thread([&] { plainDone = takeATurn(controller, stored, plain); });
        thread.join();
        EXPECT_TRUE(plainDone) << round;
        stored.append(plain);
    }
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs")), 9);
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

TEST(DatabaseThreads, EnginesAskedForAtOnceNeverOverlap)
{
    LibraryDatabaseRig rig;
    DatabaseController& controller = *rig.controller;
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    std::atomic<int> alive {0};
    std::atomic<int> overlaps {0};
    std::atomic<int> failures {0};
    auto work = [&](const QString& name) {
        for (int i = 0; i < 10; ++i) {
            const QSharedPointer<DatabaseEngine> engine = controller.transaction();
            if (alive.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            const SongPtr song = makeSong(QStringLiteral("/music/%1-%2.mp3").arg(name).arg(i));
            const int before = engine->songsCount(crate);
            if (!engine->insertSong(song))
                failures.fetch_add(1);
            engine->insertRelations(crate, {song});
            if (engine->songsCount(crate) != before + 1 || !engine->commit())
                failures.fetch_add(1);
            alive.fetch_sub(1);
        }
        return true;
    };
    std::thread first([&] { work(QStringLiteral("first")); });
    std::thread second([&] { work(QStringLiteral("second")); });
    const bool pooled = onPoolThread([&] { return work(QStringLiteral("pool")); });
    work(QStringLiteral("gui"));
    first.join();
    second.join();
    EXPECT_TRUE(pooled);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    // Every song got a position of its own.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(distinct position) from Relations")), 40);
}

TEST(DatabaseThreads, AskingForAnEngineWaitsWhileAnotherThreadHoldsOne)
{
    LibraryDatabaseRig rig;
    DatabaseController& controller = *rig.controller;
    std::atomic<bool> asking {false};
    std::atomic<bool> released {false};
    bool releasedFirst = false;
    bool sawTheHolder = false;

    QSharedPointer<DatabaseEngine> held = controller.transaction();
    std::thread waiter([&] {
        asking = true;
        const QSharedPointer<DatabaseEngine> engine = controller.transaction();
        releasedFirst = released.load();
        sawTheHolder = engine->getSongId(QStringLiteral("/music/held.mp3")) != -1;
    });
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return asking.load(); }));
    // Work the waiter would see half done if it got in now.
    for (const SongPtr& song : makeSongs(50, QStringLiteral("busy")))
        held->insertSong(song);
    held->insertSong(makeSong(QStringLiteral("/music/held.mp3")));
    EXPECT_TRUE(held->commit());
    released = true;
    held.reset();
    waiter.join();
    EXPECT_TRUE(releasedFirst);
    EXPECT_TRUE(sawTheHolder);
}

} // namespace DatabaseThreadsTest_cpp

// A thread that holds a database engine and asks for another gets one nested in the first:
// the inner engine's commit hands its work to the outer one, its rollback undoes its own
// work only, and nothing lasts until the outer engine commits. So operations of the
// providers, each taking its own engine, become one whole. Real SQLite file.
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/providers/DBDataProvider.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <gtest/gtest.h>

#include <QSemaphore>

#include <atomic>
#include <thread>

namespace DatabaseNestedTransactionTest_cpp {

using namespace librarytest;

struct NestingCase
{
    const char* name;
    bool innerCommits;
    bool outerCommits;
    /** The folders that last, ordered by path. */
    QStringList kept;
};

class NestedTransaction : public ::testing::TestWithParam<NestingCase>
{
protected:
    LibraryDatabaseRig rig;
};

TEST_P(NestedTransaction, OnlyTheOutermostCommitMakesWorkLast)
{
    const NestingCase& c = GetParam();
    {
        const QSharedPointer<DatabaseEngine> outer = rig.controller->transaction();
        EXPECT_TRUE(outer->insertFolder(QStringLiteral("/Database/outer"), 0));
        {
            const QSharedPointer<DatabaseEngine> inner = rig.controller->transaction();
            EXPECT_TRUE(inner->insertFolder(QStringLiteral("/Database/inner"), 0));
            EXPECT_TRUE(inner->folder(QStringLiteral("/Database/outer"))) << "the inner engine sees the outer's work";
            if (c.innerCommits) {
                EXPECT_TRUE(inner->commit());
            }
        }
        EXPECT_EQ(bool(outer->folder(QStringLiteral("/Database/inner"))), c.innerCommits);
        // The outer engine goes on after the inner one ended, committed or not.
        EXPECT_TRUE(outer->insertFolder(QStringLiteral("/Database/later"), 0));
        if (c.outerCommits) {
            EXPECT_TRUE(outer->commit());
        }
    }
    EXPECT_EQ(sqlTexts(QStringLiteral("select path from Folders order by path")), c.kept);
    // The lock is free again: another engine begins and commits as usual.
    const QSharedPointer<DatabaseEngine> next = rig.controller->transaction();
    EXPECT_TRUE(next->insertFolder(QStringLiteral("/Database/next"), 0));
    EXPECT_TRUE(next->commit());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestedTransaction,
    ::testing::Values(NestingCase {"BothCommit", true, true, {"/Database/inner", "/Database/later", "/Database/outer"}},
                      NestingCase {"TheInnerRollsBack", false, true, {"/Database/later", "/Database/outer"}},
                      NestingCase {"TheOuterRollsBack", true, false, {}},
                      NestingCase {"BothRollBack", false, false, {}}),
    [](const ::testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

TEST(NestedTransactionProviders, AFolderAndItsSongsMadeInsideOneEngineLastOrGoTogether)
{
    LibraryDatabaseRig rig;
    DBDataProvider library(*rig.controller);
    for (const bool commit : {false, true}) {
        const QSharedPointer<DatabaseEngine> whole = rig.controller->transaction();
        ASSERT_TRUE(library.cd(library.rootFolder()));
        const FolderPtr folder = library.addFolder(QStringLiteral("/Database/set"));
        ASSERT_TRUE(folder);
        ASSERT_TRUE(library.cd(folder));
        SongsVector songs = makeSongs(2);
        library.addSongs(songs);
        if (commit) {
            EXPECT_TRUE(whole->commit());
        }
    }
    // The dropped attempt left nothing; the committed one left the folder with its songs, in the root too.
    EXPECT_EQ(sqlTexts(QStringLiteral("select path from Folders order by path")),
              QStringList({"/Database/", "/Database/set"}));
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs")), 2);
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Relations")), 4);
}

TEST(NestedTransactionThreads, AnotherThreadWaitsUntilTheOutermostEngineIsReleased)
{
    LibraryDatabaseRig rig;
    std::atomic<bool> got {false};
    QSemaphore asking;
    QSharedPointer<DatabaseEngine> outer = rig.controller->transaction();
    std::thread other([&] {
        asking.release();
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        got = true;
    });
    asking.acquire();
    {
        const QSharedPointer<DatabaseEngine> inner = rig.controller->transaction();
        EXPECT_TRUE(inner->insertFolder(QStringLiteral("/Database/x"), 0));
        EXPECT_TRUE(inner->commit());
    }
    // Released, the inner engine leaves the lock with the outer one.
    EXPECT_FALSE(got.load());
    outer.reset();
    other.join();
    EXPECT_TRUE(got.load());
}

} // namespace DatabaseNestedTransactionTest_cpp

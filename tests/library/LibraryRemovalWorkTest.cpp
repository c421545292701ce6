// How much of the library a removal reads: removing songs from "/Database/" looks at the rows
// of those songs, not at every folder below the root; a removal a DJ waits on does not read
// every song of the library to clean up, and the sweep it leaves due still removes what it
// should. The work is SQLite's own count of steps on the library's connection.
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/providers/DBDataProvider.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QSqlDriver>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace LibraryRemovalWorkTest_cpp {

using namespace librarytest;

/** While in scope, counts the steps SQLite takes on the library's connection (one call per 10 steps). */
class StepCount
{
public:
    StepCount()
    {
        const QVariant handle = QSqlDatabase::database(QSqlDatabase::defaultConnection, false).driver()->handle();
        EXPECT_EQ(qstrcmp(handle.typeName(), "sqlite3*"), 0);
        m_connection = *static_cast<sqlite3* const*>(handle.constData());
        sqlite3_progress_handler(m_connection, 10, &StepCount::step, this);
    }
    ~StepCount() { sqlite3_progress_handler(m_connection, 0, nullptr, nullptr); }
    StepCount(const StepCount&) = delete;
    StepCount& operator=(const StepCount&) = delete;

    long long calls = 0;

private:
    static int step(void* data)
    {
        ++static_cast<StepCount*>(data)->calls;
        return 0;
    }
    sqlite3* m_connection = nullptr;
};

/** A library whose root has folders child folders besides one that holds songs songs; others more songs in the root alone. */
struct Library
{
    Library(int folders, int songs, int others)
    {
        const FolderPtr root = provider.rootFolder();
        {
            const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
            for (int n = 0; n < folders; ++n)
                engine->insertFolder(QStringLiteral("/Database//empty/%1").arg(n), int(root->id()));
            EXPECT_TRUE(engine->commit());
        }
        if (others > 0) {
            provider.cd(root);
            QVector<SongPtr> rest = makeSongs(others, QStringLiteral("other"));
            provider.addSongs(rest);
        }
        provider.cd(root);
        child = provider.addFolder(QStringLiteral("/Database//set"));
        EXPECT_TRUE(child && provider.cd(child));
        QVector<SongPtr> placed = makeSongs(songs);
        provider.addSongs(placed);
        // Old enough for the clean-up, once nothing holds them.
        sqlColumn(QStringLiteral("update Songs set timestamp = datetime('now', '-3 days')"));
    }

    /** The songs of folder as stored, with their ids. */
    SongsVector stored(const FolderPtr& folder)
    {
        provider.cd(folder);
        SongsVector songs;
        EXPECT_TRUE(provider.songs(songs));
        return songs;
    }

    LibraryDatabaseRig rig;
    DBDataProvider provider {*rig.controller};
    FolderPtr child;
};

/** The steps of removing the set's songs standing in the root, with folders other folders below it. */
long long stepsToRemoveFromTheRoot(int folders)
{
    Library library(folders, 20, 0);
    const SongsVector songs = library.stored(library.child);
    EXPECT_EQ(songs.size(), 20);
    library.provider.cd(library.provider.rootFolder());
    long long calls = 0;
    {
        StepCount steps;
        EXPECT_TRUE(library.provider.removeSongs(songs));
        calls = steps.calls;
    }
    EXPECT_TRUE(library.stored(library.child).isEmpty());
    EXPECT_TRUE(library.stored(library.provider.rootFolder()).isEmpty());
    return calls;
}

// 20 songs taken out of the root of a library with 50 and with 2,000 folders below the root:
// the work follows the songs' own rows, not the folders (it grew with both before).
TEST(LibraryRemovalWork, RemovingFromTheRootReadsTheSongsRowsNotEveryFolder)
{
    const long long few = stepsToRemoveFromTheRoot(50);
    const long long many = stepsToRemoveFromTheRoot(2000);
    EXPECT_LT(many, 2 * few) << few << " steps with 50 folders, " << many << " with 2,000";
}

/** The steps of removing 10 songs from a child folder of a library with others more songs, the sweep deferred. */
long long stepsToRemoveFromAFolder(int others)
{
    Library library(0, 10, others);
    library.rig.controller->setCleanUpDeferred(true);
    const SongsVector songs = library.stored(library.child);
    library.provider.cd(library.child);
    long long calls = 0;
    {
        StepCount steps;
        EXPECT_TRUE(library.provider.removeSongs(songs));
        calls = steps.calls;
    }
    // The removed songs, old and held by nothing, are gone with the removal itself.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where path like '/music/song%'")), 0);
    EXPECT_TRUE(library.rig.controller->cleanUpDue());
    return calls;
}

// A removal a DJ waits on cleans up the songs it took out, not the whole library.
TEST(LibraryRemovalWork, ARemovalDoesNotReadEverySongOfTheLibrary)
{
    const long long small = stepsToRemoveFromAFolder(100);
    const long long large = stepsToRemoveFromAFolder(3000);
    EXPECT_LT(large, 2 * small) << small << " steps beside 100 songs, " << large << " beside 3,000";
}

struct SweepCase
{
    const char* name;
    bool deferred;
};

class LibrarySweep : public ::testing::TestWithParam<SweepCase>
{};

// Songs left unplaced by an earlier removal while still young are swept by a later removal:
// at once, or, deferred, by the sweep the removal leaves due. Young and placed songs stay.
TEST_P(LibrarySweep, ALaterRemovalSweepsWhatEarlierOnesLeft)
{
    Library library(2, 3, 0);
    DatabaseController& controller = *library.rig.controller;
    controller.setCleanUpDeferred(GetParam().deferred);
    sqlColumn(QStringLiteral("update Songs set timestamp = datetime('now')"));
    SongsVector songs = library.stored(library.child);
    library.provider.cd(library.child);
    ASSERT_TRUE(library.provider.removeSongs(songs.mid(0, 1)));
    ASSERT_TRUE(controller.cleanUpDueSongs());
    // song1 is held by nothing now, but young: it stays. Days later it is old.
    EXPECT_EQ(sqlTexts(QStringLiteral("select title from Songs order by title")),
              QStringList({"song1", "song2", "song3"}));
    sqlColumn(QStringLiteral("update Songs set timestamp = datetime('now', '-3 days') where title = 'song1'"));

    library.provider.cd(library.child);
    ASSERT_TRUE(library.provider.removeSongs({}));
    EXPECT_EQ(controller.cleanUpDue(), GetParam().deferred);
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where title = 'song1'")),
              GetParam().deferred ? 1 : 0);
    ASSERT_TRUE(controller.cleanUpDueSongs());
    EXPECT_FALSE(controller.cleanUpDue());
    EXPECT_EQ(sqlTexts(QStringLiteral("select title from Songs order by title")), QStringList({"song2", "song3"}));
}

INSTANTIATE_TEST_SUITE_P(LibraryRemovalWork, LibrarySweep,
                         ::testing::Values(SweepCase {"AtOnce", false}, SweepCase {"Deferred", true}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

} // namespace LibraryRemovalWorkTest_cpp

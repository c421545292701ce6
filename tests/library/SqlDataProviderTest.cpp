// The base of the database-backed providers on a real library: the root made on the first
// run, the cursor, making folders (numbered when taken), renaming a folder with the folders
// below it, listing and paging songs, reordering them and writing their texts back.
#include "library/providers/DBDataProvider.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace SqlDataProviderTest_cpp {

using namespace librarytest;

/** The base as a provider of the crates root: nested folders without the crates' own rules. */
class NestedProvider : public SqlDataProvider
{
public:
    // The root is set up in this constructor's body, after the base is complete. Virtual calls
    // made from here reach this class's type(), which they could not do from the base's own
    // constructor.
    explicit NestedProvider(DatabaseController& database)
        : SqlDataProvider(database)
    {
        initRoot("Crates");
    }
    QString type() override { return CRATES_DATA_PROVIDER_TYPE; }
    IDataProvider* clone() override
    {
        // The copy shares the database controller but gets a cursor of its own, set to the folder
        // current here. With no current folder, cd() receives null and the copy has none either.
        // The caller owns the result.
        auto* copy = new NestedProvider(database());
        copy->cd(pwd());
        return copy;
    }
    DataProviderStateWatch* stateWatch() override { return nullptr; }
    bool removeFolders(const QVector<FolderPtr>&, QVector<FolderPtr>&) override { return false; }
    void addSongs(QVector<SongPtr>& songs) override
    {
        // Songs and relations go into one transaction. The songs come first, because a relation
        // row refers to its song by id. The relations point at pwd(), so a test has to cd() into a
        // stored folder before it adds songs.
        const QSharedPointer<DatabaseEngine> engine = database().transaction();
        engine->insertSongs(songs);
        engine->insertRelations(pwd(), songs);
        engine->commit();
    }
    bool removeSongs(const QVector<SongPtr>&) override { return false; }
};

QStringList pathsOf(const QVector<FolderPtr>& folders)
{
    QStringList paths;
    for (const FolderPtr& folder : folders)
        paths.append(folder->path());
    return paths;
}

QString allFolderRows()
{
    // Gives the whole table as one string of "path idParent" entries in path order, such as
    // "/Crates/ 0|/Database/ 0". Comparing it before and after a call shows any row added,
    // removed, renamed or moved to another parent.
    return sqlTexts(QStringLiteral("select path || ' ' || idParent from Folders order by path")).join(QLatin1Char('|'));
}

class SqlProvider : public ::testing::Test
{
protected:
    // Has to stay above the provider: members are built in this order, and the provider's
    // constructor already uses the controller. That constructor also makes the "/Crates/" row, so
    // each test starts with it in the table.
    LibraryDatabaseRig rig;
    NestedProvider crates {*rig.controller};
};

TEST_F(SqlProvider, TheRootIsMadeOnceAndIsWhereAProviderStarts)
{
    const FolderPtr root = crates.rootFolder();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->path(), QStringLiteral("/Crates/"));
    EXPECT_EQ(root->name(), QStringLiteral("Crates"));
    EXPECT_EQ(root->parentId(), 0);
    EXPECT_EQ(crates.pwd(), root);

    // Building this second provider adds its own root row, which is why the listing at the end
    // shows two roots.
    DBDataProvider library(*rig.controller);
    ASSERT_TRUE(library.rootFolder());
    EXPECT_EQ(library.rootFolder()->name(), QStringLiteral("DataBase"));
    EXPECT_EQ(library.type(), QStringLiteral("/Database/"));

    // A later run finds the rows there.
    NestedProvider again(*rig.controller);
    // The same id shows that the root was found by its path and not inserted a second time.
    EXPECT_EQ(again.rootFolder()->id(), root->id());
    EXPECT_EQ(allFolderRows(), QStringLiteral("/Crates/ 0|/Database/ 0"));
}

TEST_F(SqlProvider, CdToAFolderNotStoredLeavesNoneCurrent)
{
    TypedLogCapture log;
    // cd() answers true even though the folder is unknown, so its result does not tell whether a
    // folder is current. That has to be read from pwd().
    ASSERT_TRUE(crates.cd(FolderPtr(new Folder(QStringLiteral("/Crates/unknown")))));
    EXPECT_FALSE(crates.pwd());
    QVector<FolderPtr> out;
    EXPECT_FALSE(crates.folders(out));
    SongsVector songs;
    EXPECT_FALSE(crates.songs(songs));
    // -1 means there is no current folder to count in. A current folder without songs gives 0, as
    // the paging test shows.
    EXPECT_EQ(crates.songsCount(), -1);
    EXPECT_TRUE(log.problems().isEmpty());

    // A record of a stored path stands for the stored folder.
    const FolderPtr made = rig.addFolder(QStringLiteral("/Crates/known"), crates.rootFolder());
    // This new record carries only the path. Afterwards pwd() has the id of the stored row, so the
    // folder was looked up by path.
    ASSERT_TRUE(crates.cd(FolderPtr(new Folder(QStringLiteral("/Crates/known")))));
    ASSERT_TRUE(crates.pwd());
    EXPECT_EQ(crates.pwd()->id(), made->id());
    // A null folder is a valid target: it clears the cursor.
    EXPECT_TRUE(crates.cd(FolderPtr()));
    EXPECT_FALSE(crates.pwd());
}

TEST_F(SqlProvider, CdToAFolderOfAnotherRootIsLoggedAndTaken)
{
    // The path lies under another root than this provider's "/Crates/". The mismatch is logged as
    // critical, but the cursor moves all the same, so the log entry does not stop the change.
    const FolderPtr foreign = rig.addFolder(QStringLiteral("/PlayLists/list"));
    TypedLogCapture log;
    ASSERT_TRUE(crates.cd(foreign));
    EXPECT_EQ(crates.pwd(), foreign);
    EXPECT_EQ(log.critical(), QStringList({"SqlDataProvider::cd(). Invalid folder \"/PlayLists/list\""}));
}

TEST_F(SqlProvider, AddFolderMakesItUnderTheCurrentFolderOrGivesTheOneThere)
{
    const QString before = allFolderRows();
    // An empty path gives null and must not leave a row behind.
    EXPECT_FALSE(crates.addFolder(QString()));
    EXPECT_EQ(allFolderRows(), before);

    const FolderPtr a = crates.addFolder(QStringLiteral("/Crates/A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parentId(), crates.rootFolder()->id());
    ASSERT_TRUE(crates.cd(a));

    TypedLogCapture log;
    // The path and the parent come from different places. The bare name is put under the
    // provider's root, giving "/Crates/Bare", while the parent is the current folder A. The two
    // therefore disagree, and the message is the only sign of it.
    const FolderPtr bare = crates.addFolder(QStringLiteral("Bare"));
    EXPECT_EQ(log.critical(), QStringList({"SqlDataProvider::addFolder(). Invalid folder path: \"Bare\""}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path(), QStringLiteral("/Crates/Bare"));
    EXPECT_EQ(bare->parentId(), a->id());

    // An existing path keeps its own parent.
    log.clear();
    // The cursor still stands on A. If the existing root were written again with the current
    // folder as its parent, it would become a child of A; the listing below shows that its parent
    // is still 0.
    const FolderPtr existing = crates.addFolder(QStringLiteral("/Crates/"));
    EXPECT_TRUE(log.problems().isEmpty());
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->id(), crates.rootFolder()->id());
    EXPECT_EQ(allFolderRows(),
              QStringLiteral("/Crates/ 0|/Crates/A %1|/Crates/Bare %2").arg(crates.rootFolder()->id()).arg(a->id()));
}

TEST_F(SqlProvider, AddFolderIncrementalTakesTheFirstFreeNumber)
{
    const FolderPtr p = crates.addFolder(QStringLiteral("/Crates/P"));
    // Numbers 1 and 3 are taken and 2 is left free. The result "P (2)" shows that the search
    // counts up from 1 and fills the gap, and does not go on from the highest number.
    ASSERT_TRUE(crates.addFolder(QStringLiteral("/Crates/P (1)")));
    ASSERT_TRUE(crates.addFolder(QStringLiteral("/Crates/P (3)")));
    ASSERT_TRUE(crates.cd(p));
    const FolderPtr second = crates.addFolderIncremental(QStringLiteral("/Crates/P"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path(), QStringLiteral("/Crates/P (2)"));
    EXPECT_EQ(second->parentId(), p->id());
    // A free name is taken as it is, without a number.
    EXPECT_EQ(crates.addFolderIncremental(QStringLiteral("/Crates/Q"))->path(), QStringLiteral("/Crates/Q"));
    EXPECT_FALSE(crates.addFolderIncremental(QString()));
}

TEST_F(SqlProvider, AddFolderIncrementalWritesNothingWhenEveryNumberIsTaken)
{
    {
        // The 101 rows are written straight through the engine in a single transaction. The
        // enclosing block lets go of the engine before the provider starts work of its own on the
        // same database.
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        engine->insertFolder(QStringLiteral("/Crates/P"), 0);
        for (int i = 1; i <= 100; ++i)
            engine->insertFolder(QStringLiteral("/Crates/P (%1)").arg(i), 0);
        ASSERT_TRUE(engine->commit());
    }
    const QString before = allFolderRows();
    // The numbers end at 100. With "P" and "P (1)" to "P (100)" all taken the call gives null, and
    // it does not go on to "P (101)".
    EXPECT_FALSE(crates.addFolderIncremental(QStringLiteral("/Crates/P")));
    EXPECT_EQ(allFolderRows(), before);
    // A number already in the name is not read as one: the whole name is the base, and the first
    // free number is added to it.
    EXPECT_EQ(crates.addFolderIncremental(QStringLiteral("/Crates/P (100)"))->path(),
              QStringLiteral("/Crates/P (100) (1)"));
}

TEST_F(SqlProvider, RenamingAFolderGivesTheFoldersBelowItTheNewPrefix)
{
    const FolderPtr a = crates.addFolder(QStringLiteral("/Crates/A"));
    // Starts with the same characters as "/Crates/A" but does not lie below it. A rename that
    // matched the prefix without the following slash would turn it into "/Crates/XB".
    const FolderPtr sibling = crates.addFolder(QStringLiteral("/Crates/AB"));
    // A new folder's parent comes from the cursor and not from its path. Without these moves B and
    // C would lie below A by path only, with the root as their parent.
    ASSERT_TRUE(crates.cd(a));
    const FolderPtr b = crates.addFolder(QStringLiteral("/Crates/A/B"));
    ASSERT_TRUE(crates.cd(b));
    const FolderPtr c = crates.addFolder(QStringLiteral("/Crates/A/B/C"));
    ASSERT_TRUE(c);

    ASSERT_TRUE(crates.renameFolder(a, QStringLiteral("/Crates/X")));
    // The record passed in is brought up to date along with its row, and its name becomes the last
    // part of the new path.
    EXPECT_EQ(a->path(), QStringLiteral("/Crates/X"));
    EXPECT_EQ(a->name(), QStringLiteral("X"));
    EXPECT_EQ(sqlTexts(QStringLiteral("select path from Folders order by path")),
              QStringList({"/Crates/", "/Crates/AB", "/Crates/X", "/Crates/X/B", "/Crates/X/B/C"}));
    const FolderPtr found = crates.folder(QStringLiteral("/Crates/X/B"));
    ASSERT_TRUE(found);
    // The sub-folder keeps its id, so its row was changed in place and whatever refers to that id
    // still holds.
    EXPECT_EQ(found->id(), b->id());

    // The old name is free again.
    ASSERT_TRUE(crates.cd(crates.rootFolder()));
    const FolderPtr again = crates.addFolder(QStringLiteral("/Crates/A"));
    ASSERT_TRUE(again);
    // A different id shows that this is a new row and not the renamed folder found under its old
    // path.
    EXPECT_NE(again->id(), a->id());
    EXPECT_EQ(sibling->path(), QStringLiteral("/Crates/AB"));
}

TEST_F(SqlProvider, ARenameThatCollidesBelowChangesNothing)
{
    const FolderPtr a = crates.addFolder(QStringLiteral("/Crates/A"));
    ASSERT_TRUE(crates.cd(a));
    ASSERT_TRUE(crates.addFolder(QStringLiteral("/Crates/A/B")));
    // A stray row holding the path the sub-folder would take.
    rig.addFolder(QStringLiteral("/Crates/Y/B"));
    const QString before = allFolderRows();

    TypedLogCapture log;
    // "/Crates/Y" itself is free; the clash is one level down, where "/Crates/A/B" would become
    // the existing "/Crates/Y/B". The rename has to hold for the whole tree or not at all, so
    // neither the rows nor the record of A may change.
    EXPECT_FALSE(crates.renameFolder(a, QStringLiteral("/Crates/Y")));
    EXPECT_EQ(allFolderRows(), before);
    EXPECT_EQ(a->path(), QStringLiteral("/Crates/A"));
    // Three more refusals: a path that is taken, an empty path and no folder. Like the collision
    // they are answered with false alone, without a log entry.
    EXPECT_FALSE(crates.renameFolder(a, QStringLiteral("/Crates/")));
    EXPECT_FALSE(crates.renameFolder(a, QString()));
    EXPECT_FALSE(crates.renameFolder(FolderPtr(), QStringLiteral("/Crates/Z")));
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
    EXPECT_EQ(allFolderRows(), before);
}

TEST_F(SqlProvider, SongsArePagedAndCountedInTheCurrentFolder)
{
    const FolderPtr a = crates.addFolder(QStringLiteral("/Crates/A"));
    const FolderPtr empty = crates.addFolder(QStringLiteral("/Crates/Empty"));
    ASSERT_TRUE(crates.cd(a));
    SongsVector added = makeSongs(5);
    crates.addSongs(added);

    EXPECT_TRUE(crates.hasSongs(a));
    EXPECT_FALSE(crates.hasSongs(empty));
    EXPECT_FALSE(crates.hasSongs(FolderPtr()));
    EXPECT_EQ(crates.songsCount(), 5);

    SongsVector all;
    ASSERT_TRUE(crates.songs(all));
    EXPECT_EQ(titlesOf(all), QStringList({"song1", "song2", "song3", "song4", "song5"}));
    SongsVector page;
    // The start song is not part of its page: two songs after song2 are song3 and song4. A caller
    // can therefore pass the last song of one page to get the next.
    ASSERT_TRUE(crates.songs(page, all[1], 2));
    EXPECT_EQ(titlesOf(page), QStringList({"song3", "song4"}));

    // A clone stands where this one stood and then goes its own way.
    std::unique_ptr<IDataProvider> clone(crates.clone());
    ASSERT_TRUE(clone->pwd());
    EXPECT_EQ(clone->pwd()->id(), a->id());
    EXPECT_EQ(clone->songsCount(), 5);
    ASSERT_TRUE(clone->cd(empty));
    EXPECT_EQ(crates.pwd()->id(), a->id());
    // An empty folder counts 0, which differs from the -1 given when no folder is current.
    EXPECT_EQ(clone->songsCount(), 0);
}

TEST_F(SqlProvider, ALongReadGivesEverySongInOrderWhereverItsBlocksEnd)
{
    const FolderPtr a = crates.addFolder(QStringLiteral("/Crates/A"));
    ASSERT_TRUE(crates.cd(a));
    SongsVector added = makeSongs(2500);
    crates.addSongs(added);
    QStringList titles = titlesOf(added);

    SongsVector all;
    ASSERT_TRUE(crates.songs(all));
    ASSERT_EQ(titlesOf(all), titles);

    // Reads that end inside a block, on a block's end, one past it and at the folder's end.
    const struct
    {
        // An index into the full list, naming the song the read starts after.
        int after; // -1: from the first song
        int count;
        // The smaller of count and the songs left after the start song. After index 475 there are
        // 2500 - 476 = 2024 left, exactly the count asked for. After index 2498 one is left of the
        // ten asked for, and after 2499 none, which still has to succeed.
        int expected;
    } reads[] = {{-1, 1024, 1024},  {-1, 2049, 2049}, {1022, 1024, 1024}, {0, 3000, 2499},
                 {475, 2024, 2024}, {2498, 10, 1},    {2499, 10, 0}};
    for (const auto& read : reads) {
        // The page already holds one song, because a read has to append. That song is taken off
        // again before the comparison, so a read that cleared the list would not match.
        SongsVector page {all.first()};
        ASSERT_TRUE(crates.songs(page, read.after < 0 ? SongPtr() : all[read.after], read.count));
        page.removeFirst();
        // A start of -1 becomes offset 0 here, so reads from the beginning need no case of their
        // own.
        EXPECT_EQ(titlesOf(page), titles.mid(read.after + 1, read.expected)) << read.after << " " << read.count;
    }
}

TEST_F(SqlProvider, ReorderingMovesASongToOrJustAfterItsAnchor)
{
    const FolderPtr a = crates.addFolder(QStringLiteral("/Crates/A"));
    ASSERT_TRUE(crates.cd(a));
    SongsVector added = makeSongs(4);
    crates.addSongs(added);
    SongsVector stored;
    ASSERT_TRUE(crates.songs(stored));
    // Reads the folder again on each call, so the checks see the stored order and not that of the
    // vector in memory.
    const auto order = [&] {
        SongsVector now;
        EXPECT_TRUE(crates.songs(now));
        return titlesOf(now);
    };

    // The first argument is the anchor and the second the song that moves. With false, song1 takes
    // the place song3 held, the third, and the songs between close up: 1 2 3 4 becomes 2 3 1 4.
    ASSERT_TRUE(crates.reorderSong(stored[2], stored[0], false));
    EXPECT_EQ(order(), QStringList({"song2", "song3", "song1", "song4"}));
    // With true the song goes directly behind the anchor: song4 follows song2, and 2 3 1 4 becomes
    // 2 4 3 1.
    ASSERT_TRUE(crates.reorderSong(stored[1], stored[3], true));
    EXPECT_EQ(order(), QStringList({"song2", "song4", "song3", "song1"}));

    const QStringList before = sqlTexts(QStringLiteral("select idSong || ':' || position from Relations"));
    // Another record with the anchor's id. Songs are matched by id, so this asks to move a song
    // next to itself, which succeeds without changing any position.
    const SongPtr sameId = makeSong(QStringLiteral("/music/other.mp3"));
    sameId->setId(stored[0]->id());
    EXPECT_TRUE(crates.reorderSong(stored[0], sameId, true));
    SongPtr outside = makeSong(QStringLiteral("/music/outside.mp3"));
    // An id that no song of the folder has, so the move has to fail.
    outside->setId(999);
    EXPECT_FALSE(crates.reorderSong(stored[0], outside, false));
    EXPECT_FALSE(crates.reorderSong(SongPtr(), stored[0], false));
    EXPECT_EQ(sqlTexts(QStringLiteral("select idSong || ':' || position from Relations")), before);
    // Both songs are stored, but positions belong to a folder: with none current there is nothing
    // to reorder in.
    ASSERT_TRUE(crates.cd(FolderPtr()));
    EXPECT_FALSE(crates.reorderSong(stored[1], stored[0], false));
}

TEST_F(SqlProvider, UpdatedTextsAreWrittenBack)
{
    const FolderPtr a = crates.addFolder(QStringLiteral("/Crates/A"));
    ASSERT_TRUE(crates.cd(a));
    SongsVector added = makeSongs(2);
    crates.addSongs(added);
    // Only the second song is changed. The first keeps its empty artist, which shows that each row
    // gets the text of its own song.
    added[1]->setArtist(QStringLiteral("Someone"));
    crates.updateSongs(added);
    EXPECT_EQ(sqlTexts(QStringLiteral("select artist from Songs order by title")), QStringList({"", "Someone"}));
}

} // namespace SqlDataProviderTest_cpp

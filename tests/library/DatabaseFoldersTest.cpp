// Folders in the library database and the removal of songs: listing and finding folders,
// the folders that hold a song, taking songs out of a root and its children with the check
// on the other children, the temporary id tables and the clean-up of songs no folder holds.
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

namespace DatabaseFoldersTest_cpp {

using namespace librarytest;

// Exercises the engine's folder calls and its ways of taking songs out of folders, then reads the
// result back through the rig or by SQL while the engine's transaction is still open, so the
// checks see uncommitted work. The fixture's four folder pointers stay null until makeTree() fills
// them. Tests that place songs do so with rig.store() before they take their own engine, and call
// rig.readIds() afterwards where a deletion or look-up needs the songs' ids. pathsOf() keeps the
// order of the list it gets, so a test can check the engine's order or sort the paths itself where
// the order doesn't matter.
QStringList pathsOf(const QVector<FolderPtr>& folders)
{
    QStringList paths;
    for (const FolderPtr& folder : folders)
        paths.append(folder->path());
    return paths;
}

// GoogleTest makes a new fixture for each test, so each starts on a library of its own. The tree
// is built on request and not in a set-up step, because some tests need the library without
// folders.
class DatabaseFolders : public ::testing::Test
{
protected:
    /** Root R with children A and B, and C, a folder outside R. */
    void makeTree()
    {
        // The root comes first because its children are stored with its id; a folder added without
        // a parent gets parent id 0.
        root = rig.addFolder(QStringLiteral("/Database/"));
        childA = rig.addFolder(QStringLiteral("/Database/A"), root);
        childB = rig.addFolder(QStringLiteral("/Database/B"), root);
        outside = rig.addFolder(QStringLiteral("/Crates/C"));
    }

    LibraryDatabaseRig rig;
    FolderPtr root, childA, childB, outside;
};

TEST_F(DatabaseFolders, AnEmptyDatabaseListsNothingAndFindsNothing)
{
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    // The list starts with an entry to show that folders() appends and doesn't clear. Finding no
    // rows is a success, so a caller has to look at the list and not at the result.
    QVector<FolderPtr> out {FolderPtr(new Folder(QStringLiteral("/Crates/kept")))};
    EXPECT_TRUE(engine->folders(0, out));
    EXPECT_EQ(pathsOf(out), QStringList({"/Crates/kept"}));
    EXPECT_FALSE(engine->folder(QStringLiteral("/Crates/none")));
    EXPECT_FALSE(engine->folder(7));
    EXPECT_EQ(engine->getFolderId(QStringLiteral("/Crates/none")), -1);
}

TEST_F(DatabaseFolders, ListingsAreOrderedByteWiseAndKnowWhichFoldersHaveChildren)
{
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    ASSERT_TRUE(engine->insertFolder(QStringLiteral("/Crates/"), 0));
    const int idRoot = engine->getFolderId(QStringLiteral("/Crates/"));
    // Compared as UTF-8 bytes, the names begin with 42 for B, 61 for a, 62 for b and C3 for the
    // non-ASCII letter, in hexadecimal. They are inserted in a different order, so the listing has
    // to sort them.
    for (const char* name : {"b", "\xc3\x84rger", "B", "a"})
        ASSERT_TRUE(engine->insertFolder(QStringLiteral("/Crates/") + QString::fromUtf8(name), idRoot));
    const int idB = engine->getFolderId(QStringLiteral("/Crates/b"));
    // A grandchild of the listed folder: it must not appear in the listing, but it has to mark b
    // as having children.
    ASSERT_TRUE(engine->insertFolder(QStringLiteral("/Crates/b/inner"), idB));

    QVector<FolderPtr> out;
    ASSERT_TRUE(engine->folders(idRoot, out));
    // Capitals before small letters, and a non-ASCII letter after both, whatever the locale.
    EXPECT_EQ(pathsOf(out),
              QStringList({"/Crates/B", "/Crates/a", "/Crates/b", QString::fromUtf8("/Crates/\xc3\x84rger")}));
    QStringList withChildren;
    for (const FolderPtr& folder : out) {
        EXPECT_EQ(folder->parentId(), idRoot);
        if (folder->hasChildren())
            withChildren.append(folder->name());
    }
    EXPECT_EQ(withChildren, QStringList({"b"}));

    const FolderPtr byPath = engine->folder(QStringLiteral("/Crates/b"));
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->id(), idB);
    EXPECT_TRUE(byPath->hasChildren());
    const FolderPtr byId = engine->folder(idB);
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->path(), QStringLiteral("/Crates/b"));
    EXPECT_EQ(byId->parentId(), idRoot);
    // Both B and b/inner exist, so this look-up would succeed if paths were compared without
    // regard to case, as LIKE does.
    EXPECT_FALSE(engine->folder(QStringLiteral("/Crates/B/inner")));
}

TEST_F(DatabaseFolders, ATakenPathIsRefusedWithoutAMessage)
{
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    ASSERT_TRUE(engine->insertFolder(QStringLiteral("/Crates/A"), 0));
    ASSERT_TRUE(engine->insertFolder(QStringLiteral("/Crates/B"), 0));
    const int idB = engine->getFolderId(QStringLiteral("/Crates/B"));
    TypedLogCapture log;
    // The path is refused although another parent is given: a path is unique in the whole table,
    // not just within its parent.
    EXPECT_FALSE(engine->insertFolder(QStringLiteral("/Crates/A"), 5));
    EXPECT_FALSE(engine->renameFolder(idB, QStringLiteral("/Crates/A")));
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));

    EXPECT_TRUE(engine->renameFolder(idB, QStringLiteral("/Crates/C")));
    EXPECT_EQ(engine->getFolderId(QStringLiteral("/Crates/C")), idB);
    // An update that matches no row is no error in SQL, so true doesn't tell a caller that a
    // folder was renamed.
    EXPECT_TRUE(engine->renameFolder(999, QStringLiteral("/Crates/D"))) << "no row of that id: nothing to refuse";
    EXPECT_EQ(sqlTexts(QStringLiteral("select path from Folders order by path")),
              QStringList({"/Crates/A", "/Crates/C"}));
}

TEST_F(DatabaseFolders, AFolderWithSongsCannotBeDeletedUntilItIsEmptied)
{
    makeTree();
    rig.store(childA, makeSongs(2));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    TypedLogCapture log;
    // The songs placed in A refer to it, so the foreign key refuses the deletion. deleteFolder()
    // doesn't empty the folder itself; the caller does that first, as below.
    EXPECT_FALSE(engine->deleteFolder(int(childA->id())));
    EXPECT_TRUE(log.problems().isEmpty());
    EXPECT_EQ(engine->getFolderId(childA->path()), childA->id());

    EXPECT_TRUE(engine->deleteSongsFromFolder(int(childA->id())));
    EXPECT_TRUE(engine->deleteFolder(int(childA->id())));
    EXPECT_EQ(engine->getFolderId(childA->path()), -1);
    // An empty folder with sub-folders goes alone; its children stay.
    EXPECT_TRUE(engine->deleteFolder(int(root->id())));
    // B still carries the id of the deleted root, so the database doesn't guard parent ids.
    // Whoever deletes a whole tree has to remove the children too.
    EXPECT_EQ(engine->getFolderId(childB->path()), childB->id());
}

TEST_F(DatabaseFolders, AllParentsAreTheFoldersHoldingTheSongUnderItsProvider)
{
    makeTree();
    const SongsVector songs = makeSongs(2);
    // song1 goes into A and C, song2 into B alone, so B must be missing from the parents of song1.
    rig.store(childA, songs.mid(0, 1));
    rig.store(outside, songs.mid(0, 1));
    rig.store(childB, songs.mid(1, 1));
    // The ids are read after the songs are stored, since the database hands them out with the
    // rows.
    rig.readIds(songs);

    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    QVector<FolderPtr> parents;
    ASSERT_TRUE(engine->allParents(songs[0], parents));
    QStringList paths = pathsOf(parents);
    // Sorted here because the test doesn't rely on the order in which the parents are found.
    paths.sort();
    EXPECT_EQ(paths, QStringList({"/Crates/C", "/Database/A"}));
    for (const FolderPtr& parent : parents)
        EXPECT_EQ(parent->parentId(), parent->id() == childA->id() ? root->id() : 0);

    // The same file under another root is held by none of them.
    const SongPtr asITunes(new Song(QLatin1String(ITUNES_DATA_PROVIDER_TYPE), songs[0]->path()));
    // With the same id and path, the provider is the one thing left that can tell this song from
    // the stored one.
    asITunes->setId(songs[0]->id());
    QVector<FolderPtr> none;
    EXPECT_TRUE(engine->allParents(asITunes, none));
    EXPECT_TRUE(none.isEmpty());
    const SongPtr unplaced = makeSong(QStringLiteral("/music/unplaced.mp3"));
    // A song that was not stored has no parents, and that too is a success with an empty list.
    EXPECT_TRUE(engine->allParents(unplaced, none));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(DatabaseFolders, DeletionsBySongAndByProviderMatchTheProviderRoot)
{
    makeTree();
    const SongsVector files = makeSongs(2);
    SongsVector fromITunes = makeSongs(2, QStringLiteral("tune"));
    // These songs keep their paths but change their root, so A ends up with two rows for each of
    // two providers.
    for (SongPtr& song : fromITunes)
        song->setPath(QLatin1String(ITUNES_DATA_PROVIDER_TYPE), song->path());
    rig.store(childA, files + fromITunes);
    rig.readIds(files + fromITunes);

    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    // The song of another root's row is not this one.
    EXPECT_TRUE(engine->deleteSong(int(childA->id()), int(files[0]->id()), QLatin1String(ITUNES_DATA_PROVIDER_TYPE)));
    // The deletion above reported success although no row had both the id of song1 and the iTunes
    // provider; true means that the statement ran, not that a song went.
    EXPECT_EQ(rig.titlesPlacedIn(childA), QStringList({"song1", "song2", "tune1", "tune2"}));
    EXPECT_TRUE(engine->deleteSong(int(childA->id()), int(files[0]->id()), files[0]->provider()));
    EXPECT_EQ(rig.titlesPlacedIn(childA), QStringList({"song2", "tune1", "tune2"}));

    EXPECT_TRUE(engine->deleteSongsByProvider(int(childA->id()), QLatin1String(ITUNES_DATA_PROVIDER_TYPE)));
    EXPECT_EQ(rig.titlesPlacedIn(childA), QStringList({"song2"}));
    // The second call finds nothing left to delete and still succeeds.
    EXPECT_TRUE(engine->deleteSongsByProvider(int(childA->id()), QLatin1String(ITUNES_DATA_PROVIDER_TYPE)));
}

TEST_F(DatabaseFolders, ASongLeavesTheRootWithItsLastChild)
{
    makeTree();
    const SongsVector songs = makeSongs(1);
    // The root has a row of its own for a song its children hold, so taking the song from a child
    // may mean removing two rows.
    for (const FolderPtr& folder : {root, childA, childB})
        rig.store(folder, songs);
    rig.readIds(songs);
    const SongPtr song = songs[0];

    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    ASSERT_TRUE(engine->deleteSongFromDBChild(int(root->id()), int(childA->id()), int(song->id()), song->provider()));
    EXPECT_TRUE(rig.titlesPlacedIn(childA).isEmpty());
    EXPECT_EQ(rig.titlesPlacedIn(childB), QStringList({"song1"}));
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song1"})) << "B still holds it";

    // B was the last child with the song, so this call clears the root's row as well. After the
    // first call the root had to keep it.
    ASSERT_TRUE(engine->deleteSongFromDBChild(int(root->id()), int(childB->id()), int(song->id()), song->provider()));
    EXPECT_TRUE(rig.titlesPlacedIn(childB).isEmpty());
    EXPECT_TRUE(rig.titlesPlacedIn(root).isEmpty());
}

TEST_F(DatabaseFolders, EmptyingAChildTakesFromTheRootOnlyWhatNoOtherChildHolds)
{
    makeTree();
    const SongsVector songs = makeSongs(3);
    const SongPtr s = songs[0], t = songs[1], u = songs[2];
    // song1 is in the root and A, song2 in the root, A and B, song3 in the root alone. Emptying A
    // takes song1 from the root too; song2 stays because B holds it.
    rig.store(root, {s, t, u});
    rig.store(childA, {s, t});
    rig.store(childB, {t});
    // The root's rows are not another child: U, held by the root alone, stays.
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    ASSERT_TRUE(engine->deleteAllSongsFromDBChild(int(root->id()), int(childA->id())));
    EXPECT_TRUE(rig.titlesPlacedIn(childA).isEmpty());
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song2", "song3"}));
    EXPECT_EQ(rig.titlesPlacedIn(childB), QStringList({"song2"}));
}

TEST_F(DatabaseFolders, RemovingFromTheRootReachesItsChildrenOnlyAndLeavesNoTableBehind)
{
    makeTree();
    const SongsVector songs = makeSongs(2);
    SongsVector asITunes;
    for (const FolderPtr& folder : {root, childA, outside})
        rig.store(folder, songs);
    // The same files placed in B from another root: providers are not compared here.
    for (const SongPtr& song : songs)
        asITunes.append(SongPtr(new Song(QLatin1String(ITUNES_DATA_PROVIDER_TYPE), song->path())));
    rig.store(childB, asITunes);
    rig.readIds(songs);

    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    // Twice in one engine, as fast as it goes: the second table must not meet the first.
    EXPECT_TRUE(engine->deleteSongsFromDBRoot(int(root->id()), songs.mid(0, 1)));
    EXPECT_TRUE(engine->deleteSongsFromDBRoot(int(root->id()), songs.mid(1, 1)));
    for (const FolderPtr& folder : {root, childA, childB})
        EXPECT_TRUE(rig.titlesPlacedIn(folder).isEmpty()) << qPrintable(folder->path());
    // C holds the same two songs but isn't a child of the root, so its rows must survive.
    EXPECT_EQ(rig.titlesPlacedIn(outside), QStringList({"song1", "song2"}));
    // Counted while the transaction is still open: the calls have to drop their temporary tables
    // themselves and can't leave that to a rollback.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from sqlite_temp_master where type = 'table'")), 0);
    EXPECT_TRUE(engine->deleteSongsFromDBRoot(int(root->id()), {}));
}

TEST_F(DatabaseFolders, TemporaryTablesMadeInOneMillisecondDiffer)
{
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    // The ids go into a column named data of a new temporary table, and its name is returned; the
    // tests take an empty name as failure.
    const QString first = engine->tempTable({1, 2, 3});
    ASSERT_FALSE(first.isEmpty());
    // "Temp", then the local time to the millisecond.
    EXPECT_TRUE(QRegExp(QStringLiteral("Temp\\d{17}\\D.*")).exactMatch(first)) << qPrintable(first);
    EXPECT_EQ(sqlTexts(QStringLiteral("select data from %1 order by data").arg(first)), QStringList({"1", "2", "3"}));

    // Small tables in a row: several share a millisecond.
    QStringList names {first};
    // The tables stay in place until the end of the test, so a repeated name would meet a table
    // that still exists.
    for (int i = 0; i < 20; ++i) {
        const QString name = engine->tempTable({i});
        ASSERT_FALSE(name.isEmpty()) << "table " << i;
        EXPECT_FALSE(names.contains(name)) << qPrintable(name);
        // Each table gets a number of its own, so a name that led to an earlier table would show
        // the wrong content.
        EXPECT_EQ(sqlTexts(QStringLiteral("select data from %1").arg(name)), QStringList({QString::number(i)}));
        names.append(name);
    }
    for (const QString& name : names)
        EXPECT_TRUE(engine->dropTempTable(name));
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from sqlite_temp_master")), 0);
}

TEST_F(DatabaseFolders, CleanUpDropsOnlyUnplacedSongsOlderThanTwoDays)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    const SongsVector songs = makeSongs(5);
    // mid(4) leaves song5 alone, the one song with a place in a folder.
    rig.store(crate, songs.mid(4));
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        // song5 is already stored, so its path is taken; the other four have to be added
        // nevertheless.
        engine->insertSongs(songs);
        ASSERT_TRUE(engine->commit());
    }
    // song1 NULL, song2 a day old, song3 three days old, song4 just stored, song5 old but placed.
    sqlColumn(QStringLiteral("update Songs set timestamp = null where title = 'song1'"));
    sqlColumn(QStringLiteral("update Songs set timestamp = datetime('now', '-1 days') where title = 'song2'"));
    sqlColumn(
        QStringLiteral("update Songs set timestamp = datetime('now', '-3 days') where title in ('song3', 'song5')"));

    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    TypedLogCapture log;
    ASSERT_TRUE(engine->cleanUpSongs());
    // A day is within the limit and three days are beyond it, so song3 goes. song5 is as old but
    // has a relation, and comparing a NULL timestamp with a date isn't true in SQL, which keeps
    // song1.
    EXPECT_EQ(sqlTexts(QStringLiteral("select title from Songs order by title")),
              QStringList({"song1", "song2", "song4", "song5"}));
    EXPECT_EQ(log.of(QtWarningMsg), QStringList({"DatabaseEngine::cleanUpSongs(). Affected 1 songs(s)"}));
    EXPECT_TRUE(log.critical().isEmpty());

    // Nothing more to drop: no message.
    log.clear();
    // song3 is already gone within this open transaction, so the second run affects no row and
    // stays silent.
    ASSERT_TRUE(engine->cleanUpSongs());
    EXPECT_TRUE(log.all().isEmpty());
}

TEST_F(DatabaseFolders, WorkLeftUncommittedIsGoneWithItsTemporaryTables)
{
    makeTree();
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        ASSERT_TRUE(engine->insertFolder(QStringLiteral("/Database/new"), int(root->id())));
        ASSERT_FALSE(engine->tempTable({1}).isEmpty());
    }
    // The new engine works on the same connection, where a temporary table would live on until
    // closing. It is gone because it was created inside the transaction that was rolled back.
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    EXPECT_EQ(engine->getFolderId(QStringLiteral("/Database/new")), -1);
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from sqlite_temp_master")), 0);
}

} // namespace DatabaseFoldersTest_cpp

// The library root "/Database/" on a real library: songs added to a folder land in the root
// too, removals keep the root holding what another folder still holds, the root itself is
// never removed, and the songs of one provider root leave together.
#include "library/providers/DBDataProvider.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace DBDataProviderTest_cpp {

using namespace librarytest;

// Each test gets its own rig and provider, with the folders A and B made beneath the root. The
// provider works on its current folder, so a test must cd to the right one before it adds or
// removes songs.
class DatabaseRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = library.rootFolder();
        ASSERT_TRUE(root);
        a = library.addFolder(QStringLiteral("/Database/A"));
        b = library.addFolder(QStringLiteral("/Database/B"));
        // A fatal failure in SetUp skips the test body, so the tests use root, a and b without
        // checking them for null.
        ASSERT_TRUE(a && b);
    }

    /** Adds songs through the provider standing in folder, and reads their ids back. */
    void addTo(const FolderPtr& folder, SongsVector songs)
    {
        // A failed assertion returns from this helper alone, not from the calling test: the songs
        // are then not added and the test runs on.
        ASSERT_TRUE(library.cd(folder));
        library.addSongs(songs);
        rig.readIds(songs);
    }

    /** The songs of the current folder as stored (with their ids). */
    SongsVector storedIn(const FolderPtr& folder)
    {
        // The provider stays in this folder afterwards.
        // RemovingFromTheRootTakesTheSongsOutOfEveryFolderBelowIt relies on that: it calls
        // removeSongs right after storedIn(root), with no cd of its own.
        EXPECT_TRUE(library.cd(folder));
        SongsVector songs;
        EXPECT_TRUE(library.songs(songs));
        return songs;
    }

    // Declared before library, which is built on its controller: members are made in this order
    // and destroyed in reverse, so the provider goes first.
    LibraryDatabaseRig rig;
    DBDataProvider library {*rig.controller};
    FolderPtr root, a, b;
};

TEST_F(DatabaseRoot, SongsAddedToAFolderAreInTheRootToo)
{
    const SongsVector songs = makeSongs(2);
    addTo(a, songs);
    EXPECT_EQ(rig.titlesPlacedIn(a), QStringList({"song1", "song2"}));
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song1", "song2"}));
    // Once each, also when added to the root while it is current.
    addTo(root, makeSongs(3));
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song1", "song2", "song3"}));
    // The two batches hold 2 + 3 = 5 songs, but song1 and song2 come in both, so the root must
    // have 3 relation rows.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Relations where idFolder = %1").arg(root->id())), 3);

    // Through the write interface's one-song form.
    ASSERT_TRUE(library.cd(b));
    IDataStore& store = library;
    const SongPtr one = store.addSong(QStringLiteral("/FileSystem//music/one.mp3"));
    // The leading "/FileSystem/" names the provider and is split off; the rest, with its own
    // leading slash, is the path. The returned song and the stored row must agree on it.
    EXPECT_EQ(one->path(), QStringLiteral("/music/one.mp3"));
    EXPECT_EQ(sqlTexts(QStringLiteral("select Songs.path from Relations join Songs on Relations.idSong = Songs.idSong "
                                      "where idFolder = %1")
                           .arg(b->id())),
              QStringList({"/music/one.mp3"}));

    // Going to a null folder succeeds and leaves the provider without a current one. Adding then
    // stores nothing at all, not even a song row that no folder holds.
    ASSERT_TRUE(library.cd(FolderPtr()));
    SongsVector lost = makeSongs(1, QStringLiteral("lost"));
    library.addSongs(lost);
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where title = 'lost1'")), 0);
}

TEST_F(DatabaseRoot, SongsCopiedWithResetTimestampsAreNeverCleanedUp)
{
    // One of them stored before, with a time of its own.
    SongsVector earlier = makeSongs(1);
    addTo(a, earlier);
    SongsVector songs = makeSongs(2);
    ASSERT_TRUE(library.cd(root));
    library.addSongs(songs, true);
    // Two, not one: song1 already had a row with a time, and the reset clears that time as well as
    // storing song2 without one.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where timestamp is null")), 2);

    SongsVector kept = makeSongs(1, QStringLiteral("kept"));
    library.addSongs(kept, false);
    // Without the reset kept1 is stored with a time, so the count stays at 2.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where timestamp is null")), 2);
}

TEST_F(DatabaseRoot, RemovingTheRootIsPassedOverSilently)
{
    addTo(a, makeSongs(2));
    // The capture starts after the songs are added, so it is the removal's own messages that are
    // checked below.
    TypedLogCapture log;
    QVector<FolderPtr> removed;
    EXPECT_TRUE(library.removeFolders({root}, removed));
    EXPECT_TRUE(removed.isEmpty());
    // Looked up again by its path: the same id shows that the row was kept, not removed and made
    // anew.
    EXPECT_EQ(library.folder(QStringLiteral("/Database/"))->id(), root->id());
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song1", "song2"}));
    EXPECT_TRUE(log.problems().isEmpty());
}

TEST_F(DatabaseRoot, RemovingAFolderKeepsInTheRootWhatAnotherFolderHolds)
{
    const SongsVector songs = makeSongs(3);
    // A holds song1 and song2, B holds song2 and song3, and the root holds all three. Removing A
    // must therefore take song1 out of the root and leave song2, which B still holds.
    addTo(a, songs.mid(0, 2));
    addTo(b, songs.mid(1, 2));

    QVector<FolderPtr> removed;
    // The root in the list does not make the call fail or stop the rest: it is skipped, and
    // removed names the one folder that really went.
    ASSERT_TRUE(library.removeFolders({root, a}, removed));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0], a);
    EXPECT_FALSE(library.folder(QStringLiteral("/Database/A")));
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song2", "song3"}));
    // The song no folder holds stays stored: its timestamp is recent.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where title = 'song1'")), 1);
}

TEST_F(DatabaseRoot, ASongRemovedFromOneOfTwoFoldersStaysInTheRoot)
{
    const SongsVector songs = makeSongs(2);
    addTo(a, songs);
    addTo(b, songs.mid(0, 1));
    const SongsVector inA = storedIn(a);
    ASSERT_EQ(inA.size(), 2);

    ASSERT_TRUE(library.cd(a));
    ASSERT_TRUE(library.removeSongs(inA));
    EXPECT_TRUE(rig.titlesPlacedIn(a).isEmpty());
    EXPECT_EQ(rig.titlesPlacedIn(b), QStringList({"song1"}));
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song1"})) << "song2 was in A alone";
    // Removing a song takes away its placements. Both rows remain in Songs, since song2 was stored
    // a moment ago and is too recent for the clean-up.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs")), 2);

    // Unplaced and old, song2 goes at the next removal's clean-up.
    sqlColumn(QStringLiteral("update Songs set timestamp = datetime('now', '-3 days') where title = 'song2'"));
    ASSERT_TRUE(library.cd(b));
    // An empty list takes no song out of B, yet the call still runs the clean-up. It deletes
    // song2, which is unplaced and three days old, and leaves song1, which B holds.
    ASSERT_TRUE(library.removeSongs({}));
    EXPECT_EQ(sqlTexts(QStringLiteral("select title from Songs order by title")), QStringList({"song1"}));
}

TEST_F(DatabaseRoot, RemovingFromTheRootTakesTheSongsOutOfEveryFolderBelowIt)
{
    const SongsVector songs = makeSongs(3);
    addTo(a, songs);
    addTo(b, songs.mid(0, 2));
    // This folder lies outside "/Database/", so a removal from the root must not reach it: it
    // keeps song1 although A and B lose it.
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/elsewhere"));
    rig.store(crate, songs.mid(0, 1));

    SongsVector inRoot = storedIn(root);
    ASSERT_EQ(inRoot.size(), 3);
    // Removes song1 and song2. A held all three songs and keeps song3; B held just these two and
    // ends up empty.
    ASSERT_TRUE(library.removeSongs(inRoot.mid(0, 2)));
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song3"}));
    EXPECT_EQ(rig.titlesPlacedIn(a), QStringList({"song3"}));
    EXPECT_TRUE(rig.titlesPlacedIn(b).isEmpty());
    EXPECT_EQ(rig.titlesPlacedIn(crate), QStringList({"song1"}));
    // SQLite lists a connection's temporary tables here, so zero means that the removal left none
    // behind.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from sqlite_temp_master")), 0);

    ASSERT_TRUE(library.cd(FolderPtr()));
    // Without a current folder the removal reports failure instead of choosing a folder by itself.
    EXPECT_FALSE(library.removeSongs(inRoot));
}

TEST_F(DatabaseRoot, TheSongsOfOneProviderRootLeaveTogether)
{
    SongsVector tunes = makeSongs(2, QStringLiteral("tune"));
    for (SongPtr& song : tunes)
        song->setPath(QLatin1String(ITUNES_DATA_PROVIDER_TYPE), song->path());
    addTo(root, tunes);
    addTo(root, makeSongs(1));
    ASSERT_TRUE(library.cd(root));

    // What the browser does: a clone standing in the root.
    std::unique_ptr<IDataProvider> clone(library.clone());
    auto* store = dynamic_cast<DBDataProvider*>(clone.get());
    ASSERT_TRUE(store);
    // The removal below works on the clone's current folder, so the clone must have taken over the
    // position of the provider it came from.
    EXPECT_EQ(store->pwd()->id(), root->id());
    EXPECT_EQ(store->stateWatch(), nullptr);
    ASSERT_TRUE(store->removeSongsByProvider(QLatin1String(ITUNES_DATA_PROVIDER_TYPE)));
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song1"}));
    // Having nothing to remove counts as success, both for a provider whose songs have just gone
    // and for one that had none here.
    EXPECT_TRUE(store->removeSongsByProvider(QLatin1String(ITUNES_DATA_PROVIDER_TYPE)));
    EXPECT_TRUE(store->removeSongsByProvider(QLatin1String(MUSIC_DATA_PROVIDER_TYPE)));
    EXPECT_EQ(rig.titlesPlacedIn(root), QStringList({"song1"}));

    ASSERT_TRUE(library.cd(FolderPtr()));
    EXPECT_FALSE(library.removeSongsByProvider(QLatin1String(FS_DATA_PROVIDER_TYPE)));
}

} // namespace DBDataProviderTest_cpp

// The snapshots root, which only gives the location tree its entry, and the defaults every
// provider and store inherits: paging for providers that cannot page, and writing back one
// song.
#include "library/providers/IDataStore.h"
#include "library/snapshots/SnapshotsDataProvider.h"
#include "tests/library/support/EmptyDataProvider.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <gtest/gtest.h>

namespace SnapshotsDataProviderTest_cpp {

using namespace librarytest;

TEST(SnapshotsDataProvider, HoldsNoFoldersAndNoSongs)
{
    // Declared before the provider so that it is destroyed after it. The provider then leaves its
    // parent's child list first, and the owner never tries to delete an object that lives on the
    // stack.
    QObject owner;
    SnapshotsDataProvider provider(&owner);
    EXPECT_EQ(provider.type(), QStringLiteral("/Snapshots/"));
    EXPECT_EQ(SnapshotsDataProvider::_type, QStringLiteral("/Snapshots/"));
    EXPECT_EQ(provider.stateWatch(), nullptr);

    // The list starts with one folder, because with an empty list a refused call and a call that
    // cleared the list would look the same.
    QVector<FolderPtr> folders {FolderPtr(new Folder(QStringLiteral("/Snapshots/kept")))};
    EXPECT_FALSE(provider.folders(folders));
    EXPECT_EQ(folders.size(), 1) << "the list is left as it was";
    SongsVector songs = makeSongs(2);
    // The whole read and both paged reads, from the start and after a given song, must fail
    // without touching the two songs already in the list.
    EXPECT_FALSE(provider.songs(songs));
    EXPECT_FALSE(provider.songs(songs, SongPtr(), 100));
    EXPECT_FALSE(provider.songs(songs, songs.first(), 100));
    EXPECT_EQ(songs.size(), 2);
    EXPECT_EQ(provider.songsCount(), -1);

    for (const char* path : {"/Snapshots/", "/Snapshots/a", ""})
        EXPECT_FALSE(provider.folder(QString::fromUtf8(path))) << path;
    const FolderPtr any(new Folder(QStringLiteral("/Snapshots/a")));
    EXPECT_FALSE(provider.cd(any));
    EXPECT_FALSE(provider.cd(provider.rootFolder()));
    EXPECT_FALSE(provider.pwd());
    EXPECT_FALSE(provider.readMetaInfo(songs.first()));
    EXPECT_TRUE(provider.prefix().isEmpty());
    provider.setNameFilters({QStringLiteral("*.mp3")});
}

TEST(SnapshotsDataProvider, EachRootFolderIsANewSnapshotsEntry)
{
    SnapshotsDataProvider provider(nullptr);
    const FolderPtr first = provider.rootFolder();
    const FolderPtr second = provider.rootFolder();
    ASSERT_TRUE(first && second);
    // Both entries have the same path, name and child flag, so what has to differ is the object
    // itself.
    EXPECT_NE(first, second);
    for (const FolderPtr& root : {first, second}) {
        EXPECT_TRUE(root->path().isEmpty());
        EXPECT_EQ(root->name(), QStringLiteral("Snapshots"));
        EXPECT_FALSE(root->hasChildren());
    }
    // A change to one entry is not seen in the next.
    first->setName(QStringLiteral("renamed"));
    // This would read "renamed" if the provider kept one Folder and handed it out on each call.
    EXPECT_EQ(provider.rootFolder()->name(), QStringLiteral("Snapshots"));
}

TEST(SnapshotsDataProvider, ACloneIsANewParentlessSnapshotsProvider)
{
    QObject owner;
    SnapshotsDataProvider provider(&owner);
    // The clone has no parent to delete it, so the unique_ptr owns it. The original does have one,
    // which is how the parent check shows that the owner is not carried over.
    std::unique_ptr<IDataProvider> clone(provider.clone());
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), &provider);
    EXPECT_EQ(clone->parent(), nullptr);
    EXPECT_NE(dynamic_cast<SnapshotsDataProvider*>(clone.get()), nullptr);
    EXPECT_EQ(clone->type(), QStringLiteral("/Snapshots/"));
}

// A provider that cannot page: its whole folder in one go.
class WholeFolderProvider : public librarytest::EmptyDataProvider
{
public:
    IDataProvider* clone() override { return new WholeFolderProvider; }
    // Appends instead of replacing, so a read that wrongly went through would show as a longer
    // list: one song would become six. The using declaration below keeps the paged overload
    // callable, which this override would otherwise hide.
    bool songs(QVector<SongPtr>& out) override
    {
        out += whole;
        return true;
    }
    using IDataProvider::songs;

    SongsVector whole = makeSongs(5);
};

TEST(ProviderDefaults, AProviderThatCannotPageGivesTheWholeFolderOnlyForANullStart)
{
    WholeFolderProvider provider;
    // The folder holds five songs, so the counts lie below its size, on it, above it and below
    // zero. The count is not applied: each page gets all five.
    for (int count : {0, 1, 3, 5, 100, -1}) {
        SongsVector page;
        EXPECT_TRUE(provider.songs(page, SongPtr(), count)) << count;
        EXPECT_EQ(titlesOf(page), titlesOf(provider.whole)) << count;

        // With a start song the default has to refuse. Giving the whole folder again would hand a
        // paging caller the same songs on every turn.
        SongsVector later {provider.whole.first()};
        EXPECT_FALSE(provider.songs(later, provider.whole.first(), count)) << count;
        EXPECT_EQ(later.size(), 1) << count;
    }
    // The default hands back the song it was given, where the snapshots provider above gives null.
    EXPECT_EQ(provider.readMetaInfo(provider.whole[2]), provider.whole[2]);
    // The count stays -1 although five songs can be read, so it is not derived from songs().
    EXPECT_EQ(provider.songsCount(), -1);
}

// A store that records what it is asked to write back.
class RecordingStore : public IDataStore
{
public:
    bool cd(FolderPtr) override { return true; }
    FolderPtr addFolder(const QString&) override { return FolderPtr(); }
    FolderPtr addFolderIncremental(const QString&) override { return FolderPtr(); }
    bool removeFolders(const QVector<FolderPtr>&, QVector<FolderPtr>&) override { return false; }
    bool renameFolder(FolderPtr, const QString&) override { return false; }
    void addSongs(QVector<SongPtr>&) override {}
    bool removeSongs(const QVector<SongPtr>&) override { return false; }
    bool reorderSong(SongPtr, SongPtr, bool) override { return false; }
    // Adds the whole list as one element, so the test sees both how many calls came and what each
    // one carried.
    void updateSongs(QVector<SongPtr>& songs) override { written.append(songs); }

    QVector<SongsVector> written;
};

TEST(ProviderDefaults, UpdatingOneSongWritesAListOfThatSong)
{
    RecordingStore store;
    const SongsVector songs = makeSongs(2);
    // The second of two songs is used, so that writing the first one or both would be noticed.
    store.updateSong(songs[1]);
    ASSERT_EQ(store.written.size(), 1);
    ASSERT_EQ(store.written.first().size(), 1);
    EXPECT_EQ(store.written.first().first(), songs[1]);
}

} // namespace SnapshotsDataProviderTest_cpp

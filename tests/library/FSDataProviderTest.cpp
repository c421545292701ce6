// The file-system, desktop and music roots on folder trees on disk, with the real volume
// list, state watches and library database: volumes drawn as drives, folders without the
// hidden ones, pages of songs read in one pass of the directory, songs that keep the
// "/FileSystem/" root whatever root lists them, and their metadata from the database.
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/providers/DesktopDataProvider.h"
#include "library/providers/FSDataProvider.h"
#include "library/providers/MusicDataProvider.h"
#include "library/watch/FSStateWatch.h"
#include "library/watch/MusicStateWatch.h"
#include "platform/diskarbitration/VolumeList.h"
#include "tests/library/support/FolderTree.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace FSDataProviderTest_cpp {

using namespace librarytest;

// Lists real directories through the file-system, desktop and music providers and compares the
// results with what was put on disk. A test fills the tree of a ProviderRig, builds a provider
// from the filters, a watch and the rig's database controller, enters a folder with cd, and reads
// it with folders and songs. The provider remembers its current folder and how far it has paged,
// so the order of cd and songs calls decides what a page holds. Searches for sub-folders run
// through the watch, so the volumes' hasChildren is checked after waitForSearches.
const QStringList audioFilters {"*.mp3", "*.wav", "*.flac"};
// Disk paths are appended to this root unchanged, so a folder at /a/b becomes /FileSystem//a/b,
// with two slashes in a row.
const QString fsRoot = QLatin1String(FS_DATA_PROVIDER_TYPE);

/** The library database, the watches and the folders of one test. */
struct ProviderRig
{
    ProviderRig()
        : watch(new FSStateWatch)
    {
    }
    // The body runs before the members are destroyed, so the tree and the database still exist
    // while the last searches finish.
    ~ProviderRig()
    {
        // Searches still going share folders with the test: let them end first.
        watch->waitForSearches();
    }

    // Builds the folder from its path alone, without asking the disk. A test can therefore enter a
    // missing folder, which provider.folder() would turn into an empty one.
    FolderPtr folderOf(const QString& relative) { return FolderPtr(new Folder(fsRoot + tree.path(relative))); }

    LibraryDatabaseRig database;
    FolderTree tree;
    // Tests declare their provider after the rig, so the provider is already gone when the rig's
    // destructor waits on this watch.
    QSharedPointer<FSStateWatch> watch;
};

// Keeps the listing's order, so comparing two results checks the order of the songs as well as the
// paths.
QStringList pathsOf(const QVector<SongPtr>& songs)
{
    QStringList paths;
    for (const SongPtr& song : songs)
        paths.append(song->path());
    return paths;
}

QStringList namesOf(const QVector<FolderPtr>& folders)
{
    QStringList names;
    for (const FolderPtr& folder : folders)
        names.append(folder->name());
    // Makes the result independent of the directory's order. The sort is case-sensitive, so "home"
    // comes after "Backup" and "Stick".
    names.sort();
    return names;
}

/** The user's home for the standard folders (desktop, music), back to the old one at the end. */
class HomeFolder
{
public:
    // The old values are read in the initialiser list, before the body overwrites them. The flag
    // is needed because qgetenv gives an empty array both for an unset variable and for an empty
    // one.
    explicit HomeFolder(const QString& home)
        : m_home(qgetenv("HOME"))
        , m_config(qgetenv("XDG_CONFIG_HOME"))
        , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", home.toLocal8Bit());
        // By the XDG convention an unset XDG_CONFIG_HOME falls back to .config under HOME, so user
        // folder settings from the real home cannot redirect the desktop or music folder.
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~HomeFolder()
    {
        qputenv("HOME", m_home);
        // When the variable was not set before, nothing is needed: the constructor has already
        // left it unset.
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_config);
    }

private:
    QByteArray m_home;
    QByteArray m_config;
    bool m_hadConfig;
};

TEST(FSDataProvider, TheRootListsTheVolumesAsDrivesAndFindsWhichHaveFolders)
{
    ProviderRig rig;
    rig.tree.files({"Volumes/Backup/Sets/a.mp3", "Volumes/Stick/b.mp3", "Volumes/.hidden/c.mp3"});
    zem::diskarbitration::VolumeSetup setup;
    // The sub-folders of a root become volumes and the home folder is a volume of its own: Backup,
    // Stick and home make three, while .hidden is left out.
    setup.roots = QStringList {rig.tree.path("Volumes")};
    setup.home = rig.tree.dir("home");
    zem::diskarbitration::ScopedVolumeSetup volumes(setup);

    FSDataProvider provider(audioFilters, rig.watch, *rig.database.controller);
    QVector<FolderPtr> out;
    // Before the first cd there is no current folder, so the listing fails.
    EXPECT_FALSE(provider.folders(out));
    ASSERT_TRUE(provider.cd(provider.rootFolder()));
    EXPECT_EQ(provider.pwd()->path(), fsRoot);
    EXPECT_TRUE(provider.rootFolder()->hasChildren());

    // At the root the list is replaced, not extended: the stale entry must be gone from the three
    // names below. Inside an ordinary folder the results are appended instead.
    out.append(FolderPtr(new Folder(QStringLiteral("/FileSystem/stale"))));
    ASSERT_TRUE(provider.folders(out));
    ASSERT_EQ(namesOf(out), (QStringList {"Backup", "Stick", "home"}));
    for (const FolderPtr& volume : qAsConst(out)) {
        EXPECT_EQ(volume->iconType(), Folder::DriveIcon) << qPrintable(volume->name());
        EXPECT_TRUE(volume->path().startsWith(fsRoot + rig.tree.root())) << qPrintable(volume->path());
    }
    // The home folder leads.
    EXPECT_EQ(out.first()->path(), fsRoot + rig.tree.path("home"));
    // The volumes are returned before it is known whether they have sub-folders; the search fills
    // that in on the same Folder objects.
    ASSERT_TRUE(rig.watch->waitForSearches());
    // Backup holds the folder Sets. Stick holds just a file and home is empty, so neither counts
    // as having children.
    for (const FolderPtr& volume : qAsConst(out))
        EXPECT_EQ(volume->hasChildren(), volume->name() == QLatin1String("Backup")) << qPrintable(volume->name());
}

TEST(FSDataProvider, FoldersListEveryVisibleSubFolderWhateverItsName)
{
    ProviderRig rig;
    // The audio filters must not apply to folders: notes.d looks like a file name with an
    // extension and holds no song, yet it is listed.
    rig.tree.files({"Crate/House/a.mp3", "Crate/notes.d/readme.txt", "Crate/.hidden/b.mp3", "Crate/.c.mp3"});
    rig.tree.dir("Crate/Empty");
    FSDataProvider provider(audioFilters, rig.watch, *rig.database.controller);
    ASSERT_TRUE(provider.cd(rig.folderOf("Crate")));

    QVector<FolderPtr> out;
    ASSERT_TRUE(provider.folders(out));
    EXPECT_EQ(namesOf(out), (QStringList {"Empty", "House", "notes.d"}));
    for (const FolderPtr& folder : qAsConst(out)) {
        EXPECT_EQ(folder->iconType(), Folder::FolderIcon);
        EXPECT_EQ(folder->path(), fsRoot + rig.tree.path("Crate/" + folder->name()));
    }
    // Appended: what out held stays.
    ASSERT_TRUE(provider.folders(out));
    // The second listing adds the same three folders again, 3 + 3 = 6, with no check for
    // duplicates.
    EXPECT_EQ(out.size(), 6);

    QVector<SongPtr> songs;
    ASSERT_TRUE(provider.cd(rig.folderOf("Crate/House")));
    EXPECT_TRUE(provider.songs(songs));
    // The vector still holds the song from House. The failed call must empty it, or the old song
    // would seem to belong to Crate.
    ASSERT_TRUE(provider.cd(rig.folderOf("Crate")));
    EXPECT_FALSE(provider.songs(songs)) << "hidden files are no songs";
    EXPECT_TRUE(songs.isEmpty());
}

TEST(FSDataProvider, PagesContinueWhereTheLastEndedAndAPageFromTheStartReadsAgain)
{
    ProviderRig rig;
    const QStringList files = rig.tree.numbered("Big", 120, QStringLiteral("track"), QStringLiteral("mp3"));
    // Does not match the filters and so must not take a place in a page: the 120 tracks split into
    // 50, 50 and 20.
    rig.tree.files({"Big/cover.jpg"});
    FSDataProvider provider(audioFilters, rig.watch, *rig.database.controller);
    ASSERT_TRUE(provider.cd(rig.folderOf("Big")));

    QVector<SongPtr> first;
    ASSERT_TRUE(provider.songs(first, SongPtr(), 50));
    ASSERT_EQ(first.size(), 50);

    // The folder moves away: pages that go on read the directory already open, a restart would find nothing.
    const QString moved = rig.tree.path("Moved");
    ASSERT_TRUE(QDir().rename(rig.tree.path("Big"), moved));
    QVector<SongPtr> second;
    ASSERT_TRUE(provider.songs(second, first.last(), 50));
    QVector<SongPtr> third;
    ASSERT_TRUE(provider.songs(third, second.last(), 50));
    EXPECT_EQ(second.size(), 50);
    EXPECT_EQ(third.size(), 20);
    QVector<SongPtr> after;
    // Starting after the folder's last song leaves nothing to read, which is reported as false.
    EXPECT_FALSE(provider.songs(after, third.last(), 50));
    // The restarts below open the folder by its path again, so it has to be back under its old
    // name.
    ASSERT_TRUE(QDir().rename(moved, rig.tree.path("Big")));

    QSet<QString> seen;
    for (const auto* page : {&first, &second, &third})
        for (const SongPtr& song : *page)
            seen.insert(song->path());
    // The pages hold 50 + 50 + 20 = 120 songs and the set must equal the 120 files, so no song was
    // skipped or given twice.
    EXPECT_EQ(seen, QSet<QString>(files.begin(), files.end()));

    QVector<SongPtr> again;
    // A null start song begins again at the top, even though the pass before it ran to the end.
    ASSERT_TRUE(provider.songs(again, SongPtr(), 50));
    EXPECT_EQ(pathsOf(again), pathsOf(first));
    // From a song in the middle of the folder: the files after it, in the same order.
    QVector<SongPtr> fromTenth;
    // Index 9 is the tenth song, so the five that follow are indexes 10 to 14 of the first page.
    ASSERT_TRUE(provider.songs(fromTenth, first[9], 5));
    EXPECT_EQ(pathsOf(fromTenth), pathsOf(first.mid(10, 5)));
}

TEST(FSDataProvider, AStartSongOutsideTheFolderEmptiesThePagesUntilTheFolderIsEnteredAgain)
{
    ProviderRig rig;
    rig.tree.numbered("Set", 8, QStringLiteral("t"), QStringLiteral("wav"));
    rig.tree.numbered("Other", 2, QStringLiteral("o"), QStringLiteral("mp3"));
    FSDataProvider provider(audioFilters, rig.watch, *rig.database.controller);
    ASSERT_TRUE(provider.cd(rig.folderOf("Set")));
    QVector<SongPtr> page;
    ASSERT_TRUE(provider.songs(page, SongPtr(), 3));
    // Kept apart because the failing call below empties the page.
    const SongPtr inside = page[1];

    const SongPtr stranger(new Song(fsRoot, rig.tree.path("Other/o1.mp3")));
    EXPECT_FALSE(provider.songs(page, stranger, 3));
    EXPECT_TRUE(page.isEmpty());
    // After a foreign start song even a null start gives nothing, unlike after an ordinary end of
    // the folder.
    EXPECT_FALSE(provider.songs(page, SongPtr(), 3));
    // Entering the current folder again keeps the (exhausted) place.
    ASSERT_TRUE(provider.cd(rig.folderOf("Set")));
    EXPECT_FALSE(provider.songs(page, SongPtr(), 3));
    // A song of the folder starts a page again.
    EXPECT_TRUE(provider.songs(page, inside, 3));
    // The start song is second of eight, so six follow it and a full page of three can be read.
    EXPECT_EQ(page.size(), 3);

    EXPECT_FALSE(provider.songs(page, stranger, 3));
    // Entering a different folder drops the exhausted place. Coming back then reads from the top,
    // and a limit of 100 returns the 8 songs there are.
    ASSERT_TRUE(provider.cd(rig.folderOf("Other")));
    ASSERT_TRUE(provider.cd(rig.folderOf("Set")));
    EXPECT_TRUE(provider.songs(page, SongPtr(), 100));
    EXPECT_EQ(page.size(), 8);
}

TEST(FSDataProvider, ListingFillsKnownSongsFromTheDatabaseAndStoresNewOnes)
{
    ProviderRig rig;
    const QString known = rig.tree.file("Tunes/known.mp3");
    const QString unknown = rig.tree.file("Tunes/unknown.flac");
    SongPtr stored = makeSong(known, QStringLiteral("Stored title"));
    stored->setArtist(QStringLiteral("Stored artist"));
    stored->setBpm(QStringLiteral("124"));
    {
        // The block releases the engine after the commit, before the provider works with the same
        // controller.
        const QSharedPointer<DatabaseEngine> engine = rig.database.controller->transaction();
        ASSERT_TRUE(engine->insertSong(stored));
        ASSERT_TRUE(engine->commit());
    }

    FSDataProvider provider(audioFilters, rig.watch, *rig.database.controller);
    ASSERT_TRUE(provider.cd(rig.folderOf("Tunes")));
    // Starts after the set-up, so the final check covers messages logged while listing.
    TypedLogCapture log;
    QVector<SongPtr> songs;
    ASSERT_TRUE(provider.songs(songs));
    ASSERT_EQ(songs.size(), 2);
    for (const SongPtr& song : qAsConst(songs)) {
        if (song->path() == known) {
            EXPECT_EQ(song->title(), QStringLiteral("Stored title"));
            EXPECT_EQ(song->artist(), QStringLiteral("Stored artist"));
            EXPECT_EQ(song->bpm(), QStringLiteral("124"));
        } else {
            EXPECT_EQ(song->path(), unknown);
            EXPECT_TRUE(song->title().isEmpty());
        }
    }
    // Listing alone has inserted the unknown song. The total of 2 below shows that the known one
    // was not stored a second time.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where path = '%1'").arg(unknown)), 1);
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs")), 2);
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

TEST(FSDataProvider, FolderOfAPathNamesItByTheWholePathAndAMissingOneIsEmpty)
{
    ProviderRig rig;
    const QString sets = rig.tree.dir("Sets");
    FSDataProvider provider(audioFilters, rig.watch, *rig.database.controller);
    const FolderPtr found = provider.folder(fsRoot + sets);
    EXPECT_EQ(found->path(), fsRoot + sets);
    // A folder made from a path carries the whole disk path as its name, whereas one returned by
    // folders() is named by its last part.
    EXPECT_EQ(found->name(), sets);
    // Three ways to miss: a directory that does not exist, the root with no path after it, and a
    // path that is not absolute.
    for (const QString& missing : {fsRoot + rig.tree.path("Nowhere"), fsRoot, QStringLiteral("/FileSystem/relative")}) {
        const FolderPtr none = provider.folder(missing);
        EXPECT_TRUE(none->path().isEmpty()) << qPrintable(missing);
        EXPECT_TRUE(none->name().isEmpty()) << qPrintable(missing);
    }
    // The file-system root enters a missing folder and lists nothing there.
    ASSERT_TRUE(provider.cd(rig.folderOf("Nowhere")));
    QVector<SongPtr> songs;
    EXPECT_FALSE(provider.songs(songs));
    QVector<FolderPtr> folders;
    // An empty folder list still counts as success, while an empty song page returns false.
    EXPECT_TRUE(provider.folders(folders));
    EXPECT_TRUE(folders.isEmpty());
}

TEST(FSDataProvider, AClonePagesOnItsOwnFromTheSameFolder)
{
    ProviderRig rig;
    rig.tree.numbered("Set", 6, QStringLiteral("t"), QStringLiteral("mp3"));
    FSDataProvider provider(audioFilters, rig.watch, *rig.database.controller);
    ASSERT_TRUE(provider.cd(rig.folderOf("Set")));
    QVector<SongPtr> first;
    ASSERT_TRUE(provider.songs(first, SongPtr(), 4));

    // clone() returns a raw pointer that the caller has to delete.
    std::unique_ptr<IDataProvider> clone(provider.clone());
    ASSERT_NE(dynamic_cast<FSDataProvider*>(clone.get()), nullptr);
    EXPECT_EQ(clone->pwd()->path(), provider.pwd()->path());
    EXPECT_EQ(clone->stateWatch(), provider.stateWatch());
    QVector<SongPtr> fromClone;
    // The original has read four of six songs by now. The clone begins at the top, and its reading
    // must not move the original, which still has two left.
    ASSERT_TRUE(clone->songs(fromClone, SongPtr(), 4));
    EXPECT_EQ(pathsOf(fromClone), pathsOf(first));
    QVector<SongPtr> rest;
    ASSERT_TRUE(provider.songs(rest, first.last(), 4));
    EXPECT_EQ(rest.size(), 2);
}

TEST(DesktopDataProvider, TheBareRootEntersTheDesktopFolder)
{
    ProviderRig rig;
    // Must be in place before the provider is built, so that the desktop is looked up under the
    // test's home.
    const HomeFolder home(rig.tree.dir("home"));
    rig.tree.files({"home/Desktop/Gig/a.mp3", "home/Desktop/b.mp3"});
    DesktopDataProvider provider(audioFilters, rig.watch, *rig.database.controller);
    const QString desktop = rig.tree.path("home/Desktop");
    const QString desktopRoot = QLatin1String(DESKTOP_DATA_PROVIDER_TYPE);

    EXPECT_EQ(provider.type(), desktopRoot);
    EXPECT_EQ(provider.rootFolder()->path(), desktopRoot + desktop);
    EXPECT_FALSE(provider.cd(FolderPtr(new Folder(QString()))));
    ASSERT_TRUE(provider.cd(FolderPtr(new Folder(desktopRoot))));
    // Compares the pointers: entering the bare root yields the root Folder object itself, not
    // another one with the same path.
    EXPECT_EQ(provider.pwd(), provider.rootFolder());

    QVector<FolderPtr> folders;
    ASSERT_TRUE(provider.folders(folders));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->path(), desktopRoot + desktop + QStringLiteral("/Gig"));
    QVector<SongPtr> songs;
    ASSERT_TRUE(provider.songs(songs));
    ASSERT_EQ(songs.size(), 1);
    // Songs carry the file-system root while folders keep the desktop root, so the two kinds of
    // path start differently in one listing.
    EXPECT_EQ(songs.first()->fullPath(), fsRoot + desktop + QStringLiteral("/b.mp3"));

    // A folder that does not exist has no path: the desktop root refuses it.
    EXPECT_FALSE(provider.cd(provider.folder(desktopRoot + rig.tree.path("home/Desktop/Gone"))));
    ASSERT_TRUE(rig.watch->waitForSearches());
    EXPECT_TRUE(provider.rootFolder()->hasChildren());
}

TEST(MusicDataProvider, TheMusicFolderComesFromThePreferenceAndItsSongsKeepTheFileSystemRoot)
{
    ProviderRig rig;
    rig.tree.files({"Tunes/House/a.mp3", "Tunes/b.mp3", "Tunes/c.wav"});
    const QString tunes = rig.tree.path("Tunes");
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    // The preference is set before the watch attaches to it, so the provider built later finds its
    // root folder at once.
    map->getProperty("/Engine/Locations/MusicPath")
        ->replace(StringTranslator::createInitialState(tunes.toStdString(), false), true);
    auto musicWatch = QSharedPointer<MusicStateWatch>::create();
    musicWatch->attachProperties(map.get());
    const QString musicRoot = QLatin1String(MUSIC_DATA_PROVIDER_TYPE);

    MusicDataProvider provider(audioFilters, musicWatch, *rig.database.controller);
    EXPECT_EQ(provider.stateWatch(), musicWatch.data());
    EXPECT_EQ(provider.rootFolder()->path(), musicRoot + tunes);
    ASSERT_TRUE(provider.cd(FolderPtr(new Folder(musicRoot))));
    QVector<SongPtr> songs;
    ASSERT_TRUE(provider.songs(songs));
    // Just b.mp3 and c.wav: a.mp3 lies in House, and a listing does not descend into sub-folders.
    ASSERT_EQ(songs.size(), 2);
    for (const SongPtr& song : qAsConst(songs)) {
        EXPECT_EQ(song->provider(), fsRoot);
        EXPECT_TRUE(song->fullPath().startsWith(fsRoot + tunes + QLatin1Char('/'))) << qPrintable(song->fullPath());
    }
    QVector<FolderPtr> folders;
    ASSERT_TRUE(provider.folders(folders));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->path(), musicRoot + tunes + QStringLiteral("/House"));

    std::unique_ptr<IDataProvider> clone(provider.clone());
    ASSERT_NE(dynamic_cast<MusicDataProvider*>(clone.get()), nullptr);
    EXPECT_EQ(clone->pwd()->path(), musicRoot + tunes);
    // The rig's destructor waits for its own watch, not for this one, so searches started here
    // have to be ended before the tree goes away.
    musicWatch->waitForSearches();
}

} // namespace FSDataProviderTest_cpp

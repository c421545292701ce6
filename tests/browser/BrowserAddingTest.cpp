// Adding folders and songs to the database, crates and playlists, and duplicating crates,
// through the browser built over a real "Pellor.db" and real files.
#include "tests/browser/support/ControllerRig.h"

#include <QDir>

#include <unistd.h>

namespace BrowserAddingTest_cpp {

using browsertest::Access;
using browsertest::ControllerRig;

/** The file paths of the songs a library folder holds now, sorted. */
QStringList songPaths(ControllerRig& rig, const QString& folderPath)
{
    // Selecting, entering and reading must all succeed. An unknown provider, a folder that cannot
    // be entered and a failed read each give an empty list, so an isEmpty() check alone does not
    // tell a missing folder from an empty one.
    IDataProvider* provider = rig.browser->selectDataProvider(folderPath);
    QStringList paths;
    SongsVector songs;
    if (provider && provider->cd(provider->folder(folderPath)) && provider->songs(songs)) {
        for (const SongPtr& song : qAsConst(songs))
            paths << song->path();
    }
    // Sorting takes the provider's own order out of comparisons, so expected lists in the tests
    // have to be written in sorted order too.
    paths.sort();
    return paths;
}

/** Stores a song of a file path in a crate or playlist folder. */
void addSongTo(ControllerRig& rig, const QString& folderPath, const QString& file)
{
    // addSong takes no folder, it stores into the one the provider stands in, so the cd has to
    // come first. A failed ASSERT leaves only this helper, and the calling test runs on.
    IDataProvider* provider = rig.browser->selectDataProvider(folderPath);
    auto* store = dynamic_cast<IDataStore*>(provider);
    ASSERT_TRUE(store && provider->cd(provider->folder(folderPath))) << qPrintable(folderPath);
    // The file is given as an absolute path, so "/m/h.wav" is stored as "/Music//m/h.wav".
    // songPaths gives it back as "/m/h.wav", without the provider's prefix.
    ASSERT_TRUE(store->addSong(QStringLiteral("/Music/") + file)) << qPrintable(file);
}

/** Selects the location-tree nodes (the pane has the keyboard). */
void selectNodes(ControllerRig& rig, const QModelIndexList& nodes)
{
    // The old selection is dropped first, so that a second call in one test acts on the new nodes
    // alone.
    QItemSelectionModel* selection = rig.browser->locationTreeView()->selectionModel();
    selection->clearSelection();
    for (const QModelIndex& node : nodes)
        selection->select(node, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

/** Shows a root's songs in the file list and waits for them. */
void showSongs(ControllerRig& rig, const QString& location, int count)
{
    // The list fills while events are handled, so the row count is polled until it is exactly the
    // expected one. A test that selects all rows before that would add too few songs.
    rig.moveTo(location);
    PellorAudioDataTableModel* list = rig.browser->audioDataModel();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return list->rowCount() == count; })) << qPrintable(location);
}

// Song nodes have to be in the database when the action returns, while the songs of a folder node
// arrive only as events are handled. The test reads the database once without waiting for the
// first kind, and polls it for the second.
TEST(BrowserAdding, SelectedSongsGoInAtOnceAndFoldersThroughTheSpider)
{
    ControllerRig rig;
    // The content does not matter here, the files only have to be real wav files that can be
    // added.
    const std::vector<qint16> silence(441, 0);
    for (const char* name : {"a.wav", "b.wav", "Set/c.wav", "Gone/d.wav"})
        ASSERT_TRUE(tagtest::writeWav(rig.disk.file(QStringLiteral("Music/") + name), silence, 1));
    rig.build();
    const QString music = rig.disk.path(QStringLiteral("Music"));

    // A folder node and two song nodes below the music root, selected together.
    const QModelIndex set = rig.locate(QStringLiteral("/Music/") + music + QStringLiteral("/Set"));
    // This node is looked up while its folder is still on the disk, so the selection can hold a
    // folder that no longer exists by the time of the add.
    const QModelIndex gone = rig.locate(QStringLiteral("/Music/") + music + QStringLiteral("/Gone"));
    ASSERT_TRUE(set.isValid() && gone.isValid());
    const QModelIndex top = rig.model()->indexForProviderType(QStringLiteral("/Music/"));
    MediaItem* topNode = rig.item(top);
    QModelIndexList nodes {set, gone};
    // The two CD track names have no file behind them and differ in case. Neither may reach the
    // database, which the total at the end shows.
    for (const char* name : {"a.wav", "b.wav", "T01.CDA", "t02.cda"}) {
        SongPtr song(new Song(QStringLiteral("/Music/") + music + '/' + name));
        // The row passed is the current child count, so the node goes to the end, and childCount()
        // - 1 is its row right afterwards.
        rig.model()->addMediaItem(top, topNode->childCount(), FolderPtr(), song, topNode->provider(), topNode);
        nodes << rig.model()->index(topNode->childCount() - 1, 0, top);
    }
    // A folder that went away after it was listed is skipped without a word.
    ASSERT_TRUE(QDir(music + QStringLiteral("/Gone")).removeRecursively());
    rig.focus(rig.browser->locationTreeView());
    selectNodes(rig, nodes);

    // The capture starts after the set-up, so the problems checked at the end come from the add
    // and what follows it.
    librarytest::TypedLogCapture log;
    rig.browser->action(QStringLiteral("Add to Database"))->trigger();

    // No events are handled between the trigger and this read, so a.wav and b.wav must have been
    // stored by the action itself.
    const QStringList songsAtOnce = songPaths(rig, QStringLiteral("/Database/"));
    EXPECT_TRUE(songsAtOnce.contains(music + QStringLiteral("/a.wav"))) << qPrintable(songsAtOnce.join('|'));
    EXPECT_TRUE(songsAtOnce.contains(music + QStringLiteral("/b.wav")));
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] { return songPaths(rig, QStringLiteral("/Database/")).contains(music + QStringLiteral("/Set/c.wav")); }));
    // Read again once c.wav has arrived. The three are a.wav, b.wav and Set/c.wav, so the CD
    // tracks and everything from the removed folder are left out.
    const QStringList all = songPaths(rig, QStringLiteral("/Database/"));
    EXPECT_EQ(all.size(), 3) << qPrintable(all.join('|'));
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

TEST(BrowserAdding, AReadOnlyFolderAddsNothing)
{
    // Permission bits do not hold the superuser back, so the folder below would still be writable
    // and the test would prove nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "every folder is writable for the superuser";
    ControllerRig rig;
    const std::vector<qint16> silence(441, 0);
    ASSERT_TRUE(tagtest::writeWav(rig.disk.file(QStringLiteral("Music/Locked/a.wav")), silence, 1));
    rig.build();
    const QString locked = rig.disk.path(QStringLiteral("Music/Locked"));
    // Read and execute stay set, so the folder can still be listed and entered, and the missing
    // write permission is the one thing that differs. This comes after the wav was written into
    // it.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    const QModelIndex node = rig.locate(QStringLiteral("/Music/") + locked);
    rig.focus(rig.browser->locationTreeView());
    selectNodes(rig, {node});

    rig.browser->addToDB(QStringLiteral("/Database/"), true);

    EXPECT_TRUE(songPaths(rig, QStringLiteral("/Database/")).isEmpty());
    // Files cannot be deleted from a folder without write permission, so it is given back before
    // the rig goes. The check above is an EXPECT and not an ASSERT, so this line runs even when it
    // fails.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Both ways of adding are tried on a root without a provider and on one whose provider cannot
// store. Each call must give one warning that names the method and the reason.
TEST(BrowserAdding, UnknownRootsAndRootsThatStoreNothingAreReported)
{
    ControllerRig rig;
    rig.build();
    rig.makeFolder(QStringLiteral("/Crates/A"));
    struct Case
    {
        const char* root;
        const char* message;
    };
    const Case cases[] = {
        {"/Nowhere/", "data provider not found"},
        {"/Music/", "data store not implemented"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each root keeps the count at two, one warning from each call, in the
        // order of the calls.
        librarytest::TypedLogCapture log;
        rig.browser->addToDB(QString::fromLatin1(c.root), false);
        rig.browser->addToCratesPlaylist(QString::fromLatin1(c.root), QStringLiteral("A"), true);
        const QStringList warnings = log.of(QtWarningMsg);
        // An ASSERT, because the lines below index into the list.
        ASSERT_EQ(warnings.size(), 2) << c.root;
        EXPECT_TRUE(warnings[0].contains(QLatin1String("addToDB")) && warnings[0].contains(QLatin1String(c.message)))
            << qPrintable(warnings[0]);
        EXPECT_TRUE(warnings[1].contains(QLatin1String("addToCratesPlaylist"))
                    && warnings[1].contains(QLatin1String(c.message)))
            << qPrintable(warnings[1]);
    }
    // The calls above asked to retain the crate, but a failed add must not leave a mark behind.
    EXPECT_FALSE(rig.browser->retainedCrate().isValid());
}

// The steps share one rig and run in order, so each one's expected marks depend on those the step
// before left.
TEST(BrowserAdding, AddingThroughACrateOrPlaylistRetainsItAndClearsTheOther)
{
    ControllerRig rig;
    const std::vector<qint16> silence(441, 0);
    for (const char* name : {"a.wav", "b.wav"})
        ASSERT_TRUE(tagtest::writeWav(rig.disk.file(QStringLiteral("Music/") + name), silence, 1));
    rig.build();
    for (const char* path : {"/Crates/A", "/PlayLists/P"})
        rig.makeFolder(QString::fromLatin1(path));
    rig.locate(QStringLiteral("/Crates/A"));
    rig.locate(QStringLiteral("/PlayLists/P"));
    showSongs(rig, QStringLiteral("/Music/"), 2);
    rig.focus(rig.browser->fileListTreeView());
    rig.browser->fileListTreeView()->selectAll();
    const QString music = rig.disk.path(QStringLiteral("Music"));
    const QStringList both {music + QStringLiteral("/a.wav"), music + QStringLiteral("/b.wav")};

    // crate and playlist are the folders expected to be retained after the step, with "" for none.
    // filled is the folder that must then hold both songs, and "" skips that check.
    struct Step
    {
        const char* root;
        const char* folder;
        bool retain;
        const char* crate;
        const char* playlist;
        const char* filled;
    };
    // The first step marks crate A, the second marks P and clears A. The third adds to A again
    // without marking it, so P stays, and A still lists each song once. The last asks to retain a
    // crate that does not exist, which changes no mark.
    const Step steps[] = {
        {"/Crates/", "/Crates/A", true, "/Crates/A", "", "/Crates/A"},
        {"/PlayLists/", "P", true, "", "/PlayLists/P", "/PlayLists/P"}, // a bare name is below the root
        {"/Crates/", "A", false, "", "/PlayLists/P", "/Crates/A"},      // the key's way keeps the marks
        {"/Crates/", "/Crates/Missing", true, "", "/PlayLists/P", ""},
    };
    for (const Step& s : steps) {
        rig.browser->addToCratesPlaylist(QString::fromLatin1(s.root), QString::fromLatin1(s.folder), s.retain);
        EXPECT_EQ(rig.pathOf(rig.browser->retainedCrate()), QLatin1String(s.crate)) << s.folder;
        EXPECT_EQ(rig.pathOf(rig.browser->retainedPlaylist()), QLatin1String(s.playlist)) << s.folder;
        if (*s.filled) {
            EXPECT_EQ(songPaths(rig, QString::fromLatin1(s.filled)), both) << s.folder;
        }
    }
}

// The adds go through the menu's own actions, because the slots take the target folder from the
// entry that called them.
TEST(BrowserAdding, FileListMenuEntriesAddTheSelectionAndRetainTheirFolder)
{
    ControllerRig rig;
    const std::vector<qint16> silence(441, 0);
    ASSERT_TRUE(tagtest::writeWav(rig.disk.file(QStringLiteral("Music/a.wav")), silence, 1));
    rig.build();
    for (const char* path : {"/Crates/A", "/PlayLists/P"})
        rig.makeFolder(QString::fromLatin1(path));
    rig.locate(QStringLiteral("/Crates/A"));
    rig.locate(QStringLiteral("/PlayLists/P"));
    showSongs(rig, QStringLiteral("/Music/"), 1);
    rig.focus(rig.browser->fileListTreeView());
    rig.browser->fileListTreeView()->selectAll();
    PellorAudioDataTableModel* list = rig.browser->audioDataModel();
    rig.browser->createAudioDataPopupMenu(list->item(list->index(0, 0)));
    // An entry carries its folder's path in whatsThis, which identifies it whatever its visible
    // text. Without a match the result is null, and the ASSERT below stops the test before it is
    // used.
    const auto entryFor = [](const QList<QAction*>& entries, const QString& path) -> QAction* {
        for (QAction* entry : entries)
            if (entry->whatsThis() == path)
                return entry;
        return nullptr;
    };
    QAction* crate = entryFor(Access::crateEntries(*rig.browser), QStringLiteral("/Crates/A"));
    QAction* playlist = entryFor(Access::playlistEntries(*rig.browser), QStringLiteral("/PlayLists/P"));
    ASSERT_TRUE(crate && playlist);
    const QStringList one {rig.disk.path(QStringLiteral("Music/a.wav"))};

    // Called from anything but an entry, the slots do nothing.
    rig.browser->addToCratesSlot();
    rig.browser->addToPlaylistSlot();
    EXPECT_TRUE(songPaths(rig, QStringLiteral("/Crates/A")).isEmpty());

    // The playlist comes first, so that the crate's entry has a retained playlist to clear, as the
    // last check expects.
    playlist->trigger();
    EXPECT_EQ(songPaths(rig, QStringLiteral("/PlayLists/P")), one);
    EXPECT_EQ(rig.pathOf(rig.browser->retainedPlaylist()), QStringLiteral("/PlayLists/P"));
    crate->trigger();
    EXPECT_EQ(songPaths(rig, QStringLiteral("/Crates/A")), one);
    EXPECT_EQ(rig.pathOf(rig.browser->retainedCrate()), QStringLiteral("/Crates/A"));
    EXPECT_FALSE(rig.browser->retainedPlaylist().isValid());
}

// Without a selection no playlist is made. With one, each call makes a folder under the first free
// name, fills it, and opens its name for editing in the location tree.
TEST(BrowserAdding, AddToNewPlaylistNeedsASelectionAndOpensTheNewNameForEditing)
{
    ControllerRig rig;
    const std::vector<qint16> silence(441, 0);
    for (const char* name : {"a.wav", "b.wav"})
        ASSERT_TRUE(tagtest::writeWav(rig.disk.file(QStringLiteral("Music/") + name), silence, 1));
    rig.build();
    showSongs(rig, QStringLiteral("/Music/"), 2);
    rig.focus(rig.browser->fileListTreeView());

    // The file list has the keyboard and shows two songs, but nothing is selected yet.
    rig.browser->addToNewPlaylistSlot();
    EXPECT_TRUE(rig.subFolders(QStringLiteral("/PlayLists/")).filter(QStringLiteral("NewPlaylist")).isEmpty());

    rig.browser->fileListTreeView()->selectAll();
    const QString music = rig.disk.path(QStringLiteral("Music"));
    const QStringList both {music + QStringLiteral("/a.wav"), music + QStringLiteral("/b.wav")};
    // Pointers to the slots let the playlist and the crate way go through the same checks.
    struct Case
    {
        void (PellorBrowserController::*add)();
        const char* made;
    };
    // The third row repeats the first. "NewPlaylist" is taken by then, so the same slot has to go
    // on to "NewPlaylist (1)".
    const Case cases[] = {
        {&PellorBrowserController::addToNewPlaylistSlot, "/PlayLists/NewPlaylist"},
        {&PellorBrowserController::addToNewCrateSlot, "/Crates/NewCrate"},
        {&PellorBrowserController::addToNewPlaylistSlot, "/PlayLists/NewPlaylist (1)"},
    };
    // The songs were selected once, before the loop, so each add also has to leave that selection
    // usable for the next.
    for (const Case& c : cases) {
        (rig.browser.get()->*c.add)();
        const QString path = QString::fromLatin1(c.made);
        EXPECT_EQ(songPaths(rig, path), both) << c.made;
        // Below its root, open for its name.
        const QModelIndex made = rig.model()->index(path);
        ASSERT_TRUE(made.isValid()) << c.made;
        // The parent must be the root node of the path's own type, so the new folder is not nested
        // in one made earlier.
        EXPECT_EQ(rig.model()->parent(made), rig.model()->indexForProviderType(getType(path, false))) << c.made;
        // A view returns the open editor as the index's widget, so a null here means that the name
        // is not being edited.
        EXPECT_TRUE(rig.browser->locationTreeView()->indexWidget(made)) << c.made;
    }
    EXPECT_EQ(rig.subFolders(QStringLiteral("/PlayLists/")).filter(QStringLiteral("NewPlaylist")).size(), 2);
}

TEST(BrowserAdding, AddToNewCrateStopsWhenEveryNameIsTaken)
{
    ControllerRig rig;
    const std::vector<qint16> silence(441, 0);
    ASSERT_TRUE(tagtest::writeWav(rig.disk.file(QStringLiteral("Music/a.wav")), silence, 1));
    rig.build();
    rig.makeFolder(QStringLiteral("/Crates/NewCrate"));
    // Together with the plain name this takes 101 names, up to "NewCrate (100)", after which the
    // slot has to give up.
    for (int n = 1; n <= 100; ++n)
        rig.makeFolder(QStringLiteral("/Crates/NewCrate (%1)").arg(n));
    const QStringList before = rig.subFolders(QStringLiteral("/Crates/"));
    showSongs(rig, QStringLiteral("/Music/"), 1);
    rig.focus(rig.browser->fileListTreeView());
    rig.browser->fileListTreeView()->selectAll();

    rig.browser->addToNewCrateSlot();

    EXPECT_EQ(rig.subFolders(QStringLiteral("/Crates/")), before);
    // The songs must not land in the crates root instead when no crate could be made.
    EXPECT_TRUE(songPaths(rig, QStringLiteral("/Crates/")).isEmpty());
}

// A copy gets the lowest free number after its name. The folder itself is there at once, while
// songs and sub-folders follow as events are handled, so those are polled.
TEST(BrowserAdding, DuplicatesTakeTheNextNumberAndMirrorTheWholeTree)
{
    ControllerRig rig;
    rig.build();
    // Parents stand before their children, since the folders are made one by one in this order.
    for (const char* path : {"/Crates/House", "/Crates/Top", "/Crates/Top/A", "/Crates/Top/A/A1", "/Crates/Top/B"})
        rig.makeFolder(QString::fromLatin1(path));
    addSongTo(rig, QStringLiteral("/Crates/House"), QStringLiteral("/m/h.wav"));
    addSongTo(rig, QStringLiteral("/Crates/Top/A/A1"), QStringLiteral("/m/deep.wav"));
    rig.focus(rig.browser->locationTreeView());

    // The same crate is copied twice. The first copy takes "House 1", so the second has to become
    // "House 2".
    for (int i = 0; i < 2; ++i) {
        selectNodes(rig, {rig.locate(QStringLiteral("/Crates/House"))});
        rig.browser->duplicateSlot();
    }
    selectNodes(rig, {rig.locate(QStringLiteral("/Crates/Top"))});
    rig.browser->duplicateSlot();

    for (const char* copy : {"/Crates/House 1", "/Crates/House 2"}) {
        EXPECT_TRUE(rig.model()->index(QString::fromLatin1(copy)).isValid()) << copy;
        EXPECT_TRUE(testsupport::processEventsUntil([&] {
            return songPaths(rig, QString::fromLatin1(copy)) == QStringList {QStringLiteral("/m/h.wav")};
        })) << copy;
    }
    // A1 is two levels below the copied crate, so its song arrives only if the copy goes down the
    // whole branch.
    EXPECT_TRUE(testsupport::processEventsUntil([&] {
        return songPaths(rig, QStringLiteral("/Crates/Top 1/A/A1")) == QStringList {QStringLiteral("/m/deep.wav")};
    }));
    // B is copied last, after the whole of A.
    const QStringList topExpected {QStringLiteral("/Crates/Top 1/A"), QStringLiteral("/Crates/Top 1/B")};
    // Kept outside the lambda so that a timeout prints the folders seen last.
    QStringList top;
    EXPECT_TRUE(testsupport::processEventsUntil([&] {
        top = rig.subFolders(QStringLiteral("/Crates/Top 1"));
        top.sort();
        return top == topExpected;
    })) << qPrintable(top.join('|'));
    EXPECT_EQ(rig.subFolders(QStringLiteral("/Crates/Top 1/A")), QStringList {QStringLiteral("/Crates/Top 1/A/A1")});
    // The copy must end where the original does, with nothing added below A1 or B.
    EXPECT_TRUE(rig.subFolders(QStringLiteral("/Crates/Top 1/A/A1")).isEmpty());
    EXPECT_TRUE(rig.subFolders(QStringLiteral("/Crates/Top 1/B")).isEmpty());

    // A provider root is never copied.
    selectNodes(rig, {rig.locate(QStringLiteral("/Crates/"))});
    // Called without a parent, rowCount counts the roots, so a copied root would show as one more
    // row.
    const int roots = rig.model()->rowCount();
    rig.browser->duplicateSlot();
    EXPECT_EQ(rig.model()->rowCount(), roots);
    // "/Crates/ 1" is the path that a copy of the root would get if the number were put after its
    // path.
    EXPECT_FALSE(rig.browser->selectDataProvider(QStringLiteral("/Crates/"))->folder(QStringLiteral("/Crates/ 1")));
}

} // namespace BrowserAddingTest_cpp

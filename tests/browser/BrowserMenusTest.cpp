/*
 * Checks what the browser's context menus offer for locations, songs and column headers, and how
 * hidden or chosen columns steer the search. Apart from the crate walk without a provider, the
 * tests build a ControllerRig first, since its browser is used only after build(). They then have
 * the controller fill its menu, for a hand-made MediaItem or for a pane, and read the result
 * through contextMenu(). That menu is refilled by later calls, so a test that needs earlier
 * contents copies them first. The lists of crate and playlist entries are reached through Access.
 */
#include "tests/browser/support/ControllerRig.h"

#include <QMenu>

namespace BrowserMenusTest_cpp {

using browsertest::ControllerRig;
using Access = PellorBrowserControllerTestAccess;

/** The entries of a menu top to bottom: browser actions by their untranslated names, sub-menus by title. */
QStringList entriesOf(const QMenu* menu)
{
    // An action with neither a sub-menu nor an object name would appear as an empty string, so a
    // separator added to a menu would show up in these lists.
    QStringList names;
    for (QAction* action : menu->actions())
        names << (action->menu() ? action->text() : action->objectName());
    return names;
}

// Reads the shown texts, which suits the crate and playlist entries: they are told apart by text
// and full path.
QStringList textsOf(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* action : actions)
        texts << action->text();
    return texts;
}

// The lists are joined and compared whole, so the order within them is checked as well.
const QStringList kAnalyze {"Analyze File(s)", "Analyze File(s) Recursively", "Force Analyze File(s)",
                            "Force Analyze File(s) Recursively"};
// Also serves as the list of exceptions when the enabled state is checked: these two must be
// disabled while nothing runs.
const QStringList kStops {"Stop analyzing", "Stop adding to DB"};

TEST(BrowserMenus, EachKindOfLocationGetsItsEntriesInOrder)
{
    ControllerRig rig;
    rig.build();
    struct Case
    {
        const char* folder;
        QStringList entries;
    };
    // Roots and the folders below them differ. "/Crates/" gives 4 + 1 + 2 = 7 entries, while
    // "/Crates/House/Deep" adds Rename, Duplicate and Remove and gives 10.
    const Case cases[] = {
        {"/PlayLists/", QStringList {"Create Playlist", "Load Playlist"} + kAnalyze + kStops},
        {"/PlayLists/Mix", QStringList {"Rename", "Duplicate"} + kAnalyze + QStringList {"Remove"} + kStops},
        {"/Crates/", kAnalyze + QStringList {"Create Crate"} + kStops},
        {"/Crates/House/Deep", kAnalyze + QStringList {"Create Crate", "Rename", "Duplicate", "Remove"} + kStops},
        {"/Database/", kAnalyze + kStops},
        {"/Database/music/set", kAnalyze + QStringList {"Remove"} + kStops},
        {"/FileSystem/", kAnalyze + kStops},
        {"/FileSystem/home/music", QStringList {"Add to Database", "Add to Database Recursively"} + kAnalyze + kStops},
        {"/Snapshots/", kAnalyze + kStops},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromLatin1(c.folder);
        // The provider is found from the path, so "/Crates/House/Deep" is served by the one for
        // "/Crates/".
        IDataProvider* provider = rig.browser->selectDataProvider(path);
        ASSERT_TRUE(provider) << c.folder;
        // A folder and no song makes this a location. The folder is only an object made here; the
        // test creates nothing in the library for it.
        MediaItem item(FolderPtr(new Folder(path)), SongPtr(), provider);
        rig.browser->createPopupMenu(&item);
        EXPECT_EQ(entriesOf(rig.browser->contextMenu()), c.entries) << c.folder;
        // Offered, and enabled but for the two stops: nothing is being analysed or added.
        for (QAction* action : rig.browser->contextMenu()->actions())
            EXPECT_EQ(action->isEnabled(), !kStops.contains(action->objectName())) << qPrintable(action->objectName());
    }

    // No item: the menu stays as it was.
    const QStringList before = entriesOf(rig.browser->contextMenu());
    rig.browser->createPopupMenu(nullptr);
    rig.browser->createAudioDataPopupMenu(nullptr);
    EXPECT_EQ(entriesOf(rig.browser->contextMenu()), before);
}

TEST(BrowserMenus, AnalyseEntriesComeBackEnabledUnderTheirPlainTexts)
{
    ControllerRig rig;
    rig.build();
    QAction* analyze = rig.browser->action("Analyze File(s)");
    // The action outlives a single opening of the menu, so a changed state or text would carry
    // over unless filling the menu restores it.
    analyze->setEnabled(false);
    analyze->setText("something else");
    MediaItem item(FolderPtr(new Folder("/Crates/")), SongPtr(), rig.browser->selectDataProvider("/Crates/"));
    rig.browser->createPopupMenu(&item);
    EXPECT_TRUE(analyze->isEnabled());
    EXPECT_EQ(analyze->text(), QStringLiteral("Analyze File(s)"));
}

TEST(BrowserMenus, SongsOfferAddingAndRemovalByWhereTheyAre)
{
    ControllerRig rig;
    rig.build();
    // These two are sub-menus and so are listed by title; the other entries go by object name.
    const QStringList addTo {"Add to Crates", "Add to Playlist"};
    const QStringList tail {"Analyze File(s)", "Force Analyze File(s)", "Stop analyzing", "Stop adding to DB"};
    struct Case
    {
        const char* root;
        QStringList entries;
    };
    // Songs already in the database are not offered for adding to it, and those in the file system
    // are not offered for removal. "/Crates/" has both and gives 1 + 2 + 1 + 4 = 8 entries.
    const Case cases[] = {
        {"/Database/", addTo + QStringList {"Remove file(s)"} + tail},
        {"/Crates/", QStringList {"Add to Database"} + addTo + QStringList {"Remove file(s)"} + tail},
        {"/PlayLists/", QStringList {"Add to Database"} + addTo + QStringList {"Remove file(s)"} + tail},
        {"/FileSystem/", QStringList {"Add to Database"} + addTo + tail},
    };
    for (const Case& c : cases) {
        IDataProvider* provider = rig.browser->selectDataProvider(c.root);
        ASSERT_TRUE(provider) << c.root;
        // The reverse of a location: a song and no folder. The file path is the same in every
        // case, so only the root and its provider differ.
        MediaItem item(FolderPtr(), SongPtr(new Song(c.root, "/music/a.wav")), provider);
        rig.browser->createAudioDataPopupMenu(&item);
        EXPECT_EQ(entriesOf(rig.browser->contextMenu()), c.entries) << c.root;
    }
}

TEST(BrowserMenus, CrateEntriesComeInPreOrderAndPlaylistsBelowTheirRoot)
{
    ControllerRig rig;
    rig.build();
    // Parents come before their children, so each folder is made below one that is already there.
    for (const char* path :
         {"/Crates/House", "/Crates/House/Deep", "/Crates/House/Deep/Dub", "/Crates/Techno", "/PlayLists/Mix"})
        ASSERT_TRUE(rig.makeFolder(path)) << path;
    IDataProvider* playlists = rig.browser->selectDataProvider("/PlayLists/");
    const FolderPtr mix = playlists->folder("/PlayLists/Mix");
    // Moves the provider away from its root, so that the check of pwd() below can tell whether
    // filling the menu changed its place.
    ASSERT_TRUE(playlists->cd(mix));

    MediaItem item(FolderPtr(), SongPtr(new Song("/FileSystem/", "/music/a.wav")),
                   rig.browser->selectDataProvider("/FileSystem/"));
    rig.browser->createAudioDataPopupMenu(&item);

    const QList<QAction*>& crates = Access::crateEntries(*rig.browser);
    // Pre-order: House, then everything below it, and only then its sibling Techno. The text is
    // the last part of the path, while whatsThis holds the whole.
    EXPECT_EQ(textsOf(crates), (QStringList {"House", "Deep", "Dub", "Techno"}));
    QStringList paths;
    for (QAction* entry : crates)
        paths << entry->whatsThis();
    EXPECT_EQ(paths, (QStringList {"/Crates/House", "/Crates/House/Deep", "/Crates/House/Deep/Dub", "/Crates/Techno"}));

    // The menu shows them in the same order, after the entry that makes a new crate.
    QMenu* cratesMenu = nullptr;
    QMenu* playlistsMenu = nullptr;
    for (QAction* action : rig.browser->contextMenu()->actions()) {
        if (action->menu() && action->text() == "Add to Crates")
            cratesMenu = action->menu();
        if (action->menu() && action->text() == "Add to Playlist")
            playlistsMenu = action->menu();
    }
    ASSERT_TRUE(cratesMenu && playlistsMenu);
    EXPECT_EQ(cratesMenu->actions().first(), rig.browser->action("* Add to new crate"));
    // The first action makes a new crate, so the comparison with the crate entries starts at the
    // second.
    EXPECT_EQ(cratesMenu->actions().mid(1), crates);
    EXPECT_EQ(playlistsMenu->actions().first(), rig.browser->action("* Add to new playlist"));
    EXPECT_EQ(playlistsMenu->actions().mid(1), Access::playlistEntries(*rig.browser));

    // Only the playlists below the root, their texts without the root; the provider stays where it was.
    const QList<QAction*>& lists = Access::playlistEntries(*rig.browser);
    QStringList listPaths;
    for (QAction* entry : lists) {
        EXPECT_FALSE(entry->text().contains("/PlayLists/")) << qPrintable(entry->text());
        // Root and text together must give the full path: "/PlayLists/" + "Mix" is
        // "/PlayLists/Mix".
        EXPECT_EQ("/PlayLists/" + entry->text(), entry->whatsThis());
        listPaths << entry->whatsThis();
    }
    // Only asks that Mix is among them, so further playlists do not upset the test.
    EXPECT_TRUE(listPaths.contains("/PlayLists/Mix"));
    ASSERT_TRUE(playlists->pwd());
    EXPECT_EQ(playlists->pwd()->path(), mix->path());

    // A second opening starts the lists afresh.
    rig.browser->createAudioDataPopupMenu(&item);
    // Entries piled up over two openings would give eight texts here instead of four.
    EXPECT_EQ(textsOf(Access::crateEntries(*rig.browser)), (QStringList {"House", "Deep", "Dub", "Techno"}));
}

TEST(BrowserMenus, TheCrateWalkOfNoProviderAddsNothing)
{
    // The vector starts with one folder, so the test would notice both an added entry and a
    // cleared list.
    QVector<FolderPtr> folders {FolderPtr(new Folder("/Crates/Kept"))};
    createActionsTree(folders, nullptr);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->path(), QStringLiteral("/Crates/Kept"));
}

TEST(BrowserMenus, TheHeaderMenuNeverHidesTheLastVisibleColumn)
{
    ControllerRig rig;
    rig.build();
    QHeaderView* header = rig.browser->fileListTreeView()->header();
    const int columns = rig.browser->audioDataModel()->columnCount();
    // With a single column there would be nothing that may be hidden, and the counts below would
    // prove nothing.
    ASSERT_GT(columns, 1);
    rig.browser->audioDataHeaderContextMenu(QPoint());
    // The menu is only closed; its actions stay and can still be triggered.
    rig.browser->contextMenu()->hide();
    const QList<QAction*> entries = rig.browser->contextMenu()->actions();
    ASSERT_EQ(entries.size(), columns);
    for (QAction* entry : entries)
        EXPECT_TRUE(entry->isChecked()) << qPrintable(entry->text());

    // Placed after the menu was opened, so only changes made by the triggers are counted.
    QSignalSpy changed(rig.browser.get(), &PellorBrowserController::fileListSectionVisibilityChanged);
    for (QAction* entry : entries)
        entry->trigger();
    // The entries are triggered from left to right. Each hides its column until one is left, and
    // the last trigger changes nothing and sends no signal.
    EXPECT_EQ(header->hiddenSectionCount(), columns - 1);
    EXPECT_FALSE(header->isSectionHidden(columns - 1));
    ASSERT_EQ(changed.count(), columns - 1);
    EXPECT_EQ(changed.first().first().toInt(), 0);

    // Reopened, the menu shows what is hidden; showing a column again works.
    rig.browser->audioDataHeaderContextMenu(QPoint());
    rig.browser->contextMenu()->hide();
    const QList<QAction*> again = rig.browser->contextMenu()->actions();
    EXPECT_FALSE(again.first()->isChecked());
    EXPECT_TRUE(again.last()->isChecked());
    again.first()->trigger();
    EXPECT_FALSE(header->isSectionHidden(0));
    // columns - 1 signals from the hiding and one more from showing column 0 again.
    EXPECT_EQ(changed.count(), columns);
}

TEST(BrowserMenus, SearchLooksInVisibleColumnsUnlessColumnsWereChosen)
{
    ControllerRig rig;
    rig.build();
    PellorAudioDataTableModel* model = rig.browser->audioDataModel();
    SongPtr song(new Song("/FileSystem/", "/music/a.wav"));
    song->setArtist("Alpha");
    song->setTitle("Beta");
    rig.setText("/Engine/Browser/SearchTerm", "alpha");
    // The search term takes effect only after events have run, so the test waits for the filter
    // before asking for matches.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return model->isFilterActive(); }));
    rig.browser->checkColumnsForSearching();
    // "alpha" finds "Alpha", so the match ignores case.
    EXPECT_TRUE(model->isSongMatch(song));

    // Hiding the artist column takes it out of the search.
    rig.browser->fileListTreeView()->setColumnHidden(0, true);
    ASSERT_TRUE(rig.browser->fileListTreeView()->header()->isSectionHidden(0));
    // Hiding a column does not by itself settle what the test looks at: the columns to search are
    // worked out anew by this call.
    rig.browser->checkColumnsForSearching();
    EXPECT_FALSE(model->isSongMatch(song));
    // Searching the visible columns leaves the set of chosen ones empty, which tells the two modes
    // apart.
    EXPECT_TRUE(model->selectedColumns().isEmpty());

    // Chosen columns are searched whether shown or not, and only they.
    Access::setSearchColumns(*rig.browser, {0});
    rig.browser->checkColumnsForSearching();
    EXPECT_TRUE(model->isSongMatch(song));
    EXPECT_EQ(model->selectedColumns(), QSet<int>({0}));
    rig.setText("/Engine/Browser/SearchTerm", "beta");
    // "beta" is the title, which is outside the chosen column. The song matched just before, so
    // the wait ends only once the new term is in force.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !model->isSongMatch(song); }));
}

TEST(BrowserMenus, TheLocationMenuFollowsThePaneWithTheFocus)
{
    ControllerRig rig;
    rig.build();
    const QModelIndex crates = rig.locate("/Crates/");
    ASSERT_TRUE(crates.isValid());
    // Gives the location tree a current and selected row, so the missing menu below is due to the
    // focus and not to an empty selection.
    rig.browser->locationTreeView()->selectionModel()->setCurrentIndex(crates, QItemSelectionModel::ClearAndSelect);

    // The file list has the focus and nothing selected: no menu.
    rig.focus(rig.browser->fileListTreeView());
    // Emptied first, so that any entry found afterwards must have come from the call below.
    rig.browser->contextMenu()->clear();
    rig.browser->locationContextMenu(QPoint());
    EXPECT_TRUE(rig.browser->contextMenu()->actions().isEmpty());
    EXPECT_FALSE(rig.browser->contextMenu()->isVisible());

    rig.focus(rig.browser->locationTreeView());
    rig.browser->locationContextMenu(QPoint());
    // The call returns with the menu still open, so it can be checked here and is hidden at the
    // end.
    EXPECT_TRUE(rig.browser->contextMenu()->isVisible());
    EXPECT_EQ(entriesOf(rig.browser->contextMenu()), kAnalyze + QStringList {"Create Crate"} + kStops);
    rig.browser->contextMenu()->hide();
}

} // namespace BrowserMenusTest_cpp

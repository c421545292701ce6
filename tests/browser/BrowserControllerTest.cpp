// The widget browser as the QML item builds it: over the real "/Engine/Browser" and
// "/Engine/Locations" controls, a real script root and a real "Pellor.db" in a test home.
#include "tests/browser/support/ControllerRig.h"

namespace BrowserControllerTest_cpp {

using browsertest::Access;
using browsertest::ControllerRig;

// The lookup goes by the first path part with both its slashes, and it minds the case:
// "/Crates/House/Deep" gives the provider of type "/Crates/", while "/crates/House" and "Crates"
// give none. An empty path and an unknown root must give null too.
TEST(BrowserController, PathsFindTheProviderOfTheirExactRoot)
{
    ControllerRig rig;
    rig.build();
    struct Case
    {
        const char* path;
        const char* provider; // null: none
    };
    const Case cases[] = {
        {"/Crates/House/Deep", "/Crates/"},
        {"/PlayLists/", "/PlayLists/"},
        {"/Snapshots/x", "/Snapshots/"},
        {"/crates/House", nullptr},
        {"Crates", nullptr},
        {"", nullptr},
        {"/iPod/x", nullptr},
    };
    for (const Case& c : cases) {
        IDataProvider* found = rig.browser->selectDataProvider(QString::fromLatin1(c.path));
        if (c.provider) {
            // Fatal, since the next line dereferences the pointer; the path in the message tells
            // which case broke off the table.
            ASSERT_TRUE(found) << c.path;
            EXPECT_EQ(found->type(), QLatin1String(c.provider)) << c.path;
        } else {
            EXPECT_EQ(found, nullptr) << c.path;
        }
    }
}

// Pins the state right after the build, before any move: the rows of the tree, the file list as
// the shown page, no retained folder and the enabled flags of the actions.
TEST(BrowserController, StartsWithEveryRootInOrderNoSortAndNothingToStop)
{
    ControllerRig rig;
    rig.build();

    const QStringList expected {"/Snapshots/", "/Database/", "/FileSystem/", "/Music/",
                                "/Desktop/",   "/iTunes/",   "/Crates/",     "/PlayLists/"};
    QStringList roots;
    // Goes over the top level only, so the order of the model's rows is compared and not just the
    // set of roots.
    for (int row = 0; row < rig.model()->rowCount(); ++row)
        roots << rig.item(rig.model()->index(row, 0))->provider()->type();
    EXPECT_EQ(roots, expected);

    // In Qt a sort indicator section of -1 means that no column is sorted.
    EXPECT_EQ(rig.browser->fileListTreeView()->header()->sortIndicatorSection(), -1);
    EXPECT_EQ(rig.browser->pageStack()->currentWidget(), rig.browser->fileListTreeView());
    EXPECT_FALSE(rig.browser->retainedCrate().isValid());
    EXPECT_FALSE(rig.browser->retainedPlaylist().isValid());

    // Direct children only: actions that belong to widgets inside the browser are not counted and
    // not checked below.
    const QList<QAction*> actions = rig.browser->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(actions.size(), 19);
    // Nothing is being analysed or added: nothing to stop.
    for (QAction* action : actions)
        EXPECT_EQ(action->isEnabled(), !action->objectName().startsWith(QLatin1String("Stop ")))
            << qPrintable(action->objectName());
    // The loop above would also pass if there were no action to stop anything, so one is asked for
    // by its name.
    ASSERT_TRUE(rig.browser->action("Stop analyzing"));
}

// Each half has its own scope, so the first browser and its home are gone before the second is
// built.
TEST(BrowserController, TheLibraryLandsInTheDatabaseFolderOrElseInTheHomeFolder)
{
    {
        ControllerRig rig(true);
        rig.build();
        EXPECT_TRUE(QFileInfo::exists(rig.disk.path(QStringLiteral("Library/Pellor.db"))));
        EXPECT_FALSE(QFileInfo::exists(rig.disk.path(QStringLiteral("Home/Pellor.db"))));
    }
    {
        ControllerRig rig(false);
        rig.build();
        EXPECT_TRUE(QFileInfo::exists(rig.disk.path(QStringLiteral("Home/Pellor.db"))));
    }
}

// Names are tried in the order "New Crate", "New Crate (1)", "New Crate (2)" and so on up to
// "(100)". The test covers the first free name, a parent whose path already ends in a slash, and a
// parent with no free name left.
TEST(BrowserController, NewCratesTakeTheFirstFreeNameAndStopAfterAHundred)
{
    ControllerRig rig;
    rig.build();
    rig.makeFolder(QStringLiteral("/Crates/House"));
    rig.makeFolder(QStringLiteral("/Crates/Full"));
    // With the plain name below this takes 101 names, so that "/Crates/Full" has none left to
    // give.
    for (int n = 1; n <= 100; ++n)
        rig.makeFolder(QStringLiteral("/Crates/Full/New Crate (%1)").arg(n));
    rig.makeFolder(QStringLiteral("/Crates/Full/New Crate"));
    rig.focus(rig.browser->locationTreeView());

    struct Case
    {
        const char* parent;
        int times;
        QStringList made;
    };
    // Each list holds the whole content of the parent afterwards, so the case of the root names
    // the two folders made above as well as the new crate.
    const Case cases[] = {
        {"/Crates/House", 2, {"/Crates/House/New Crate", "/Crates/House/New Crate (1)"}},
        // The root's path ends with "/": no doubled separator.
        {"/Crates/", 1, {"/Crates/House", "/Crates/Full", "/Crates/New Crate"}},
    };
    for (const Case& c : cases) {
        const QString parent = QString::fromLatin1(c.parent);
        // The parent is looked up again for each crate, since a plain model index must not be kept
        // across a change of the tree.
        for (int i = 0; i < c.times; ++i)
            rig.browser->createCrateItem(rig.item(rig.locate(parent)));
        QStringList made = rig.subFolders(parent);
        // Both sides are sorted because only the names count here, not the order in which the tree
        // holds them.
        made.sort();
        QStringList expected = c.made;
        expected.sort();
        EXPECT_EQ(made.join('|'), expected.join('|')) << c.parent;
    }

    const int before = rig.subFolders(QStringLiteral("/Crates/Full")).size();
    // All names are taken: nothing may be added, and the current row must stay where the last
    // table case left it, which the checks below rely on.
    rig.browser->createCrateItem(rig.item(rig.locate(QStringLiteral("/Crates/Full"))));
    EXPECT_EQ(rig.subFolders(QStringLiteral("/Crates/Full")).size(), before);

    // The last one made is the current row, open for its name.
    const QModelIndex current = rig.browser->locationTreeView()->currentIndex();
    EXPECT_EQ(rig.pathOf(current), QStringLiteral("/Crates/New Crate"));
    // The view returns the open editor as the widget of its index; null would mean that the new
    // row is not being edited.
    EXPECT_TRUE(rig.browser->locationTreeView()->indexWidget(current));
}

// A crate is made the current folder first, so a playlist that went below the current row would
// show up in "/Crates/House".
TEST(BrowserController, ANewPlaylistGoesBelowThePlaylistsRootWhateverIsSelected)
{
    ControllerRig rig;
    rig.build();
    rig.makeFolder(QStringLiteral("/Crates/House"));
    rig.focus(rig.browser->locationTreeView());
    rig.moveTo(QStringLiteral("/Crates/House"));

    rig.browser->createPlaylistItem();

    // Filtered by name, so other playlists below the root would not matter, while a second new one
    // would.
    EXPECT_EQ(rig.subFolders(QStringLiteral("/PlayLists/")).filter(QStringLiteral("New Playlist")),
              QStringList {QStringLiteral("/PlayLists/New Playlist")});
    EXPECT_TRUE(rig.subFolders(QStringLiteral("/Crates/House")).isEmpty());
    const QModelIndex current = rig.browser->locationTreeView()->currentIndex();
    EXPECT_EQ(rig.pathOf(current), QStringLiteral("/PlayLists/New Playlist"));
    EXPECT_EQ(rig.model()->parent(current), rig.model()->indexForProviderType(QStringLiteral("/PlayLists/")));
}

// A song is left out when it has both a side file and a tempo. Of the three files only c.wav has
// them, so 2 are queued without force and 3 with it.
TEST(BrowserController, AnalysisQueuesOnlyWhatNeedsItUnlessForced)
{
    struct Case
    {
        bool force;
        int queued;
    };
    // The rig is built inside the loop, so the second run starts with an empty queue and a fresh
    // home.
    for (const Case c : {Case {false, 2}, Case {true, 3}}) {
        ControllerRig rig;
        const std::vector<qint16> silence(4410, 0);
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            ASSERT_TRUE(tagtest::writeWav(rig.disk.file(QStringLiteral("Music/") + name), silence, 1));
        // Analysed before: it has a side file, and its tags a tempo (set below, once read).
        rig.disk.file(QStringLiteral("Music/c.wav.tqd"));
        rig.build();
        // The first spider reads the tags of the rows shown; they are settled once it is done.
        // The spider reports on its own thread; counted on this one.
        QObject receiver;
        // Declared after the rig together with its receiver, so both go first at the end of the
        // run; the connection ends with the receiver.
        int tagsRead = 0;
        QObject::connect(
            rig.browser->findChildren<DataSpider*>().value(0), &DataSpider::finishedQueue, &receiver,
            [&tagsRead] { ++tagsRead; }, Qt::QueuedConnection);
        rig.moveTo(QStringLiteral("/Music/"));
        PellorAudioDataTableModel* list = rig.browser->audioDataModel();
        // The rows alone are not enough: the tempo below has to be set after the tags were read,
        // or the reading could still change it.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return list->rowCount() == 3 && tagsRead > 0; }));
        for (int row = 0; row < 3; ++row) {
            SongPtr song = list->item(list->index(row, 0))->song();
            ASSERT_TRUE(song);
            // Found by its path, so the test does not depend on the order of the rows.
            if (song->path().endsWith(QLatin1String("/c.wav")))
                song->setBpm(QStringLiteral("128"));
        }
        rig.focus(rig.browser->fileListTreeView());
        rig.browser->fileListTreeView()->selectAll();

        // False takes the songs selected in the list, which is why they are all selected first;
        // the destruction test below passes true to analyse a folder of the tree.
        rig.browser->analyze(false, c.force);

        EXPECT_EQ(Access::queuedCount(*rig.browser), c.queued) << "force " << c.force;
    }
}

// Leaving a crate or playlist for another root keeps that folder and drops the one of the other
// kind. From "/Crates/B" to "/Database/" the crate becomes "/Crates/B" and the playlist
// "/PlayLists/P" is cleared.
TEST(BrowserController, RetainedCrateAndPlaylistFollowTheMovesBetweenRoots)
{
    ControllerRig rig;
    rig.build();
    for (const char* path : {"/Crates/A", "/Crates/B", "/PlayLists/P"})
        rig.makeFolder(QString::fromLatin1(path));

    struct Step
    {
        const char* to;
        const char* crate;
        const char* playlist;
    };
    // The steps build on each other: each one starts with the location and the retained folders
    // that the one before left, so a row cannot be moved or taken out alone.
    const Step steps[] = {
        {"/Crates/A", "", ""},
        {"/Database/", "/Crates/A", ""},   // leaving a crate for another root keeps it
        {"/PlayLists/P", "/Crates/A", ""}, // a playlist entered from a plain root
        {"/Music/", "", "/PlayLists/P"},   // leaving a playlist keeps it and drops the crate
        {"/Crates/B", "", "/PlayLists/P"},
        {"/Database/", "/Crates/B", ""},
        {"/Crates/A", "", ""}, // entering a crate clears the crate
        {"/Crates/", "", ""},
        {"/Database/", "", ""}, // the crates root itself is never kept
        {"/PlayLists/P", "", ""},
        {"/Database/", "", "/PlayLists/P"},
        {"/Crates/B", "", "/PlayLists/P"},
        {"/Database/", "/Crates/B", ""},
        {"/PlayLists/P", "/Crates/B", ""},
        {"/Snapshots/", "", ""}, // the snapshots clear both
    };
    for (const Step& step : steps) {
        rig.moveTo(QString::fromLatin1(step.to));
        // An empty string stands for no retained folder, so the path of an invalid index has to
        // come out empty.
        EXPECT_EQ(rig.pathOf(rig.browser->retainedCrate()), QLatin1String(step.crate)) << "to " << step.to;
        EXPECT_EQ(rig.pathOf(rig.browser->retainedPlaylist()), QLatin1String(step.playlist)) << "to " << step.to;
    }
}

// With eight roots the last row is 7: seven presses from row 0 select rows 1 to 7, six fetches are
// skipped and the seventh is carried out.
TEST(BrowserController, HoldingDownThroughTheTreeLoadsOnlyTheLastRow)
{
    ControllerRig rig;
    rig.build();
    rig.focus(rig.browser->locationTreeView());
    rig.moveTo(QStringLiteral("/Snapshots/"));
    const int last = rig.model()->rowCount() - 1;

    librarytest::TypedLogCapture log;
    // One press per root reaches the last row only while no root is expanded, since a visible
    // child would take a press of its own. Events are awaited after the last press, not between
    // the presses.
    for (int row = 0; row < last; ++row)
        QTest::keyClick(rig.browser->locationTreeView(), Qt::Key_Down);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return Access::currentLocation(*rig.browser).row() == last; }));

    EXPECT_EQ(log.of(QtDebugMsg).filter(QStringLiteral("skipping songs fetch for good")).size(), last - 1);
    // From here on the list's provider, the model's current location and the browser's current
    // folder must all agree on the last root.
    ASSERT_TRUE(rig.browser->audioDataModel()->dataProvider());
    EXPECT_EQ(rig.browser->audioDataModel()->dataProvider()->type(), QStringLiteral("/PlayLists/"));
    EXPECT_EQ(rig.model()->currentLocation(), rig.model()->indexForProviderType(QStringLiteral("/PlayLists/")));
    EXPECT_EQ(rig.pathOf(QPersistentModelIndex(Access::currentLocation(*rig.browser))),
              rig.browser->currentFolder()->path());
}

TEST(BrowserController, TheSnapshotsRootShowsTheSnapshotPageUntilTheLocationLeavesIt)
{
    ControllerRig rig;
    rig.build();
    Property* visible = rig.map->getProperty("/Engine/Browser/SnapshotsPageVisible");
    // Asks the property for its translator at each call, so a translator put in its place in the
    // meantime is read correctly.
    auto state = [&] { return dynamic_cast<TwoStateTranslator*>(visible->translator())->state(); };
    // Starts away from the snapshots, so that the first step is a move between two other roots.
    rig.moveTo(QStringLiteral("/Database/"));
    spidertest::PropertyRecorder writes(visible);
    // Whatever the recorder holds right after it is attached is no write of the browser and is
    // taken off below.
    const int initialReports = writes.values().size();

    struct Step
    {
        const char* to;
        bool page;
        // Counted from the start of the table, not per step: 0, then 1 on entering the snapshots,
        // then 2 on leaving them.
        int writes;
    };
    const Step steps[] = {
        {"/Music/", false, 0}, // between two other roots nothing is written
        {"/Snapshots/", true, 1},
        {"/Crates/", false, 2},
    };
    for (const Step& step : steps) {
        rig.moveTo(QString::fromLatin1(step.to));
        EXPECT_EQ(state(), step.page) << step.to;
        QWidget* shown = rig.browser->pageStack()->currentWidget();
        EXPECT_EQ(shown, step.page ? rig.browser->snapshotPage() : rig.browser->fileListTreeView()) << step.to;
        EXPECT_EQ(rig.browser->headlineHeader()->property("_pellor_DrawRightHeaderDelimiter").toBool(), !step.page)
            << step.to;
        EXPECT_EQ(writes.values().size() - initialReports, step.writes) << step.to;
    }
}

// The current folder is removed from the model under the browser, which leaves its current
// location invalid; a refresh in that state must log no problem.
TEST(BrowserController, RefreshingAfterTheCurrentNodeWentTouchesNothing)
{
    ControllerRig rig;
    rig.build();
    rig.makeFolder(QStringLiteral("/Crates/Gone"));
    rig.moveTo(QStringLiteral("/Crates/Gone"));
    const QModelIndex gone = rig.locate(QStringLiteral("/Crates/Gone"));
    ASSERT_TRUE(rig.model()->removeRows(gone.row(), 1, gone.parent()));
    ASSERT_FALSE(Access::currentLocation(*rig.browser).isValid());

    // Attached after the removal, so only messages of the refresh itself are judged.
    librarytest::TypedLogCapture log;
    rig.browser->refreshFileListView();
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

// Futures of the running work are taken before the browser is destroyed and must all be finished
// right after. The copy is held up by a lock, the folder walks by the amount of files.
TEST(BrowserController, DestructionWaitsForTheITunesCopyAndEveryFolderAnalysis)
{
    enum class Work
    {
        ITunesCopy,
        FolderAnalyses
    };
    for (const Work work : {Work::ITunesCopy, Work::FolderAnalyses}) {
        SCOPED_TRACE(work == Work::ITunesCopy ? "iTunes copy" : "folder analyses");
        ControllerRig rig;
        // Forty folders give each walk enough to do that it may still be running when the browser
        // goes.
        for (int folder = 0; folder < 40; ++folder)
            rig.disk.numbered(QStringLiteral("Music/f%1").arg(folder), 5, QStringLiteral("s"), QStringLiteral("wav"));
        rig.build();
        PellorBrowserController& browser = *rig.browser;

        // The copy waits for a lock that is let go only once the teardown has begun.
        std::mutex gate;
        std::condition_variable turn;
        bool locked = false;
        bool tearingDown = false;
        std::thread holder;
        if (work == Work::ITunesCopy) {
            // Takes the iTunes lock first and reports it through the gate, then sleeps with the
            // iTunes lock still held. Waiting releases only the gate, so the main thread can go on
            // and set the flag.
            holder = std::thread([&] {
                std::unique_lock<std::mutex> iTunes(Access::iTunesLock(browser));
                Access::setITunesState(browser, 2);
                std::unique_lock<std::mutex> lock(gate);
                locked = true;
                turn.notify_all();
                turn.wait(lock, [&] { return tearingDown; });
            });
            std::unique_lock<std::mutex> lock(gate);
            // The copy must not start before the other thread has the iTunes lock, or it could run
            // through without waiting. The condition also covers a notification sent before this
            // wait began.
            turn.wait(lock, [&] { return locked; });
            lock.unlock();
            Access::startITunesCopy(browser);
        } else {
            rig.focus(browser.locationTreeView());
            rig.moveTo(QStringLiteral("/Music/"));
            browser.analyze(true, false);
            browser.analyze(true, true);
        }
        // Copies of a future share their state, so these can still be asked once the browser is
        // gone.
        const QList<QFuture<void>> tasks = Access::tasks(browser);

        librarytest::TypedLogCapture log;
        {
            // The flag is set under the gate so that the holder cannot check it, miss the change
            // and then sleep through the notification.
            std::lock_guard<std::mutex> lock(gate);
            tearingDown = true;
        }
        turn.notify_all();
        // Has to block until the tasks are done; the log was opened before, so it catches what the
        // copy reports during the teardown.
        rig.browser.reset();

        for (const QFuture<void>& task : tasks)
            EXPECT_TRUE(task.isFinished());
        if (work == Work::ITunesCopy) {
            EXPECT_EQ(log.of(QtDebugMsg).filter(QStringLiteral("Finished to add")).size(), 1);
            // A thread that is still joinable when destroyed ends the program. In the other case
            // none was started, so there is nothing to join.
            holder.join();
        } else {
            EXPECT_EQ(tasks.size(), 2); // one walk per analysis, no iTunes task
        }
    }
}

} // namespace BrowserControllerTest_cpp

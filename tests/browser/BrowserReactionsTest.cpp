// The browser's reactions to the decks, the engine and its own views: played marks, the
// session playlist, cancelling, the iTunes songs in the database, the track preview and
// Shift+clicks on the file list's header.
#include "controls/base/ControlStates.h"
#include "tests/browser/support/ControllerRig.h"
#include "tests/library/support/ITunesLibraryFile.h"

#include "library/providers/DBDataProvider.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace BrowserReactionsTest_cpp {

using Access = PellorBrowserControllerTestAccess;
using browsertest::ControllerRig;

/** The decks' track names and play buttons as the deck controls register them. */
void registerDecks(StateMap& map)
{
    // The tests that use the decks call this before rig.build(), so the properties already exist
    // when the browser is built. Deck numbers in the paths start at 1.
    for (int deck = 1; deck <= 4; ++deck) {
        const std::string prefix = "/Engine/Deck" + std::to_string(deck) + "/Deck/";
        map.registerProperty(prefix + "TrackName", StringTranslator::createInitialState("", true), true);
        map.registerProperty(prefix + "Play", controls::twoState(false, "Pause", "Play"), true);
    }
}

// Looks up the property at path and casts its translator to T. The cast gives null when the
// translator is of another type. The property itself is dereferenced unchecked, so path must
// already be registered.
template <typename T>
T* translator(ControllerRig& rig, const std::string& path)
{
    return dynamic_cast<T*>(rig.map->getProperty(path.c_str())->translator());
}

// Stands in for a deck load by writing nothing but the track name. The translator is used
// unchecked, so registerDecks() must have run on the rig's map.
void loadDeck(ControllerRig& rig, int deck, const QString& path)
{
    translator<StringTranslator>(rig, "/Engine/Deck" + std::to_string(deck) + "/Deck/TrackName")->setString(path);
}

// Sets the deck's play state without touching the track name, so a start or stop refers to
// whatever loadDeck() wrote last.
void playDeck(ControllerRig& rig, int deck, bool on)
{
    translator<TwoStateTranslator>(rig, "/Engine/Deck" + std::to_string(deck) + "/Deck/Play")->toggle(on);
}

/** The session playlist's path below "/PlayLists/". */
QString sessionPlaylist(ControllerRig& rig)
{
    // filter() keeps the entries that contain the text, so whatever else the playlist's name holds
    // does not matter.
    const QStringList found = rig.subFolders(QStringLiteral("/PlayLists/")).filter(QStringLiteral("Session Playlist"));
    EXPECT_EQ(found.size(), 1);
    // EXPECT_EQ above does not end the function. With an empty list value(0) gives an empty
    // string, where first() would be an invalid access.
    return found.value(0);
}

/** The file list's row of a file path; null when it shows none. */
MediaItem* rowItem(PellorAudioDataTableModel* list, const QString& path)
{
    // A linear search by path, because rows arrive in the model's own order and not in the order
    // the files were written.
    for (int row = 0; row < list->rowCount(); ++row) {
        // Both the item and its song are checked for null before the path is read, so rows without
        // a song are skipped.
        MediaItem* item = list->item(list->index(row, 0));
        if (item && item->song() && item->song()->path() == path)
            return item;
    }
    return nullptr;
}

// Reads a folder's songs straight from its provider, without going through the file list. A
// missing provider, a failed cd() and a failed songs() also give an empty list, so an empty result
// alone does not prove that the folder was read.
QStringList songPaths(ControllerRig& rig, const QString& folder)
{
    IDataProvider* provider = rig.browser->selectDataProvider(folder);
    QStringList paths;
    QVector<SongPtr> songs;
    // The order matters: the provider has to be in the folder before songs() is asked for its
    // contents, and && stops at the first step that fails.
    if (provider && provider->cd(provider->folder(folder)) && provider->songs(songs)) {
        for (const SongPtr& song : songs)
            paths << song->path();
    }
    return paths;
}

// Follows three files through two decks. Loading marks a track as played at once, while the
// session playlist takes it at the first start after the load. The last part shows the playlist
// itself and checks that a further addition reaches the open list.
TEST(BrowserReactions, DecksMarkPlayedTracksAndAddEachFirstStartToTheSessionPlaylist)
{
    ControllerRig rig;
    registerDecks(*rig.map);
    const std::vector<qint16> silence(441, 0);
    QStringList files;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        // The files are written before the browser is built and moved to their folder, so its
        // first listing can find all three.
        files << rig.disk.file(QStringLiteral("Music/") + name);
        ASSERT_TRUE(tagtest::writeWav(files.last(), silence, 1));
    }
    rig.build();
    rig.moveTo(QStringLiteral("/Music/"));
    PellorAudioDataTableModel* list = rig.browser->audioDataModel();
    // The rows arrive through the event loop. The row lookups below need all three, so the test
    // stops here if they do not come.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return list->rowCount() == 3; }));
    const QString session = sessionPlaylist(rig);

    // Loaded but not started: the mark is expected at once, while the session playlist must still
    // be empty.
    loadDeck(rig, 2, files[0]);
    EXPECT_EQ(Access::played(*rig.browser), QSet<QString> {files[0]});
    MediaItem* row = rowItem(list, files[0]);
    // Both rows are asserted first, because the lines below dereference them.
    ASSERT_TRUE(row && rowItem(list, files[1]));
    EXPECT_TRUE(row->played());
    EXPECT_FALSE(rowItem(list, files[1])->played());
    EXPECT_TRUE(songPaths(rig, session).isEmpty());

    struct Step
    {
        // With -1 the deck keeps the track it has, so a step can start or stop it again without a
        // new load.
        int load; // index into files, -1: none
        bool play;
        QStringList session;
    };
    // The steps build on the load of a.wav above. Start, stop and start again leave the playlist
    // at a.wav alone. Loading b.wav while stopped adds nothing, and its start then makes the list
    // a.wav, b.wav.
    const Step steps[] = {
        {-1, true, {files[0]}}, {-1, false, {files[0]}},         {-1, true, {files[0]}}, // the same load started again
        {1, false, {files[0]}}, {1, true, {files[0], files[1]}},
    };
    for (const Step& step : steps) {
        if (step.load >= 0)
            loadDeck(rig, 2, files[step.load]);
        playDeck(rig, 2, step.play);
        // No events are processed between the start and this check, so the addition has to be done
        // within the play button's change itself.
        EXPECT_EQ(songPaths(rig, session), step.session) << "load " << step.load << " play " << step.play;
    }
    // c.wav has not been loaded yet and must be missing from the marks.
    EXPECT_EQ(Access::played(*rig.browser), (QSet<QString> {files[0], files[1]}));

    // With the session playlist shown, its list reads the addition and its tags are read.
    rig.moveTo(session);
    // Waiting for the two present rows first makes the third row below attributable to the new
    // start.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return list->rowCount() == 2; }));
    auto* tags = rig.browser->findChildren<DataSpider*>().value(0);
    // The spider reports on its own thread; the paths are collected on this one.
    QObject receiver;
    // The lambda runs in the thread of receiver, the connection's context object. This list is
    // therefore touched by one thread and needs no lock.
    QStringList tagged;
    QObject::connect(
        tags, &DataSpider::arrivedSong, &receiver, [&tagged](SongPtr song, int) { tagged << song->path(); },
        Qt::QueuedConnection);
    // Another deck than before, with a track not loaded so far, feeds the same playlist.
    loadDeck(rig, 3, files[2]);
    playDeck(rig, 3, true);
    // The tag report and the new row are awaited separately, so the test does not depend on which
    // of them comes first.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return tagged.contains(files[2]); }));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return list->rowCount() == 3; }));
}

// The deck's name is written by a plain std::thread. The played mark must not appear until this
// thread, where the rig was built, processes its events.
TEST(BrowserReactions, ATrackNameFromAnotherThreadIsHandledOnTheBrowsersThread)
{
    ControllerRig rig;
    registerDecks(*rig.map);
    rig.build();
    const QString path = rig.disk.path(QStringLiteral("Music/x.wav"));

    std::thread controller([&] { loadDeck(rig, 4, path); });
    // After the join the write is complete, yet no event has been processed here. That makes the
    // empty check below a firm one: a mark present already would have been set on the writing
    // thread.
    controller.join();
    EXPECT_TRUE(Access::played(*rig.browser).isEmpty());
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return Access::played(*rig.browser).contains(path); }));
}

TEST(BrowserReactions, AnyChangeOfTheAddingCancelEndsTheAdding)
{
    ControllerRig rig;
    rig.build();
    auto* visible = translator<TwoStateTranslator>(rig, "/Engine/Browser/BrowserAddingProgressVisible");
    auto* cancel = translator<TwoStateTranslator>(rig, "/Engine/Browser/BrowserAddingCancel");
    ASSERT_TRUE(visible && cancel);
    // The first round leaves cancel on, so switching it off in the second is a change as well.
    // Both directions have to end the adding.
    for (const bool value : {true, false}) {
        // Switched on anew in each round, because the round before is expected to have switched it
        // off.
        visible->toggle(true);
        cancel->toggle(value);
        EXPECT_FALSE(visible->state()) << "cancel " << value;
    }
}

TEST(BrowserReactions, StoppingAnalysisWithNothingRunningReturnsAtOnceAndResetsTheCounts)
{
    ControllerRig rig;
    rig.build();
    // Nonzero counts although no analysis was started, so the zeros checked at the end must come
    // from stopAnalyzeSlot().
    Access::setCounts(*rig.browser, 4, 1);

    librarytest::TypedLogCapture log;
    rig.browser->stopAnalyzeSlot();

    const QStringList lines = log.of(QtDebugMsg);
    // indexOf() with a regular expression matches whole entries, hence the .* on both sides of the
    // text.
    const int start = lines.indexOf(QRegularExpression(QStringLiteral(".*start waiting analyze finished.*")));
    const int stop = lines.indexOf(QRegularExpression(QStringLiteral(".*stop waiting analyze finished.*")));
    EXPECT_GE(start, 0);
    // A missing line gives -1. As start is at least 0, a greater stop also proves that the second
    // line was logged.
    EXPECT_GT(stop, start);
    EXPECT_EQ(Access::queuedCount(*rig.browser), 0);
    EXPECT_EQ(Access::doneCount(*rig.browser), 0);
}

/** The songs of the database root: full paths of those from iTunes, and whether any has a timestamp. */
struct DatabaseSongs
{
    QStringList iTunes;
    QStringList others;
    bool iTunesTimestamped = false;
};

// Reads the database root through a clone owned here, so the cd() is made on the clone and not on
// the provider the browser hands out. Songs are split by their provider, which shows whether
// removing the iTunes songs leaves the others alone.
DatabaseSongs databaseSongs(ControllerRig& rig)
{
    DatabaseSongs found;
    std::unique_ptr<IDataProvider> database(rig.browser->selectDataProvider(QStringLiteral("/Database/"))->clone());
    QVector<SongPtr> songs;
    // Failing to enter the root is reported here. The result of songs() is not looked at, so a
    // failed read shows up as empty lists.
    EXPECT_TRUE(database->cd(database->rootFolder()));
    database->songs(songs);
    for (const SongPtr& song : songs) {
        if (song->provider() == QLatin1String("/iTunes/")) {
            found.iTunes << QFileInfo(song->path()).fileName();
            found.iTunesTimestamped = found.iTunesTimestamped || song->timestamp().isValid();
        } else {
            found.others << QFileInfo(song->path()).fileName();
        }
    }
    // Sorted so that tests can compare with a fixed list whatever order the copying used. The
    // other songs keep the order in which the provider gave them.
    found.iTunes.sort();
    return found;
}

// Lets a preference change take full effect: deliver the queued call, wait for the tasks it
// started, then deliver what they posted. Without the first step the wait could find an idle pool
// and return before the work had begun.
void waitForPool()
{
    // A preference change reaches the browser as a queued call, which only then starts its task.
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    // Their endings reach the file list as queued calls.
    QCoreApplication::processEvents();
}

// Builds the XML of a library from bare track names. For {"one", "two"} the tracks get the ids 1
// and 2 and the locations /mix/one.mp3 and /mix/two.mp3.
QByteArray iTunesLibrary(const QList<QByteArray>& names)
{
    QVector<librarytest::LibraryTrack> tracks;
    QVector<int> ids;
    for (const QByteArray& name : names) {
        // Taken before the track is appended, so the ids count up from 1. The playlist below
        // refers to the tracks by these ids.
        ids << tracks.size() + 1;
        tracks << librarytest::libraryTrack(ids.last(), name, "file://localhost/mix/" + name + ".mp3");
    }
    // iTunes lists every track in its master playlist "Library".
    return librarytest::libraryXml(tracks, {librarytest::LibraryPlaylist("Library", ids)});
}

// Follows the iTunes state through its values as the checks show them: 0 without a library, 2 when
// it was read but its songs are not in the database, 1 when they are in it.
TEST(BrowserReactions, ITunesSongsFollowTheSearchPreferenceOnceTheLibraryWasRead)
{
    struct Case
    {
        bool libraryFile;
    };
    for (const Case c : {Case {false}, Case {true}}) {
        SCOPED_TRACE(c.libraryFile ? "library read" : "no library");
        ControllerRig rig;
        // Registered before build() and switched off, so the library is first read with the search
        // off.
        rig.map->registerProperty("/Engine/Preferences/SearchITunes", controls::twoState(false, "Off", "On"), true);
        const QString libraryPath = rig.disk.path(QStringLiteral("iTunes/iTunes Music Library.xml"));
        if (c.libraryFile) {
            ASSERT_TRUE(librarytest::writeLibraryFile(libraryPath, iTunesLibrary({"one", "two"})));
        }
        rig.build();
        auto* search = translator<TwoStateTranslator>(rig, "/Engine/Preferences/SearchITunes");

        if (!c.libraryFile) {
            // With no library there is nothing to copy: switching the search on must leave the
            // state at 0 and the database without iTunes songs.
            search->toggle(true);
            waitForPool();
            EXPECT_EQ(Access::iTunesState(*rig.browser), 0);
            EXPECT_TRUE(databaseSongs(rig).iTunes.isEmpty());
            continue;
        }

        // Read with the preference off: the songs are not in the database.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return Access::iTunesState(*rig.browser) == 2; }));
        // A song of the file system provider serves as a control: it has to survive each removal
        // and replacement of the iTunes songs.
        const QString own = rig.disk.file(QStringLiteral("Music/own.wav"));
        {
            // The clone lives in this block alone and is gone before the preference changes start
            // the tasks.
            std::unique_ptr<IDataProvider> clone(
                rig.browser->selectDataProvider(QStringLiteral("/Database/"))->clone());
            auto* database = dynamic_cast<DBDataProvider*>(clone.get());
            ASSERT_TRUE(database);
            database->cd(database->rootFolder());
            QVector<SongPtr> songs {SongPtr(new Song(QStringLiteral("/FileSystem/"), own))};
            database->addSongs(songs, false);
        }

        search->toggle(true);
        waitForPool();
        DatabaseSongs songs = databaseSongs(rig);
        EXPECT_EQ(Access::iTunesState(*rig.browser), 1);
        EXPECT_EQ(songs.iTunes, (QStringList {"one.mp3", "two.mp3"}));
        EXPECT_FALSE(songs.iTunesTimestamped);
        EXPECT_EQ(songs.others, QStringList {"own.wav"});

        search->toggle(false);
        waitForPool();
        songs = databaseSongs(rig);
        EXPECT_EQ(Access::iTunesState(*rig.browser), 2);
        EXPECT_TRUE(songs.iTunes.isEmpty());
        EXPECT_EQ(songs.others, QStringList {"own.wav"});

        // Quick changes queue removals and copies behind one lock: never two copies at once. The
        // pool may run them in any order, yet the last change wins: the songs are there, once.
        for (int round = 0; round < 5; ++round) {
            // The search is off before the loop and each round ends with it off. With the final
            // switch after the loop that makes eleven changes, the last of them to on.
            search->toggle(true);
            search->toggle(false);
        }
        search->toggle(true);
        waitForPool();
        songs = databaseSongs(rig);
        EXPECT_EQ(Access::iTunesState(*rig.browser), 1);
        // The exact comparison also catches duplicates: a second copy would list one.mp3 and
        // two.mp3 twice.
        EXPECT_EQ(songs.iTunes, (QStringList {"one.mp3", "two.mp3"}));
        EXPECT_EQ(songs.others, QStringList {"own.wav"});

        // A library file changed on disk replaces the songs.
        ASSERT_TRUE(librarytest::writeLibraryFile(libraryPath, iTunesLibrary({"three", "four", "five"})));
        // The expected names are in sorted order, as databaseSongs() returns them. An intermediate
        // state, with the old songs or just part of the new ones, simply keeps the wait going.
        EXPECT_TRUE(testsupport::processEventsUntil([&] {
            return databaseSongs(rig).iTunes == QStringList {"five.mp3", "four.mp3", "three.mp3"};
        }));
        // The songs can be visible before the task that copied them has finished, so the state is
        // read after the pool is idle.
        waitForPool();
        EXPECT_EQ(Access::iTunesState(*rig.browser), 1);
    }
}

TEST(BrowserReactions, TheBrowserGoesOnlyAfterEveryITunesTaskItStarted)
{
    ControllerRig rig;
    rig.map->registerProperty("/Engine/Preferences/SearchITunes", controls::twoState(false, "Off", "On"), true);
    ASSERT_TRUE(librarytest::writeLibraryFile(rig.disk.path(QStringLiteral("iTunes/iTunes Music Library.xml")),
                                              iTunesLibrary({"one", "two", "three"})));
    rig.build();
    // The toggles below need a library that was read. Without one they would start no copies, and
    // the test would prove nothing.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return Access::iTunesState(*rig.browser) == 2; }));
    auto* search = translator<TwoStateTranslator>(rig, "/Engine/Preferences/SearchITunes");

    // Copies and removals queue behind one lock; the earlier ones still use the browser when it
    // goes (a sanitizer run reports any that outlives it).
    for (int round = 0; round < 20; ++round) {
        search->toggle(true);
        search->toggle(false);
    }
    // Forty changes were made and nothing waited for them. The browser's destructor itself has to
    // see their tasks through.
    rig.browser.reset();
    // Checked right after the destruction: a thread still active in the global pool would be
    // running a task that outlived the browser.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
}

TEST(BrowserReactions, ARereadWithTheSearchOffOnlyMarksTheSongsAsOutOfTheDatabase)
{
    ControllerRig rig;
    rig.build();
    {
        // The block releases the lock before iTunesDataUpdated() is called, since a std::mutex
        // cannot be taken twice by one thread.
        std::unique_lock<std::mutex> lock(Access::iTunesLock(*rig.browser));
        Access::setITunesState(*rig.browser, 1);
    }
    struct Case
    {
        DeviceMonitor::eStatus status;
        const char* path;
        int state;
    };
    // The preference has no translator here: it counts as off.
    const Case cases[] = {
        {DeviceMonitor::Mounted, "/iTunes/", 1},
        {DeviceMonitor::LocationChanged, "/Music/", 1},
        {DeviceMonitor::LocationChanged, "/iTunes/", 2},
    };
    // The cases share one state and their order matters. The first has the wrong status and the
    // second the wrong path, so both leave 1. The third has both right and moves it to 2.
    for (const Case& c : cases) {
        rig.browser->iTunesDataUpdated(c.status, QString::fromLatin1(c.path));
        EXPECT_EQ(Access::iTunesState(*rig.browser), c.state) << c.status << " " << c.path;
    }
    // With the search off nothing is copied or re-read.
    EXPECT_TRUE(Access::tasks(*rig.browser).isEmpty());
}

TEST(BrowserReactions, ThePreviewFollowsARowOnlyOnceItRestedOnIt)
{
    ControllerRig rig;
    rig.map->registerProperty("/Engine/Master/TrackPreviewPath", StringTranslator::createInitialState("", true), true);
    const std::vector<qint16> silence(441, 0);
    QStringList files;
    for (const char* name : {"a.wav", "b.wav"}) {
        files << rig.disk.file(QStringLiteral("Music/") + name);
        ASSERT_TRUE(tagtest::writeWav(files.last(), silence, 1));
    }
    rig.build();
    rig.moveTo(QStringLiteral("/Music/"));
    PellorAudioDataTableModel* list = rig.browser->audioDataModel();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return list->rowCount() == 2; }));
    QItemSelectionModel* rows = rig.browser->fileListTreeView()->selectionModel();
    // Items and songs are used unchecked here, which is why the test first waits for both rows.
    auto rowOf = [&](const QString& path) {
        for (int row = 0; row < list->rowCount(); ++row) {
            if (list->item(list->index(row, 0))->song()->path() == path)
                return list->index(row, 0);
        }
        return QModelIndex();
    };
    Property* preview = rig.map->getProperty("/Engine/Master/TrackPreviewPath");
    spidertest::PropertyRecorder writes(preview);
    // Whatever the recorder holds at this point is counted and skipped, so written() gives just
    // the values set from here on.
    const int initialReports = writes.values().size();
    auto written = [&] { return writes.values().mid(initialReports); };

    // No events are processed between the two selections, so the first row is left before its
    // preview can be written. Just b.wav may reach the property.
    rows->setCurrentIndex(rowOf(files[0]), QItemSelectionModel::ClearAndSelect);
    rows->setCurrentIndex(rowOf(files[1]), QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !Access::previewPending(*rig.browser); }));
    EXPECT_EQ(written(), QStringList {files[1]});

    // Away and back before it rested: the text already shown is not written again.
    rows->setCurrentIndex(rowOf(files[0]), QItemSelectionModel::ClearAndSelect);
    rows->setCurrentIndex(rowOf(files[1]), QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !Access::previewPending(*rig.browser); }));
    // The list still has one entry. Writing b.wav a second time would make it two.
    EXPECT_EQ(written(), QStringList {files[1]});
}

TEST(BrowserReactions, ShiftClicksOnTheHeaderMarkSearchedColumnsAndResetTheSort)
{
    ControllerRig rig;
    rig.build();
    rig.moveTo(QStringLiteral("/Music/"));
    rig.focus(rig.browser->fileListTreeView());
    QHeaderView* header = rig.browser->fileListTreeView()->header();
    // Asks for the section two pixels inside the left edge of column 1. logicalIndexAt() gives -1
    // where there is no section.
    const int section = header->logicalIndexAt(header->sectionViewportPosition(1) + 2);
    ASSERT_GE(section, 0);
    // The middle of the section, away from its edges, where a press would take hold of the resize
    // handle.
    const QPoint onSection(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                           header->height() / 2);
    // Some columns may be marked from the start, so the checks compare with this set instead of
    // assuming an empty one.
    const QSet<int> before = Access::searchColumns(*rig.browser);

    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier, onSection);
    EXPECT_EQ(Access::searchColumns(*rig.browser).contains(section), !before.contains(section));
    // A section of -1 means that the list is sorted by no column.
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier, onSection);
    EXPECT_EQ(Access::searchColumns(*rig.browser), before);

    // Another modifier besides Shift, or none, sorts as usual.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, onSection);
    EXPECT_EQ(header->sortIndicatorSection(), section);
    EXPECT_EQ(Access::searchColumns(*rig.browser), before);

    // A double click is a press and a double click: the column flips twice, the sort goes.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier, onSection);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier, onSection);
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_EQ(Access::searchColumns(*rig.browser), before);
    Qt::SortOrder order = Qt::DescendingOrder;
    // Starts at a value other than the expected -1, so a getSortParams() that left it untouched
    // would fail the check. The model has to forget the sort as well as the header.
    int column = 0;
    rig.browser->audioDataModel()->getSortParams(order, column);
    EXPECT_EQ(column, -1);
}

} // namespace BrowserReactionsTest_cpp

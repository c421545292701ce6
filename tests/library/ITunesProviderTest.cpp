// The iTunes root as the browser uses it: the watch picks the library file in the iTunes
// folder, reads it again when it changes and reports what it found; the provider lists the
// playlists and their songs, which pass through the database, also while readers are
// swapped under a worker that lists songs.
#include "library/itunes/iTunesDataProvider.h"
#include "library/itunes/iTunesLibraryReader.h"
#include "library/itunes/iTunesStateWatch.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/ITunesLibraryFile.h"
#include "tests/library/support/ITunesReaderRun.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ITunesProviderTest_cpp {

using namespace librarytest;
using testsupport::processEventsUntil;

QByteArray twoPlaylists(const QByteArray& first = "Warm Up", const QByteArray& second = "Peak")
{
    return libraryXml({libraryTrack(1, "One", "file://localhost/Users/a/one.mp3"),
                       libraryTrack(2, "Two", "file://localhost/Users/a/two.mp3"),
                       libraryTrack(3, "Three", "file://localhost/Users/a/three.mp3")},
                      {{first, {1, 2}}, {second, {3, 1}}});
}

QStringList pathsOf(const QVector<FolderPtr>& folders)
{
    QStringList paths;
    for (const FolderPtr& folder : folders)
        paths.append(folder->path());
    return paths;
}

QStringList pathsOf(const SongsVector& songs)
{
    QStringList paths;
    for (const SongPtr& song : songs)
        paths.append(song->path());
    return paths;
}

struct Update
{
    int status;
    QString path;
};

class ITunesProvider : public ::testing::Test
{
protected:
    ITunesProvider()
    {
        QObject::connect(watch.data(), &DataProviderStateWatch::dataUpdated,
                         [this](DeviceMonitor::eStatus status, QString path) {
                             updates.append({int(status), path});
                         });
        watch->attachProperties(properties.map.get());
    }

    /** The iTunes folder of the test (created). */
    QString iTunesFolder() const
    {
        const QString path = QDir(folder->path()).filePath(QStringLiteral("Music/iTunes"));
        QDir().mkpath(path);
        return path;
    }

    /** Waits until the current reader has ended and its end has reached the watch. */
    QSharedPointer<iTunesLibraryReader> waitForRead()
    {
        QSharedPointer<iTunesLibraryReader> reader;
        EXPECT_TRUE(processEventsUntil([&]() {
            reader = watch->reader();
            return reader && reader->state() >= iTunesLibraryReader::Read;
        }));
        if (!reader)
            return reader;
        reader->stopThread(-1); // over already: joins the thread, whose finish is posted by then
        QCoreApplication::sendPostedEvents();
        return reader;
    }

    /** Sets the iTunes folder and waits for the read it starts. */
    QSharedPointer<iTunesLibraryReader> readFolder(const QString& value)
    {
        properties.setITunesPath(value);
        return waitForRead();
    }

    GrantedPriorities priorities;
    std::unique_ptr<QTemporaryDir> folder = makeLibraryFolder();
    ITunesProperties properties;
    LibraryDatabaseRig database;
    QSharedPointer<iTunesStateWatch> watch {new iTunesStateWatch};
    iTunesDataProvider provider {watch, *database.controller};
    QVector<Update> updates;
};

TEST_F(ITunesProvider, TheWatchPicksTheLibraryFileOfTheITunesFolder)
{
    struct Case
    {
        const char* what;
        QStringList files;
        bool trailingSlash;
        bool backslashes;
        const char* chosen; // below the folder; empty for none
    };
    const Case cases[] = {
        {"only the new name, no trailing slash", {"iTunes Library.xml"}, false, false, "iTunes Library.xml"},
        {"both names", {"iTunes Library.xml", "iTunes Music Library.xml"}, true, false, "iTunes Music Library.xml"},
        {"backslashes", {"iTunes Music Library.xml"}, false, true, "iTunes Music Library.xml"},
        {"neither", {"Library.itl"}, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir musicFolder(folder->path() + QStringLiteral("/case-XXXXXX"));
        const QString iTunes = musicFolder.path() + QStringLiteral("/Music/iTunes");
        for (const QString& name : c.files)
            ASSERT_TRUE(writeLibraryFile(iTunes + QLatin1Char('/') + name, twoPlaylists(name.toUtf8())));
        QString value = iTunes;
        if (c.trailingSlash)
            value += QLatin1Char('/');
        if (c.backslashes)
            value.replace(QLatin1Char('/'), QLatin1Char('\\'));
        updates.clear();
        TypedLogCapture log;
        const auto reader = readFolder(value);
        ASSERT_TRUE(reader);
        if (*c.chosen) {
            EXPECT_EQ(watch->path(), iTunes + QLatin1Char('/') + QLatin1String(c.chosen));
            EXPECT_EQ(reader->libraryPath(), watch->path());
            EXPECT_EQ(reader->state(), iTunesLibraryReader::Read);
            QVector<SongPtr> songs;
            QVector<FolderPtr> playlists;
            provider.cd(provider.rootFolder());
            EXPECT_TRUE(provider.folders(playlists));
            // Each file names its first playlist after itself: the chosen one was read.
            EXPECT_EQ(
                pathsOf(playlists),
                QStringList({QStringLiteral("/iTunes/") + QLatin1String(c.chosen), QStringLiteral("/iTunes/Peak")}));
            ASSERT_EQ(updates.size(), 1);
            EXPECT_EQ(updates.first().status, 3);
            EXPECT_EQ(updates.first().path, QStringLiteral("/iTunes/"));
        } else {
            EXPECT_TRUE(watch->path().isEmpty());
            EXPECT_EQ(reader->state(), iTunesLibraryReader::Missing);
            EXPECT_TRUE(updates.isEmpty());
        }
        EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
    }
}

TEST_F(ITunesProvider, TheSamePathDoesNotReadAgainButARewrittenFileDoes)
{
    const QString file = iTunesFolder() + QStringLiteral("/iTunes Library.xml");
    ASSERT_TRUE(writeLibraryFile(file, twoPlaylists()));
    const auto first = readFolder(iTunesFolder());
    ASSERT_TRUE(first);
    properties.setITunesPath(iTunesFolder() + QLatin1Char('/'));
    EXPECT_EQ(watch->reader(), first);

    provider.cd(provider.rootFolder());
    ASSERT_TRUE(writeLibraryFile(file, twoPlaylists("Closing", "After Hours")));
    QStringList seen;
    EXPECT_TRUE(processEventsUntil([&]() {
        const auto reader = watch->reader();
        if (reader == first || reader->state() != iTunesLibraryReader::Read)
            return false;
        QVector<FolderPtr> playlists;
        provider.folders(playlists);
        seen = pathsOf(playlists);
        return seen == QStringList({"/iTunes/Closing", "/iTunes/After Hours"});
    })) << qPrintable(seen.join(", "));
    waitForRead();
    EXPECT_GE(updates.size(), 2);
}

TEST_F(ITunesProvider, ADamagedLibraryShowsOneCorruptFolderAndIsReported)
{
    const QByteArray good = twoPlaylists();
    ASSERT_TRUE(writeLibraryFile(iTunesFolder() + QStringLiteral("/iTunes Library.xml"), good.left(good.size() - 40)));
    TypedLogCapture log;
    const auto reader = readFolder(iTunesFolder());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->state(), iTunesLibraryReader::Corrupt);
    EXPECT_EQ(log.problems().size(), 1) << qPrintable(log.problems().join('\n'));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates.first().status, 3);
    EXPECT_EQ(updates.first().path, QStringLiteral("/iTunes/"));

    const FolderPtr root = provider.rootFolder();
    EXPECT_TRUE(root->hasChildren());
    QVector<FolderPtr> folders;
    EXPECT_TRUE(provider.folders(folders));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->name(), QStringLiteral("iTunes library corrupt"));
    EXPECT_EQ(folders.first()->path(), QStringLiteral("/iTunes/<corrupt>"));
    provider.cd(folders.first());
    SongsVector songs;
    EXPECT_TRUE(provider.songs(songs));
    EXPECT_TRUE(songs.isEmpty());
}

TEST_F(ITunesProvider, BeforeTheFirstReadThereIsNothingToList)
{
    QVector<FolderPtr> folders;
    SongsVector songs;
    EXPECT_FALSE(provider.folders(folders));
    EXPECT_FALSE(provider.songs(songs));
    const FolderPtr root = provider.rootFolder();
    EXPECT_EQ(root->path(), QStringLiteral("/iTunes/"));
    EXPECT_EQ(root->name(), QStringLiteral("iTunes"));
    EXPECT_FALSE(root->hasChildren());
    // The root is made once: a later read does not change what it said.
    ASSERT_TRUE(writeLibraryFile(iTunesFolder() + QStringLiteral("/iTunes Library.xml"), twoPlaylists()));
    readFolder(iTunesFolder());
    EXPECT_EQ(provider.rootFolder(), root);
    EXPECT_FALSE(provider.rootFolder()->hasChildren());
    EXPECT_EQ(provider.type(), QStringLiteral("/iTunes/"));
    EXPECT_EQ(provider.stateWatch(), watch.data());
}

TEST_F(ITunesProvider, APlaylistsSongsTakeWhatTheDatabaseKnowsAndNewOnesAreStored)
{
    // The database already knows one of the songs, with its analysed tempo and an edited title.
    const FolderPtr crate = database.addFolder(QStringLiteral("/Crates/Known"));
    const SongPtr known(new Song(QStringLiteral("/iTunes/"), QStringLiteral("/Users/a/three.mp3")));
    known->setTitle(QStringLiteral("Three (edit)"));
    known->setBpm(QStringLiteral("124.00"));
    database.store(crate, {known});

    ASSERT_TRUE(writeLibraryFile(iTunesFolder() + QStringLiteral("/iTunes Library.xml"), twoPlaylists()));
    readFolder(iTunesFolder());
    EXPECT_TRUE(provider.rootFolder()->hasChildren());
    EXPECT_TRUE(provider.cd(provider.rootFolder()));
    QVector<FolderPtr> playlists;
    ASSERT_TRUE(provider.folders(playlists));
    ASSERT_EQ(playlists.size(), 2);
    SongsVector songs;
    EXPECT_TRUE(provider.songs(songs));
    EXPECT_TRUE(songs.isEmpty()) << "the root holds playlists, not songs";

    provider.cd(playlists[1]);
    QVector<FolderPtr> none;
    EXPECT_TRUE(provider.folders(none));
    EXPECT_TRUE(none.isEmpty());
    ASSERT_TRUE(provider.songs(songs));
    EXPECT_EQ(pathsOf(songs), QStringList({"/Users/a/three.mp3", "/Users/a/one.mp3"}));
    EXPECT_EQ(songs[0]->title(), QStringLiteral("Three (edit)"));
    EXPECT_EQ(songs[0]->bpm(), QStringLiteral("124.00"));
    EXPECT_EQ(songs[1]->title(), QStringLiteral("One"));
    EXPECT_EQ(sqlTexts(QStringLiteral("select path from Songs order by path")),
              QStringList({"/Users/a/one.mp3", "/Users/a/three.mp3"}));

    // Paging: everything comes with the first page.
    SongsVector more;
    EXPECT_TRUE(provider.songs(more, songs.last(), 10));
    EXPECT_TRUE(more.isEmpty());

    // A clone stands where its original stands and keeps its own root.
    std::unique_ptr<IDataProvider> clone(provider.clone());
    EXPECT_EQ(clone->pwd(), playlists[1]);
    EXPECT_EQ(clone->parent(), nullptr);
    EXPECT_NE(clone->rootFolder(), provider.rootFolder());
    SongsVector cloned;
    EXPECT_TRUE(clone->songs(cloned));
    EXPECT_EQ(pathsOf(cloned), pathsOf(songs));

    // Folders by path: the root, a playlist, nothing else.
    EXPECT_EQ(provider.folder(QStringLiteral("/iTunes/")), provider.rootFolder());
    ASSERT_TRUE(provider.folder(QStringLiteral("/iTunes/Peak")));
    EXPECT_EQ(provider.folder(QStringLiteral("/iTunes/Peak"))->name(), QStringLiteral("Peak"));
    EXPECT_FALSE(provider.folder(QStringLiteral("/iTunes/Gone")));
    EXPECT_FALSE(provider.folder(QStringLiteral("/Crates/Peak")));

    // A playlist gone from the library since it was listed.
    TypedLogCapture log;
    provider.cd(FolderPtr(new Folder(QStringLiteral("/iTunes/Gone"))));
    EXPECT_FALSE(provider.songs(songs));
    EXPECT_EQ(log.problems().size(), 1);
}

TEST_F(ITunesProvider, AFolderChangedOnAnotherThreadIsTakenUpOnTheWatchsThread)
{
    ASSERT_TRUE(writeLibraryFile(iTunesFolder() + QStringLiteral("/iTunes Library.xml"), twoPlaylists()));
    std::thread other([this]() { properties.setITunesPath(iTunesFolder()); });
    other.join();
    // Nothing happened on the other thread: the change waits for the watch's event loop.
    EXPECT_FALSE(watch->reader());
    const auto reader = waitForRead();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->thread(), watch->thread());
    EXPECT_EQ(reader->state(), iTunesLibraryReader::Read);
    EXPECT_EQ(updates.size(), 1);
}

TEST_F(ITunesProvider, ReadersSwappedWhileWorkersListSongsStayAliveUntilTheyAreDone)
{
    // Enough songs that a listing takes a while.
    QVector<LibraryTrack> tracks;
    LibraryPlaylist big {"Big", {}};
    for (int i = 1; i <= 300; ++i) {
        tracks.append(libraryTrack(i, "Song " + QByteArray::number(i),
                                   "file://localhost/Users/a/" + QByteArray::number(i) + ".mp3"));
        big.trackIds.append(i);
    }
    ASSERT_TRUE(writeLibraryFile(iTunesFolder() + QStringLiteral("/iTunes Library.xml"), libraryXml(tracks, {big})));
    readFolder(iTunesFolder());
    provider.cd(FolderPtr(new Folder(QStringLiteral("/iTunes/Big"))));

    TypedLogCapture log; // a worker that asks a reader that has not started yet hears of no playlist
    std::atomic<bool> swapping {true};
    std::atomic<int> complete {0};
    std::atomic<int> partial {0};
    std::atomic<int> finished {0};
    std::atomic<bool> giveUp {false}; // only when a test fails: no worker is left running
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        std::unique_ptr<IDataProvider> clone(provider.clone());
        workers.emplace_back([&, clone = std::move(clone)]() {
            // Lists until the swaps are over and it has seen a reader that read to the end.
            bool seenWhole = false;
            do {
                SongsVector songs;
                if (clone->songs(songs)) {
                    if (songs.size() == 300) {
                        ++complete;
                        seenWhole = true;
                    } else if (!songs.isEmpty()) {
                        ++partial; // a stopped read keeps a playlist it has begun empty, never torn
                    }
                }
            } while ((swapping.load() || !seenWhole) && !giveUp.load());
            ++finished;
        });
    }
    // Both workers are listing before the first swap.
    EXPECT_TRUE(processEventsUntil([&]() { return complete.load() >= 2; }));
    for (int swap = 0; swap < 20; ++swap) {
        watch->rereadConfig();
        QCoreApplication::processEvents();
    }
    swapping = false;
    EXPECT_TRUE(processEventsUntil([&]() { return finished.load() == 2; }));
    giveUp = true;
    for (std::thread& worker : workers)
        worker.join();
    const auto last = waitForRead();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->state(), iTunesLibraryReader::Read);
    EXPECT_EQ(partial.load(), 0) << "a listing is the whole playlist, or nothing from a replaced reader";
    for (const QString& line : log.problems())
        EXPECT_TRUE(line.startsWith(QStringLiteral("iTunes. Can't find playlist"))) << qPrintable(line);
    EXPECT_EQ(properties.busyCount(), 0);
}

} // namespace ITunesProviderTest_cpp

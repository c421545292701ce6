// Songs in the library database: storing and reading them back with all their texts and
// their timestamp, the metadata cache other providers read through, paging a folder, the
// positions new songs get and moving a song within a folder.
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

namespace DatabaseSongsTest_cpp {

using namespace librarytest;

/** A song whose every metadata text differs from the others. */
SongPtr fullSong(const QString& path)
{
    SongPtr song = makeSong(path);
    for (int type = 0; type < Song::MetainfoCount; ++type)
        song->set(type, QStringLiteral("%1 of %2").arg(QLatin1String(Song::nameOf(type)), path));
    return song;
}

QStringList textsOf(const Song& song)
{
    QStringList texts;
    for (int type = 0; type < Song::MetainfoCount; ++type)
        texts.append(song.get(type));
    return texts;
}

/** A stored timestamp SQLite's clock gives now (within a day, whatever the load). */
const char* const kJustNow = "abs(julianday('now') - julianday(timestamp)) < 1";

class DatabaseSongs : public ::testing::Test
{
protected:
    LibraryDatabaseRig rig;
};

TEST_F(DatabaseSongs, AStoredSongReadsBackWithItsTextsIdAndTheProviderAskedFor)
{
    const SongPtr stored = fullSong(QStringLiteral("/music/a.mp3"));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    ASSERT_TRUE(engine->insertSong(stored));

    // The file path is the key; the root is the caller's.
    const SongPtr read = engine->song(QStringLiteral("/iTunes/"), QStringLiteral("/music/a.mp3"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fullPath(), QStringLiteral("/iTunes//music/a.mp3"));
    EXPECT_EQ(textsOf(*read), textsOf(*stored));
    EXPECT_EQ(read->id(), engine->getSongId(QStringLiteral("/music/a.mp3")));
    EXPECT_GT(read->id(), 0);
    EXPECT_TRUE(read->timestamp().isValid());

    EXPECT_FALSE(engine->song(QStringLiteral("/iTunes/"), QStringLiteral("/music/b.mp3")));
    EXPECT_EQ(engine->getSongId(QStringLiteral("/music/b.mp3")), -1);
}

TEST_F(DatabaseSongs, TheStoredTimeIsUtcAndTheSongShowsItInLocalTime)
{
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    const SongsVector songs = makeSongs(2);
    engine->insertSongs(songs);
    sqlColumn(QStringLiteral("update Songs set timestamp = '2000-01-02 03:04:05' where path = '/music/song1.mp3'"));
    const SongPtr read = engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/song1.mp3"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->timestamp().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(read->timestamp().toUTC(), QDateTime(QDate(2000, 1, 2), QTime(3, 4, 5), Qt::UTC));

    // A reset timestamp reads as no time at all.
    EXPECT_TRUE(engine->updateTimestamp({songs[1]}, true));
    EXPECT_TRUE(
        sqlColumn(QStringLiteral("select timestamp from Songs where path = '/music/song2.mp3'")).value(0).isNull());
    EXPECT_FALSE(engine->song(QString(FS_DATA_PROVIDER_TYPE), songs[1]->path())->timestamp().isValid());
    // And set again, it is SQLite's now.
    EXPECT_TRUE(engine->updateTimestamp(songs, false));
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where %1").arg(QLatin1String(kJustNow))), 2);
    EXPECT_TRUE(engine->updateTimestamp({}, false));
}

TEST_F(DatabaseSongs, UpdatingASongRewritesEveryTextAndRefreshesItsTime)
{
    const SongPtr song = fullSong(QStringLiteral("/music/a.mp3"));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    ASSERT_TRUE(engine->insertSong(song));
    sqlColumn(QStringLiteral("update Songs set timestamp = '2000-01-01 00:00:00'"));

    song->setTitle(QStringLiteral("New title"));
    song->setBpm(QString());
    song->setCustom1(QStringLiteral("one\r\nline"));
    EXPECT_TRUE(engine->updateSong(song));
    const SongPtr read = engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), song->path());
    EXPECT_EQ(textsOf(*read), textsOf(*song));
    EXPECT_EQ(read->custom1(), QStringLiteral("one line"));
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where %1").arg(QLatin1String(kJustNow))), 1);

    // A song not stored: the statement runs and changes nothing.
    EXPECT_TRUE(engine->updateSong(fullSong(QStringLiteral("/music/elsewhere.mp3"))));
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs")), 1);
}

TEST_F(DatabaseSongs, ReadingMetainfoInsertsUnknownSongsAndOverwritesKnownOnesTexts)
{
    const SongPtr stored = fullSong(QStringLiteral("/music/known.mp3"));
    stored->setGenre(QString());
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        ASSERT_TRUE(engine->insertSong(stored));
        ASSERT_TRUE(engine->commit());
    }
    // Listed by another provider with texts of its own.
    const SongPtr known(new Song(QStringLiteral("/Music/"), QStringLiteral("/music/known.mp3")));
    known->setGenre(QStringLiteral("House"));
    known->setTitle(QStringLiteral("Listed title"));
    known->setId(77);
    const SongPtr unknown = fullSong(QStringLiteral("/music/unknown.mp3"));
    SongsVector listed {known, unknown};
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        engine->readMetainfo(listed);
        ASSERT_TRUE(engine->commit());
    }
    EXPECT_EQ(textsOf(*known), textsOf(*stored)) << "the stored texts win, the empty genre too";
    EXPECT_EQ(known->id(), 77);
    EXPECT_FALSE(known->timestamp().isValid());
    EXPECT_EQ(known->fullPath(), QStringLiteral("/Music//music/known.mp3"));

    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    const SongPtr inserted = engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), unknown->path());
    ASSERT_TRUE(inserted);
    EXPECT_EQ(textsOf(*inserted), textsOf(*unknown));
}

TEST_F(DatabaseSongs, TheFirstSongOfAnEmptyFolderGetsOneAndLaterOnesFollowTheMaximum)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    EXPECT_EQ(engine->getLastPosition(crate), 0);
    const SongsVector songs = makeSongs(5);
    engine->insertSongs(songs);
    engine->insertRelations(crate, {songs[0]});
    EXPECT_EQ(engine->getSongPosition(int(crate->id()), engine->getSongId(songs[0]->path())), 1);

    ASSERT_TRUE(engine->insertRelation(int(crate->id()), songs[1], 7));
    EXPECT_EQ(engine->getLastPosition(crate), 7);
    engine->insertRelations(crate, songs.mid(2));
    QVector<int> positions;
    for (const SongPtr& song : songs.mid(2))
        positions.append(engine->getSongPosition(int(crate->id()), engine->getSongId(song->path())));
    EXPECT_EQ(positions, QVector<int>({8, 9, 10}));
    EXPECT_EQ(engine->songsCount(crate), 5);
}

TEST_F(DatabaseSongs, ASongAlreadyInTheFolderUsesUpAPositionAndLeavesAGap)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    const SongsVector songs = makeSongs(3);
    rig.store(crate, songs.mid(0, 1));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    engine->insertSongs(songs);
    // Unknown paths are placed nowhere but still count, like songs already in the folder.
    engine->insertRelations(crate, {songs[1], songs[0], makeSong(QStringLiteral("/music/unstored.mp3")), songs[2]});
    EXPECT_EQ(
        sqlTexts(
            QStringLiteral("select position from Relations where idFolder = %1 order by position").arg(crate->id())),
        QStringList({"1", "2", "5"}));
    EXPECT_EQ(engine->songsCount(crate), 3);
    EXPECT_EQ(engine->getSongPosition(int(crate->id()), 999), -1);
    EXPECT_EQ(engine->getLastPosition(FolderPtr()), -1);
    EXPECT_EQ(engine->songsCount(FolderPtr()), -1);
}

TEST_F(DatabaseSongs, PagesFollowTheirStartSongInPositionOrder)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    const FolderPtr other = rig.addFolder(QStringLiteral("/Crates/B"));
    const SongsVector songs = makeSongs(120);
    rig.store(crate, songs);
    const SongsVector outside = makeSongs(1, QStringLiteral("outside"));
    rig.store(other, outside);
    rig.readIds(songs);
    rig.readIds(outside);

    struct PageCase
    {
        const char* name;
        SongPtr start;
        int count;
        int first; // the number of the first song of the page; 0 for none
        int size;
    };
    const PageCase cases[] = {
        {"first page", SongPtr(), 50, 1, 50},
        {"after the 50th", songs[49], 50, 51, 50},
        {"the rest", songs[99], 50, 101, 20},
        {"after the last", songs[119], 50, 0, 0},
        {"start song of another folder", outside[0], 50, 0, 0},
        {"start song stored nowhere", makeSong(QStringLiteral("/music/none.mp3")), 50, 0, 0},
    };
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    for (const PageCase& c : cases) {
        SongsVector page;
        EXPECT_TRUE(engine->songs(crate, c.start, c.count, page)) << c.name;
        ASSERT_EQ(page.size(), c.size) << c.name;
        for (int i = 0; i < page.size(); ++i) {
            EXPECT_EQ(page[i]->title(), QStringLiteral("song%1").arg(c.first + i)) << c.name;
            EXPECT_EQ(page[i]->provider(), QLatin1String(FS_DATA_PROVIDER_TYPE)) << c.name;
            EXPECT_EQ(page[i]->id(), songs[c.first + i - 1]->id()) << c.name;
        }
    }
    // Pages append to what the caller holds.
    SongsVector all {songs[0]};
    EXPECT_TRUE(engine->songs(crate, all));
    EXPECT_EQ(all.size(), 121);
    SongsVector none;
    EXPECT_FALSE(engine->songs(FolderPtr(), SongPtr(), 50, none));
}

TEST_F(DatabaseSongs, AGapLeftByARemovedSongKeepsTheOrder)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    const SongsVector songs = makeSongs(4);
    rig.store(crate, songs);
    sqlColumn(QStringLiteral("delete from Relations where position = 2"));
    rig.readIds(songs);
    EXPECT_EQ(rig.titlesIn(crate), QStringList({"song1", "song3", "song4"}));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    SongsVector page;
    EXPECT_TRUE(engine->songs(crate, songs[0], 1, page));
    EXPECT_EQ(titlesOf(page), QStringList {"song3"});
}

TEST_F(DatabaseSongs, ASongBelowAFolderIsFoundByThePathsPrefix)
{
    const SongsVector songs {makeSong(QStringLiteral("/music/a/x.mp3")), makeSong(QStringLiteral("/music/ab/y.mp3")),
                             makeSong(QStringLiteral("/music/a0.mp3"))};
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        engine->insertSongs(songs);
        ASSERT_TRUE(engine->commit());
    }
    const std::pair<const char*, bool> cases[] = {
        {"/music/a/", true},   {"/music/ab/", true}, {"/music/", true},      {"/music/b/", false},
        {"/music/a0/", false}, {"/mus/", false},     {"/music/a/x/", false},
    };
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    for (const auto& c : cases)
        EXPECT_EQ(engine->hasSongsBelow(QLatin1String(c.first)), c.second) << c.first;
}

TEST(DatabaseSongMoves, MovingASongShiftsTheSongsBetweenByOne)
{
    struct MoveCase
    {
        int from;
        int to;
        QStringList order;
        /** The moved song's row and those between: a long list's other rows are left unwritten. */
        int rowsWritten;
    };
    const MoveCase cases[] = {
        {1, 3, {"song2", "song3", "song1", "song4", "song5"}, 3},
        {3, 1, {"song3", "song1", "song2", "song4", "song5"}, 3},
        {2, 5, {"song1", "song3", "song4", "song5", "song2"}, 4},
        {5, 2, {"song1", "song5", "song2", "song3", "song4"}, 4},
        {4, 4, {"song1", "song2", "song3", "song4", "song5"}, 1},
        {4, 5, {"song1", "song2", "song3", "song5", "song4"}, 2},
    };
    for (const MoveCase& c : cases) {
        LibraryDatabaseRig fresh;
        const FolderPtr crate = fresh.addFolder(QStringLiteral("/Crates/A"));
        const FolderPtr other = fresh.addFolder(QStringLiteral("/Crates/B"));
        fresh.store(crate, makeSongs(5));
        fresh.store(other, makeSongs(5));
        const qint64 changesBefore = sqlNumber(QStringLiteral("select total_changes()"));
        {
            const QSharedPointer<DatabaseEngine> engine = fresh.controller->transaction();
            EXPECT_TRUE(engine->reorderSongs(int(crate->id()), c.from, c.to));
            EXPECT_TRUE(engine->commit());
        }
        EXPECT_EQ(sqlNumber(QStringLiteral("select total_changes()")) - changesBefore, c.rowsWritten)
            << c.from << " to " << c.to;
        EXPECT_EQ(fresh.titlesIn(crate), c.order) << c.from << " to " << c.to;
        EXPECT_EQ(fresh.titlesIn(other), QStringList({"song1", "song2", "song3", "song4", "song5"})) << "untouched";
        EXPECT_EQ(sqlTexts(QStringLiteral("select position from Relations where idFolder = %1 order by position")
                               .arg(crate->id())),
                  QStringList({"1", "2", "3", "4", "5"}))
            << c.from << " to " << c.to;
    }
}

TEST_F(DatabaseSongs, MovingDownAndBackRestoresTheOrder)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    rig.store(crate, makeSongs(3));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    // One engine uses both statements, each more than once.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(engine->reorderSongs(int(crate->id()), 1, 3));
        SongsVector moved;
        engine->songs(crate, moved);
        EXPECT_EQ(titlesOf(moved), QStringList({"song2", "song3", "song1"}));
        ASSERT_TRUE(engine->reorderSongs(int(crate->id()), 3, 1));
        SongsVector back;
        engine->songs(crate, back);
        EXPECT_EQ(titlesOf(back), QStringList({"song1", "song2", "song3"}));
    }
}

TEST_F(DatabaseSongs, ReplacingASongMovesItsPlacesInEveryFolder)
{
    const FolderPtr a = rig.addFolder(QStringLiteral("/Crates/A"));
    const FolderPtr b = rig.addFolder(QStringLiteral("/Crates/B"));
    const SongsVector songs = makeSongs(3);
    rig.store(a, songs);
    rig.store(b, songs.mid(0, 1));
    const SongPtr replacement = makeSong(QStringLiteral("/music/found.mp3"), QStringLiteral("found"));
    rig.readIds(songs);
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        ASSERT_TRUE(engine->insertSong(replacement));
        EXPECT_TRUE(engine->replaceSongInRelations(int(songs[0]->id()), engine->getSongId(replacement->path())));
        EXPECT_TRUE(engine->commit());
    }
    EXPECT_EQ(rig.titlesIn(a), QStringList({"found", "song2", "song3"}));
    EXPECT_EQ(rig.titlesIn(b), QStringList({"found"}));
}

TEST_F(DatabaseSongs, AFailedStatementIsLoggedAndPreparedAgainOnTheNextCall)
{
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    ASSERT_TRUE(engine->insertSong(makeSong(QStringLiteral("/music/a.mp3"))));
    sqlColumn(QStringLiteral("alter table Songs rename to Kept"));
    {
        TypedLogCapture log;
        EXPECT_EQ(engine->getSongId(QStringLiteral("/music/a.mp3")), -1);
        EXPECT_FALSE(engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/a.mp3")));
        ASSERT_EQ(log.critical().size(), 2) << qPrintable(log.critical().join('\n'));
        EXPECT_TRUE(log.critical().first().startsWith(QLatin1Char('"'))) << qPrintable(log.critical().first());
        EXPECT_TRUE(log.critical().first().contains(QStringLiteral("no such table: Songs")))
            << qPrintable(log.critical().first());
    }
    sqlColumn(QStringLiteral("alter table Kept rename to Songs"));
    TypedLogCapture log;
    EXPECT_GT(engine->getSongId(QStringLiteral("/music/a.mp3")), 0);
    EXPECT_TRUE(engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/a.mp3")));
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

} // namespace DatabaseSongsTest_cpp

// Songs in the library database: storing and reading them back with all their texts and
// their timestamp, the metadata cache other providers read through, paging a folder, the
// positions new songs get and moving a song within a folder. Moves in big folders write a
// few rows whatever the folder's size, also in a folder laid down without gaps by an older
// library and near the largest position; long runs of moves into one place keep the order,
// and a playlist's M3U file follows the database through them.
#include "controls/app/AppConstants.h"
#include "controls/app/LocationControl.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/providers/DBDataProvider.h"
#include "library/providers/PlayListProvider.h"
#include "library/watch/PlaylistStateWatch.h"
#include "platform/fmod/M3uEntryReader.h"
#include "tests/controls/support/FreshHome.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <limits>
#include <string>

namespace DatabaseSongsTest_cpp {

using namespace librarytest;

/** A song whose every metadata text differs from the others. */
SongPtr fullSong(const QString& path)
{
    // The path goes into each text beside the field's name, so a value read back from a
    // neighbouring column or from another song's row differs from the one expected and shows in a
    // plain comparison of texts.
    SongPtr song = makeSong(path);
    for (int type = 0; type < Song::MetainfoCount; ++type)
        song->set(type, QStringLiteral("%1 of %2").arg(QLatin1String(Song::nameOf(type)), path));
    return song;
}

// Lists the texts in the order of their type numbers, so two songs are compared whole with one
// EXPECT_EQ and the index of the first difference names the field that went wrong.
QStringList textsOf(const Song& song)
{
    QStringList texts;
    for (int type = 0; type < Song::MetainfoCount; ++type)
        texts.append(song.get(type));
    return texts;
}

/** A stored timestamp SQLite's clock gives now (within a day, whatever the load). */
const char* const kJustNow = "abs(julianday('now') - julianday(timestamp)) < 1";

// googletest builds a new fixture for each test, so every test starts with a rig of its own and
// counts over whole tables, such as the count of Songs, see just the rows that test made.
class DatabaseSongs : public ::testing::Test
{
protected:
    LibraryDatabaseRig rig;
};

TEST_F(DatabaseSongs, AStoredSongReadsBackWithItsTextsIdAndTheProviderAskedFor)
{
    const SongPtr stored = fullSong(QStringLiteral("/music/a.mp3"));
    // Nothing is committed here. The reads below go through the same engine, which sees its own
    // pending insert, so the test needs no second transaction.
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    ASSERT_TRUE(engine->insertSong(stored));

    // The file path is the key; the root is the caller's.
    const SongPtr read = engine->song(QStringLiteral("/iTunes/"), QStringLiteral("/music/a.mp3"));
    ASSERT_TRUE(read);
    // Root and path are joined as they stand. The root ends in a slash and the path begins with
    // one, so both slashes remain in the full path.
    EXPECT_EQ(read->fullPath(), QStringLiteral("/iTunes//music/a.mp3"));
    EXPECT_EQ(textsOf(*read), textsOf(*stored));
    EXPECT_EQ(read->id(), engine->getSongId(QStringLiteral("/music/a.mp3")));
    EXPECT_GT(read->id(), 0);
    EXPECT_TRUE(read->timestamp().isValid());

    EXPECT_FALSE(engine->song(QStringLiteral("/iTunes/"), QStringLiteral("/music/b.mp3")));
    // An unknown path gives -1 and no error. Stored ids are above 0, as checked above, so the two
    // can't be confused.
    EXPECT_EQ(engine->getSongId(QStringLiteral("/music/b.mp3")), -1);
}

TEST_F(DatabaseSongs, TheStoredTimeIsUtcAndTheSongShowsItInLocalTime)
{
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    const SongsVector songs = makeSongs(2);
    engine->insertSongs(songs);
    // The row isn't committed yet, so this statement has to run on the library's own connection,
    // inside the open transaction. A separate connection would find no row to change.
    sqlColumn(QStringLiteral("update Songs set timestamp = '2000-01-02 03:04:05' where path = '/music/song1.mp3'"));
    const SongPtr read = engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/song1.mp3"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->timestamp().timeSpec(), Qt::LocalTime);
    // Comparing in UTC checks the instant itself, whatever zone the machine is in; the line above
    // checks just the form in which the song hands the time out.
    EXPECT_EQ(read->timestamp().toUTC(), QDateTime(QDate(2000, 1, 2), QTime(3, 4, 5), Qt::UTC));

    // Songs read one after another each keep their own time.
    sqlColumn(QStringLiteral("update Songs set timestamp = '2001-05-06 07:08:09' where path = '/music/song2.mp3'"));
    const QDateTime first(QDate(2000, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QDateTime second(QDate(2001, 5, 6), QTime(7, 8, 9), Qt::UTC);
    // The order second, first, first, second covers both a change of time between two reads and
    // the same song read twice running. A time carried over from the previous read would fail on
    // one of the changes.
    const std::pair<const char*, QDateTime> reads[] = {{"/music/song2.mp3", second},
                                                       {"/music/song1.mp3", first},
                                                       {"/music/song1.mp3", first},
                                                       {"/music/song2.mp3", second}};
    for (const auto& [path, time] : reads) {
        const SongPtr again = engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), QLatin1String(path));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->timestamp().toUTC(), time) << path;
    }

    // A reset timestamp reads as no time at all.
    EXPECT_TRUE(engine->updateTimestamp({songs[1]}, true));
    // Passing true stores a null, not an early date, and a null comes back as an invalid
    // QDateTime. Callers therefore have to ask isValid() before they use the time.
    EXPECT_TRUE(
        sqlColumn(QStringLiteral("select timestamp from Songs where path = '/music/song2.mp3'")).value(0).isNull());
    EXPECT_FALSE(engine->song(QString(FS_DATA_PROVIDER_TYPE), songs[1]->path())->timestamp().isValid());
    // And set again, it is SQLite's now.
    EXPECT_TRUE(engine->updateTimestamp(songs, false));
    // Before the update one song had a date in 2000 and the other a null. Neither meets the
    // condition, as arithmetic on a null gives null in SQL, so a count of 2 proves that both rows
    // were written.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where %1").arg(QLatin1String(kJustNow))), 2);
    // An empty list counts as success, so callers need no check of their own before they call.
    EXPECT_TRUE(engine->updateTimestamp({}, false));
}

TEST_F(DatabaseSongs, UpdatingASongRewritesEveryTextAndRefreshesItsTime)
{
    const SongPtr song = fullSong(QStringLiteral("/music/a.mp3"));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    ASSERT_TRUE(engine->insertSong(song));
    // Moves the stored time far outside the one day that kJustNow allows. Without this the time
    // given at the insert would meet the condition too, and the last count couldn't tell whether
    // the update refreshed it.
    sqlColumn(QStringLiteral("update Songs set timestamp = '2000-01-01 00:00:00'"));

    song->setTitle(QStringLiteral("New title"));
    // A null text may come back as an empty one: QString treats the two as equal, so the
    // comparison of texts below holds either way.
    song->setBpm(QString());
    // The carriage return and line feed together become a single space, so the text that is read
    // back stays on one line.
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
    // Empties one stored text on purpose. The listed song brings a genre of its own, so the test
    // can tell a full overwrite from a merge that fills in just the missing texts.
    stored->setGenre(QString());
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        ASSERT_TRUE(engine->insertSong(stored));
        // Without the commit the row would go when the engine is released at the end of this
        // block, and readMetainfo would then meet the known song as an unknown one.
        ASSERT_TRUE(engine->commit());
    }
    // Listed by another provider with texts of its own.
    const SongPtr known(new Song(QStringLiteral("/Music/"), QStringLiteral("/music/known.mp3")));
    known->setGenre(QStringLiteral("House"));
    known->setTitle(QStringLiteral("Listed title"));
    // A number that has nothing to do with the stored row. It is still there after the call, which
    // shows that readMetainfo brings over the texts but leaves the id, the timestamp and the
    // provider's root as the listing set them.
    known->setId(77);
    const SongPtr unknown = fullSong(QStringLiteral("/music/unknown.mp3"));
    SongsVector listed {known, unknown};
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        // The vector holds shared pointers, so the texts are written into the very songs that
        // known and unknown point to, and the checks below can look at those directly.
        engine->readMetainfo(listed);
        ASSERT_TRUE(engine->commit());
    }
    EXPECT_EQ(textsOf(*known), textsOf(*stored)) << "the stored texts win, the empty genre too";
    EXPECT_EQ(known->id(), 77);
    EXPECT_FALSE(known->timestamp().isValid());
    EXPECT_EQ(known->fullPath(), QStringLiteral("/Music//music/known.mp3"));

    // Reads through a new engine after the commit, so the unknown song is found as a lasting row
    // and not as pending work of the call.
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    const SongPtr inserted = engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), unknown->path());
    ASSERT_TRUE(inserted);
    EXPECT_EQ(textsOf(*inserted), textsOf(*unknown));
}

TEST_F(DatabaseSongs, TheFirstSongOfAnEmptyFolderGetsOneAndLaterOnesFollowTheMaximum)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    // An empty folder answers 0, while a null folder answers -1, as the next test shows. The first
    // song still gets 1 rather than a full step.
    EXPECT_EQ(engine->getLastPosition(crate), 0);
    const SongsVector songs = makeSongs(5);
    engine->insertSongs(songs);
    engine->insertRelations(crate, {songs[0]});
    EXPECT_EQ(engine->getSongPosition(int(crate->id()), engine->getSongId(songs[0]->path())), 1);

    // An explicit position is stored as given. With 7 now the maximum, the three songs appended
    // next must land at 7 plus one, two and three steps, counted from that maximum and not from
    // the number of songs.
    ASSERT_TRUE(engine->insertRelation(int(crate->id()), songs[1], 7));
    EXPECT_EQ(engine->getLastPosition(crate), 7);
    engine->insertRelations(crate, songs.mid(2));
    QVector<int> positions;
    for (const SongPtr& song : songs.mid(2))
        positions.append(engine->getSongPosition(int(crate->id()), engine->getSongId(song->path())));
    constexpr int step = DatabaseEngine::kPositionStep;
    EXPECT_EQ(positions, QVector<int>({7 + step, 7 + 2 * step, 7 + 3 * step}));
    EXPECT_EQ(engine->songsCount(crate), 5);
}

TEST_F(DatabaseSongs, ASongAlreadyInTheFolderUsesUpAPositionAndLeavesAGap)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    const SongsVector songs = makeSongs(3);
    rig.store(crate, songs.mid(0, 1));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    // Relations are made for stored songs only, so the songs have to be in Songs before they are
    // placed. The one song left out of this call is the unknown path used below.
    engine->insertSongs(songs);
    // Unknown paths are placed nowhere but still count, like songs already in the folder.
    engine->insertRelations(crate, {songs[1], songs[0], makeSong(QStringLiteral("/music/unstored.mp3")), songs[2]});
    // The last position is 1, and the four songs of the call are offered 1 plus one, two, three
    // and four steps. The second is already in the folder and the third isn't stored, so both
    // numbers stay unused, and the rows hold 1, 1 plus one step and 1 plus four steps.
    EXPECT_EQ(
        sqlTexts(
            QStringLiteral("select position from Relations where idFolder = %1 order by position").arg(crate->id())),
        QStringList({"1", QString::number(1 + DatabaseEngine::kPositionStep),
                     QString::number(1 + 4 * DatabaseEngine::kPositionStep)}));
    EXPECT_EQ(engine->songsCount(crate), 3);
    EXPECT_EQ(engine->getSongPosition(int(crate->id()), 999), -1);
    // A null folder is answered with -1, here and for the count below, which keeps it apart from
    // an existing folder that is empty.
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
    // The songs were made in memory and take their ids from the database here. The checks of each
    // page compare these ids with those the engine returns.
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
    // The start song itself is left out: a page after the 50th song begins with the 51st. A start
    // song that has no place in this folder gives an empty page and still counts as success,
    // rather than falling back to the first page.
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
        // Stops the test on a wrong size, because the loop below uses the page's size to index the
        // expected songs and a page too long would read past their end.
        ASSERT_EQ(page.size(), c.size) << c.name;
        for (int i = 0; i < page.size(); ++i) {
            EXPECT_EQ(page[i]->title(), QStringLiteral("song%1").arg(c.first + i)) << c.name;
            EXPECT_EQ(page[i]->provider(), QLatin1String(FS_DATA_PROVIDER_TYPE)) << c.name;
            // Titles count from 1 and the vector from 0. For the page after the 50th song, first
            // is 51, so its first entry is compared with songs[50], whose title is song51.
            EXPECT_EQ(page[i]->id(), songs[c.first + i - 1]->id()) << c.name;
        }
    }
    // Pages append to what the caller holds.
    SongsVector all {songs[0]};
    EXPECT_TRUE(engine->songs(crate, all));
    // One song was already in the vector and the folder's 120 are added behind it. A caller that
    // wants the folder alone has to pass an empty vector.
    EXPECT_EQ(all.size(), 121);
    SongsVector none;
    // A null folder is the case reported as false; an empty page, as in the table above, is not.
    EXPECT_FALSE(engine->songs(FolderPtr(), SongPtr(), 50, none));
}

TEST_F(DatabaseSongs, AGapLeftByARemovedSongKeepsTheOrder)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    const SongsVector songs = makeSongs(4);
    rig.store(crate, songs);
    // Takes the row out directly and leaves the other positions untouched, so a real hole remains
    // between the first and the third song.
    sqlColumn(QStringLiteral("delete from Relations where idSong = (select idSong from Songs where title = 'song2')"));
    rig.readIds(songs);
    EXPECT_EQ(rig.titlesIn(crate), QStringList({"song1", "song3", "song4"}));
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    SongsVector page;
    // Asks for one song after song1. Paging has to go to the next position in use: looking for the
    // next number in the series would find nothing in the hole.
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
    // The digit 0 comes right after the slash in ASCII, so /music/a0.mp3 sorts directly behind
    // everything below /music/a/ and marks the edge of that range. The closing slash matters as
    // well: /music/a0/ and /mus/ are beginnings of names, not folders on the path of a stored
    // song.
    const std::pair<const char*, bool> cases[] = {
        {"/music/a/", true},   {"/music/ab/", true}, {"/music/", true},      {"/music/b/", false},
        {"/music/a0/", false}, {"/mus/", false},     {"/music/a/x/", false},
    };
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    for (const auto& c : cases)
        EXPECT_EQ(engine->hasSongsBelow(QLatin1String(c.first)), c.second) << c.first;
}

TEST(DatabaseSongMoves, AMovedSongLandsAtItsTargetAndTheOthersKeepTheirOrder)
{
    struct MoveCase
    {
        // Both numbers are positions as stored in Relations, not indexes into the list. They match
        // the songs' places here because the folder is numbered from 1 without gaps.
        int from;
        int to;
        QStringList order;
        /** The moved song's row alone where a free number lies at the target; the first
            move that needs room in a folder laid down without gaps renumbers it once. */
        int rowsWritten;
    };
    // A song moved down lands just after its target, one moved up just before it. From 2 to 5 it
    // goes behind the last song, where numbers are free, so one row is written. From 1 to 3 it
    // would need a number between 3 and 4, so all five rows are renumbered. A move onto itself
    // writes nothing.
    const MoveCase cases[] = {
        {1, 3, {"song2", "song3", "song1", "song4", "song5"}, 5},
        {3, 1, {"song3", "song1", "song2", "song4", "song5"}, 5},
        {2, 5, {"song1", "song3", "song4", "song5", "song2"}, 1},
        {5, 2, {"song1", "song5", "song2", "song3", "song4"}, 5},
        {4, 4, {"song1", "song2", "song3", "song4", "song5"}, 0},
        {4, 5, {"song1", "song2", "song3", "song5", "song4"}, 1},
    };
    for (const MoveCase& c : cases) {
        LibraryDatabaseRig fresh;
        const FolderPtr crate = fresh.addFolder(QStringLiteral("/Crates/A"));
        const FolderPtr other = fresh.addFolder(QStringLiteral("/Crates/B"));
        // Positions 1 to 5, as libraries made before appends left gaps hold them.
        const SongsVector songs = makeSongs(5);
        // Storing the other folder first also puts the five songs into Songs, which the relations
        // made below refer to. It holds the same songs, so a move that forgot to limit itself to
        // one folder would disturb its order.
        fresh.store(other, songs);
        {
            const QSharedPointer<DatabaseEngine> engine = fresh.controller->transaction();
            for (int i = 0; i < songs.size(); ++i)
                ASSERT_TRUE(engine->insertRelation(int(crate->id()), songs[i], i + 1));
            ASSERT_TRUE(engine->commit());
        }
        // SQLite's total_changes() counts the rows written since the connection was opened. It is
        // read after the setup, so the difference taken later belongs to the move alone.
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
        // A duplicate position is counted once and one out of range not at all, so anything short
        // of five means that a move left two songs on one number or put one outside the range.
        EXPECT_EQ(sqlNumber(QStringLiteral("select count(distinct position) from Relations where idFolder = %1 and "
                                           "position between 1 and %2")
                                .arg(crate->id())
                                .arg(DatabaseEngine::kHighestPosition)),
                  5)
            << c.from << " to " << c.to;
    }
}

TEST_F(DatabaseSongs, MovingDownAndBackRestoresTheOrder)
{
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    const SongsVector songs = makeSongs(3);
    rig.store(crate, songs);
    rig.readIds(songs);
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    // Looks the position up again at each use. A move gives songs new numbers, so a position
    // remembered from before it could name another song or none.
    const auto at = [&](int song) { return engine->getSongPosition(int(crate->id()), int(songs[song]->id())); };
    // One engine moves both ways, each more than once.
    for (int round = 0; round < 2; ++round) {
        // Song1 goes down onto song3 and lands behind it. The way back moves it up onto song2,
        // which then stands first, and so it lands before that one.
        ASSERT_TRUE(engine->reorderSongs(int(crate->id()), at(0), at(2)));
        SongsVector moved;
        engine->songs(crate, moved);
        EXPECT_EQ(titlesOf(moved), QStringList({"song2", "song3", "song1"}));
        ASSERT_TRUE(engine->reorderSongs(int(crate->id()), at(0), at(1)));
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
        // The replacement needs a row, and with it an id, before relations can point to it. Its
        // place in each folder is the old song's position, which is why it comes first in the list
        // below.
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
    // Makes every statement on Songs fail while the rows stay intact under another name, so
    // renaming the table back is enough to let the same calls succeed.
    sqlColumn(QStringLiteral("alter table Songs rename to Kept"));
    {
        TypedLogCapture log;
        EXPECT_EQ(engine->getSongId(QStringLiteral("/music/a.mp3")), -1);
        EXPECT_FALSE(engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/a.mp3")));
        // One message for each of the two failed calls. The callers see just the usual answers for
        // a song that isn't there, -1 and null, so the log is what tells a failure from a miss.
        ASSERT_EQ(log.critical().size(), 2) << qPrintable(log.critical().join('\n'));
        EXPECT_TRUE(log.critical().first().startsWith(QLatin1Char('"'))) << qPrintable(log.critical().first());
        EXPECT_TRUE(log.critical().first().contains(QStringLiteral("no such table: Songs")))
            << qPrintable(log.critical().first());
    }
    sqlColumn(QStringLiteral("alter table Kept rename to Songs"));
    // A second capture, begun after the first has ended, so the two expected messages aren't
    // counted again. The same engine is used on purpose: a statement that stayed broken after its
    // failure would log or miss here.
    TypedLogCapture log;
    EXPECT_GT(engine->getSongId(QStringLiteral("/music/a.mp3")), 0);
    EXPECT_TRUE(engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/a.mp3")));
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
}

// Moves in big folders.

/** Rows the library's connection has written since the last call. */
class WriteCounter
{
public:
    // Each call moves the mark forward, so the returned numbers never overlap. Call it once just
    // before the work to be measured, to drop what was written earlier, and once after it.
    qint64 take()
    {
        const qint64 now = sqlNumber(QStringLiteral("select total_changes()"));
        const qint64 written = now - m_last;
        m_last = now;
        return written;
    }

private:
    qint64 m_last = sqlNumber(QStringLiteral("select total_changes()"));
};

/**
    The order a user expects after dropping moved on anchor: directly after it with after
    set; otherwise in its place, which is just before it moving up and just after it moving
    down.
*/
void expectMove(QStringList& order, const QString& anchor, const QString& moved, bool after)
{
    // The direction has to be found before the song is taken out, while both indexes still refer
    // to the same list.
    const bool up = order.indexOf(moved) > order.indexOf(anchor);
    order.removeOne(moved);
    // Looked up after the removal, which shifts the anchor when the song stood above it. In a, b,
    // c, d with a dropped on c, c is then at 1 and a goes in at 2, giving b, c, a, d. The two
    // titles must differ, or the anchor is no longer found and the song ends up at the front.
    const int at = order.indexOf(anchor);
    order.insert(after || !up ? at + 1 : at, moved);
}

/** Every song of the folder has a number of its own between 1 and the largest position. */
void expectValidPositions(const FolderPtr& folder, int songs)
{
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(distinct position) from Relations where idFolder = %1 and "
                                       "position between 1 and %2")
                            .arg(folder->id())
                            .arg(DatabaseEngine::kHighestPosition)),
              songs);
}

/** The database provider standing in one of its folders, as the browser moves rows through it. */
class DatabaseBigFolder : public ::testing::Test
{
protected:
    /** A folder of count songs, appended as the library appends, or numbered 1, 2, 3... as older libraries did. */
    void fill(int count, bool withoutGaps)
    {
        folder = rig.addFolder(QStringLiteral("/Database/Big"), provider.rootFolder());
        songs = makeSongs(count);
        {
            const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
            engine->insertSongs(songs);
            if (withoutGaps) {
                for (int i = 0; i < count; ++i)
                    ASSERT_TRUE(engine->insertRelation(int(folder->id()), songs[i], i + 1));
            } else {
                engine->insertRelations(folder, songs);
            }
            ASSERT_TRUE(engine->commit());
        }
        rig.readIds(songs);
        // The provider moves songs within the folder it stands in, so it has to enter this one
        // before move() is used.
        ASSERT_TRUE(provider.cd(folder));
        order = titlesOf(songs);
    }

    /** Drops song moved on song anchor (numbers from 1) and updates the expected order; the rows it wrote. */
    qint64 move(int anchor, int moved, bool after)
    {
        // Drops whatever was written since the last measurement, such as the rows of fill(), so
        // the result covers reorderSong alone.
        writes.take();
        EXPECT_TRUE(provider.reorderSong(songs[anchor - 1], songs[moved - 1], after)) << anchor << " " << moved;
        const qint64 written = writes.take();
        expectMove(order, songs[anchor - 1]->title(), songs[moved - 1]->title(), after);
        return written;
    }

    /** The folder's titles in position order, read the plainest way. */
    QStringList storedOrder()
    {
        // Goes round the provider and the engine, so a mistake in how the library reads a folder
        // can't hide a mistake in how it stores one.
        return sqlTexts(QStringLiteral("select Songs.title from Relations join Songs on Relations.idSong = "
                                       "Songs.idSong where Relations.idFolder = %1 order by Relations.position")
                            .arg(folder->id()));
    }

    // The order of these members matters. The provider refers to the rig's controller and the
    // counter queries the open database as it is built, so the rig comes first; it is also
    // destroyed last.
    LibraryDatabaseRig rig;
    DBDataProvider provider {*rig.controller};
    FolderPtr folder;
    SongsVector songs;
    QStringList order;
    WriteCounter writes;
};

TEST_F(DatabaseBigFolder, ALongMoveWritesTheMovedRowAloneWhateverTheFolderSize)
{
    constexpr int count = 5000;
    fill(count, false);
    struct Move
    {
        const char* label;
        int anchor;
        int moved;
        bool after;
        int rowsWritten;
    };
    // The numbers name songs, not places, and each move starts from the order the previous one
    // left. After the first, the last song stands at the top, so the second uses it as its anchor;
    // by the third, count - 2 has become the last song.
    const Move moves[] = {
        {"the last one to the top", 1, count, false, 2}, // the first song stands at 1: it makes room once
        {"the next one to the top", count, count - 1, false, 1},
        {"the first one after the last", count - 2, count - 1, true, 1},
        {"from near the top into the middle", 2500, 3, false, 1},
        {"from the middle to near the top", 2, 2600, true, 1},
        {"next to its neighbour", 10, 11, false, 1},
    };
    for (const Move& m : moves) {
        EXPECT_EQ(move(m.anchor, m.moved, m.after), m.rowsWritten) << m.label;
        ASSERT_EQ(rig.titlesIn(folder), order) << m.label;
    }
    expectValidPositions(folder, count);
}

TEST_F(DatabaseBigFolder, AFolderWithoutGapsIsRenumberedByItsFirstLongMoveAlone)
{
    constexpr int count = 3000;
    fill(count, true);
    // Landing before the song at position 1 needs a number that isn't there, so the folder is
    // renumbered, at the cost of at most one write for each song.
    EXPECT_LE(move(1, count, false), count) << "the folder is spread out once";
    EXPECT_EQ(rig.titlesIn(folder), order);
    // From then on a move finds room where it lands.
    const int anchors[] = {1, 1500, 2999, 40, 2000, 7};
    const int moved[] = {2000, 3, 17, 2999, 1, 1200};
    for (int i = 0; i < 6; ++i) {
        // Allows the moved row and one neighbour that has to make room. The loop alternates
        // between dropping after the anchor and dropping onto it, so both ways of choosing a
        // number are tried.
        EXPECT_LE(move(anchors[i], moved[i], i % 2 == 0), 2) << i;
        ASSERT_EQ(rig.titlesIn(folder), order) << i;
    }
    expectValidPositions(folder, count);
}

TEST_F(DatabaseBigFolder, ManyMovesIntoOnePlaceKeepTheOrderAndWriteAFewRowsEach)
{
    constexpr int count = 1000;
    constexpr int moves = 600;
    fill(count, false);
    // Every song dropped right after one anchor, or onto it: the numbers there run out
    // again and again and the neighbours are renumbered each time.
    quint32 random = 12345;
    qint64 written = 0;
    qint64 most = 0;
    for (int i = 0; i < moves; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same moves on
        // every run, so a failing step can be repeated. The lowest bits of such a generator repeat
        // quickly, so they are shifted away before the remainder is taken.
        random = random * 1103515245u + 12345u;
        int moved = 1 + int((random >> 8) % count);
        // Song 500 is the anchor and can't be dropped on itself; its turn goes to its neighbour.
        if (moved == 500)
            moved = 501;
        // Every third move drops onto the anchor instead of after it. Such a song lands before the
        // anchor when it comes from below and behind it when it comes from above, so the numbers
        // on both sides get used up.
        const qint64 rows = move(500, moved, i % 3 != 0);
        written += rows;
        most = std::max(most, rows);
        ASSERT_EQ(storedOrder(), order) << "move " << i;
    }
    EXPECT_EQ(rig.titlesIn(folder), order);
    expectValidPositions(folder, count);
    // A folder-wide renumbering each time the gap ran out would write about a hundred times that.
    EXPECT_LE(written, 20 * moves);
    // The total allows 20 rows a move on average, 12000 in all, which a few large renumberings
    // could still hide in. This bound of 500 rows for a single move rules out one that rewrites
    // the whole folder.
    EXPECT_LT(most, count / 2);
}

TEST_F(DatabaseBigFolder, NumbersNearTheLargestPositionAreSpreadOutForAddsAndMoves)
{
    const FolderPtr adds = rig.addFolder(QStringLiteral("/Database/Adds"), provider.rootFolder());
    const FolderPtr moves = rig.addFolder(QStringLiteral("/Database/Moves"), provider.rootFolder());
    songs = makeSongs(5);
    // One engine stays open for the whole test, and the positions are written and read back
    // through it without a commit.
    const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
    engine->insertSongs(songs);
    const auto titlesIn = [&](const FolderPtr& of) {
        SongsVector all;
        EXPECT_TRUE(engine->songs(of, all));
        return titlesOf(all);
    };

    // Songs added after the largest int an older library may have given out.
    const int top = std::numeric_limits<int>::max();
    ASSERT_TRUE(engine->insertRelation(int(adds->id()), songs[0], 10));
    ASSERT_TRUE(engine->insertRelation(int(adds->id()), songs[1], top - 1));
    ASSERT_TRUE(engine->insertRelation(int(adds->id()), songs[2], top));
    // The maximum is already the largest int, so adding a step to it would overflow. The songs
    // have to be given lower numbers first, and the two new ones must still come out behind the
    // third.
    engine->insertRelations(adds, songs.mid(3));
    EXPECT_EQ(titlesIn(adds), titlesOf(songs));
    expectValidPositions(adds, 5);
    // A position that had wrapped round would be negative.
    EXPECT_GT(engine->getLastPosition(adds), 0);

    // A song moved after one at the largest position.
    ASSERT_TRUE(engine->insertRelation(int(moves->id()), songs[0], 10));
    ASSERT_TRUE(engine->insertRelation(int(moves->id()), songs[1], 20));
    ASSERT_TRUE(engine->insertRelation(int(moves->id()), songs[2], DatabaseEngine::kHighestPosition));
    // The song at 10 moves down and so belongs behind the one at the highest position, where no
    // number is left. The numbers below have to be spread out to let it become the last.
    ASSERT_TRUE(engine->reorderSongs(int(moves->id()), 10, DatabaseEngine::kHighestPosition));
    EXPECT_EQ(titlesIn(moves), QStringList({"song2", "song3", "song1"}));
    expectValidPositions(moves, 3);
}

// A playlist's file through the same moves.

QStringList entriesOf(const QString& path)
{
    zem::fmod::M3uEntryReader reader;
    // A file that can't be read gives an entry no playlist holds, so the comparison fails with a
    // clear text and the case isn't taken for an empty playlist.
    if (!reader.readFile(QFile::encodeName(path).toStdString()))
        return {QStringLiteral("<missing or damaged>")};
    QStringList entries;
    for (const std::string& entry : reader.entries())
        entries.append(QString::fromStdString(entry));
    return entries;
}

TEST(DatabasePlaylistMoves, TheFileFollowsTheDatabaseThroughRenumberingAndRemovals)
{
    using namespace controls::location;
    controlstest::FreshHome account;
    zem::refptr<StateMap> map {new StateMap(new TranslatorFactory, nullptr, true)};
    zem::refptr<PellorNode> engine {new PellorNode(nullptr, "Engine", map.get(), nullptr)};
    zem::refptr<LocationControl> locations {new LocationControl(engine.get(), nullptr, map.get())};
    engine->addChildNode(locations.get());
    locations->initFirstStage();
    locations->setBasePath(account.home() + QStringLiteral("/opt/zorvane/bin"));
    LibraryDatabaseRig rig;
    QSharedPointer<PlaylistStateWatch> watch {new PlaylistStateWatch};
    // Takes the provider as its child and deletes it. Declared after the rig, the watch and the
    // map, it goes out of scope before them, so the provider never outlives what it refers to.
    QObject owner;
    auto* provider = new PlayListProvider(watch, map.get(), *rig.controller, &owner);
    provider->connectPellor(map.get());
    auto* folderText = dynamic_cast<StringTranslator*>(
        map->getProperty(controls::locationPropertyPath(kPlaylistPath).c_str())->translator());
    // The cast gives null when the property has another kind of translator, and the folder's text
    // is needed on the next line.
    ASSERT_NE(folderText, nullptr);
    // The playlist's file is named after the last part of its path, so /PlayLists/Set is written
    // to Set.M3U in the playlist folder.
    const QString file = folderText->string() + QStringLiteral("/Set.M3U");

    const FolderPtr playlist = provider->addFolder(QStringLiteral("/PlayLists/Set"));
    ASSERT_TRUE(playlist);
    ASSERT_TRUE(provider->cd(playlist));
    QStringList order;
    SongsVector added;
    for (int i = 1; i <= 40; ++i) {
        order.append(QStringLiteral("/m/%1.mp3").arg(i));
        added.append(SongPtr(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), order.last())));
    }
    provider->addSongs(added);
    // Reads the playlist anew at each call, so the checks see what is stored at that moment and
    // not the songs as they were added.
    const auto stored = [&] {
        SongsVector all;
        EXPECT_TRUE(provider->songs(all));
        return all;
    };
    // Finds the provider's current object for a path. The songs in added were built from paths
    // alone, so the moves and removals below are given the ones read back instead. A path that
    // isn't there is recorded as a failure and gives null.
    const auto song = [&](const QString& path) {
        for (const SongPtr& each : stored())
            if (each->path() == path)
                return each;
        ADD_FAILURE() << qPrintable(path) << " is not in the playlist";
        return SongPtr();
    };

    quint32 random = 777;
    for (int i = 0; i < 80; ++i) {
        SCOPED_TRACE(i);
        // True at steps 10, 30, 50 and 70, so four songs go and 36 of the 40 remain at the end.
        // Taking the one right behind the anchor puts the hole exactly where the next songs are
        // dropped.
        if (i % 20 == 10) {
            // A removal leaves a gap next to the place the songs are dropped at.
            const QString gone = order.at(order.indexOf(QStringLiteral("/m/20.mp3")) + 1);
            ASSERT_TRUE(provider->removeSongs({song(gone)}));
            order.removeOne(gone);
        }
        random = random * 1103515245u + 12345u;
        // The remainder follows the current size, which shrinks with each removal, so the index
        // stays within the list.
        const QString moved = order.at(int((random >> 8) % quint32(order.size())));
        if (moved == QStringLiteral("/m/20.mp3"))
            continue;
        // Every fourth step drops onto the anchor and the others drop after it, so the file is
        // checked for both kinds of move.
        const bool after = i % 4 != 0;
        ASSERT_TRUE(provider->reorderSong(song(QStringLiteral("/m/20.mp3")), song(moved), after));
        expectMove(order, QStringLiteral("/m/20.mp3"), moved, after);

        QStringList database;
        for (const SongPtr& each : stored())
            database.append(each->path());
        ASSERT_EQ(database, order) << "the database";
        // Compared after each move and not once at the end, so a file that falls behind is caught
        // at the step that caused it, which SCOPED_TRACE names.
        ASSERT_EQ(entriesOf(file), order) << "the file";
    }
    // Undoes connectPellor while the map and the provider both still exist; the owner deletes the
    // provider right after this, when the test ends.
    provider->disconnectPellor(map.get());
}

} // namespace DatabaseSongsTest_cpp

// The library database file: its schema and settings, opening and reopening it, refusing
// a missing folder or a damaged file, the constraints callers rely on failing quietly, and
// transactions that roll back, including after a commit that failed.
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace DatabaseControllerTest_cpp {

using namespace librarytest;

QByteArray readAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DatabaseController, ANewFileHasTheSchemaAndTheConnectionSettings)
{
    LibraryDatabaseRig rig;
    ASSERT_TRUE(QFileInfo::exists(rig.filePath()));

    // table_info gives one row per column in table order, so a column added, renamed or moved
    // fails the comparison.
    const QStringList songColumns = sqlTexts(QStringLiteral("PRAGMA table_info(Songs)"), "name");
    EXPECT_EQ(songColumns,
              QStringList({"idSong", "path", "timestamp", "title", "artist", "album", "year", "track", "genre",
                           "custom1", "custom2", "custom3", "type", "label", "length", "bitrate", "key", "bpm"}));

    // SQLite keeps foreign_keys and synchronous per connection and not in the file, so they have
    // to be set at each opening; the wal journal mode is stored in the file.
    EXPECT_EQ(sqlNumber(QStringLiteral("PRAGMA foreign_keys")), 1);
    EXPECT_EQ(sqlColumn(QStringLiteral("PRAGMA journal_mode")).value(0).toString(), QStringLiteral("wal"));
    EXPECT_EQ(sqlNumber(QStringLiteral("PRAGMA synchronous")), 1); // NORMAL
    // LIKE ignores the case of ASCII letters.
    EXPECT_EQ(sqlNumber(QStringLiteral("select 'ABC' like 'abc'")), 1);

    const QStringList tables =
        sqlTexts(QStringLiteral("select name from sqlite_master where type = 'table' order by name"));
    // The list is exact: it would also fail on sqlite_sequence, the table SQLite adds by itself as
    // soon as a column is declared AUTOINCREMENT.
    EXPECT_EQ(tables, QStringList({"Folders", "Relations", "Songs"}));
    // Indexes are looked up one by one by name, so a further index, such as FolderParentIndex,
    // doesn't disturb this check.
    for (const char* index : {"FolderPathIndex", "SongsPathIndex", "SongsIdIndex", "RelationsUnique", "RelationsSong"})
        EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from sqlite_master where type = 'index' and name = '%1'")
                                .arg(QLatin1String(index))),
                  1)
            << index;
}

TEST(DatabaseController, APageOfAFolderWalksAnIndexInsteadOfSortingTheFolder)
{
    LibraryDatabaseRig rig;
    // The statement a page of songs is read with, as the planner sees it.
    QSqlQuery query(QSqlDatabase::database());
    query.setForwardOnly(true);
    // A start song of 0 reads the first page; otherwise the page holds the rows placed after that
    // song in the same folder. With the start song at position 50 and a count of 50, reading goes
    // on from the first position above 50. The text is written out here, so it has to follow a
    // change of the engine's statement by hand.
    ASSERT_TRUE(query.prepare(QStringLiteral(
        "explain query plan select Songs.idSong, Songs.title, Relations.provider from Relations inner join Folders "
        "on Relations.idFolder = Folders.idFolder inner join Songs on Relations.idSong = Songs.idSong where "
        "Relations.idFolder=:idFolder1 and (:idStartSong1 = 0 or Relations.position > (select position from "
        "Relations where idSong = :idStartSong2 and idFolder = :idFolder2)) order by position limit :count")));
    for (const char* name : {":idFolder1", ":idFolder2", ":idStartSong1", ":idStartSong2"})
        query.bindValue(QLatin1String(name), 1);
    query.bindValue(QStringLiteral(":count"), 50);
    ASSERT_TRUE(query.exec()) << qPrintable(query.lastError().text());
    QStringList plan;
    while (query.next())
        plan.append(query.value(QStringLiteral("detail")).toString());
    const QString steps = plan.join('\n');
    // SQLite names a sort that no index could spare it as a temporary b-tree in the plan. Such a
    // sort would read the whole folder before the limit could cut it to a page.
    EXPECT_FALSE(steps.contains(QStringLiteral("TEMP B-TREE"))) << qPrintable(steps);
    EXPECT_FALSE(steps.contains(QStringLiteral("SCAN Relations"))) << qPrintable(steps); // nor reading every folder
}

TEST(DatabaseController, ListingSubFoldersReadsOneIndexAlsoInAFileMadeWithoutIt)
{
    LibraryDatabaseRig rig;
    // A library laid down before the index existed.
    sqlColumn(QStringLiteral("drop index FolderParentIndex"));
    // The new controller is constructed before the assignment destroys the old one, but the file
    // is opened on the next line, when the old controller has already taken its connection away.
    // That opening has to put the dropped index back, or the plan below shows a scan.
    rig.controller = std::make_unique<DatabaseController>();
    ASSERT_TRUE(rig.controller->setDatabasePath(rig.folder->path()));

    // The statement sub-folders are listed with, child counts included, as the planner sees it.
    QSqlQuery query(QSqlDatabase::database());
    query.setForwardOnly(true);
    // The text comes from foldersCommand() and is not a copy, so the plan checked here follows
    // changes made to the engine's listing.
    ASSERT_TRUE(query.prepare(QStringLiteral("explain query plan ")
                              + DatabaseEngine::foldersCommand(QStringLiteral("idParent = :idParent"))));
    query.bindValue(QStringLiteral(":idParent"), 1);
    ASSERT_TRUE(query.exec()) << qPrintable(query.lastError().text());
    QStringList plan;
    while (query.next())
        plan.append(query.value(QStringLiteral("detail")).toString());
    const QString steps = plan.join('\n');
    // Neither a pass over every folder per listed row nor a sort of the listing.
    EXPECT_FALSE(steps.contains(QStringLiteral("SCAN"))) << qPrintable(steps);
    EXPECT_FALSE(steps.contains(QStringLiteral("TEMP B-TREE"))) << qPrintable(steps);
}

TEST(DatabaseController, OpeningLogsTheFileAtDebugLevelOnly)
{
    const auto folder = makeLibraryFolder();
    // Capturing begins before the controller is made, so messages from its construction count as
    // well as those from opening.
    TypedLogCapture log;
    DatabaseController controller;
    ASSERT_TRUE(controller.setDatabasePath(folder->path()));
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
    const QString file = QDir(folder->path()).filePath(QStringLiteral("Pellor.db"));
    EXPECT_EQ(log.of(QtDebugMsg), QStringList {QStringLiteral("DatabaseController. Open database: \"%1\"").arg(file)});
}

TEST(DatabaseController, AMissingFolderIsRefusedAndNothingIsCreated)
{
    const auto parent = makeLibraryFolder();
    const QString missing = QDir(parent->path()).filePath(QStringLiteral("not/there"));
    TypedLogCapture log;
    {
        // The block ends the controller before the checks, so a message or a file left by its
        // closing would be noticed too.
        DatabaseController controller;
        EXPECT_FALSE(controller.setDatabasePath(missing));
    }
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Two levels of the path are missing. The check above covers the inner one; an empty parent
    // shows that "not" wasn't created on the way either.
    EXPECT_TRUE(QDir(parent->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(DatabaseController, ReopeningKeepsTheRowsAndANewControllerOpensTheConnectionAnew)
{
    const auto folder = makeLibraryFolder();
    // Round 0 commits a song and round 1 looks for it with a new controller. The engine is
    // declared after the controller and is therefore released before it, so no transaction is open
    // when the connection closes.
    for (int round = 0; round < 2; ++round) {
        DatabaseController controller;
        ASSERT_TRUE(controller.setDatabasePath(folder->path())) << round;
        const QSharedPointer<DatabaseEngine> engine = controller.transaction();
        if (round == 0) {
            EXPECT_TRUE(engine->insertSong(makeSong(QStringLiteral("/music/kept.mp3"), QStringLiteral("Kept"))));
            EXPECT_TRUE(engine->commit());
        } else {
            const SongPtr kept = engine->song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/kept.mp3"));
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->title(), QStringLiteral("Kept"));
        }
    }
    // The controller took its connection with it: a browser made again opens its own.
    EXPECT_FALSE(QSqlDatabase::contains(QSqlDatabase::defaultConnection));
}

// One way of damaging the file: the bytes to write, and the part of SQLite's own error text that
// the logged line must carry.
struct DamagedCase
{
    const char* name;
    QByteArray bytes;
    const char* sqliteText;
};

/** A real library file, as bytes. */
QByteArray aLibraryFile()
{
    LibraryDatabaseRig rig;
    rig.store(rig.addFolder(QStringLiteral("/Crates/A")), makeSongs(3));
    rig.controller.reset(); // closing folds the log back into the file
    return readAll(rig.filePath());
}

TEST(DatabaseController, ADamagedFileIsRefusedWithOneLineAndLeftUntouched)
{
    const QByteArray library = aLibraryFile();
    // readAll() gives an empty array when it fails; stopping here keeps the edits at fixed offsets
    // below inside the data.
    ASSERT_GT(library.size(), 1024);
    QByteArray badSchema = library;
    // The schema's own text, damaged: "CREATE TABLE" becomes "CREATE TABLX".
    const int table = badSchema.indexOf("CREATE TABLE");
    ASSERT_GT(table, 0);
    // "CREATE TABLE" has 12 characters, so offset 11 is its last E. Replacing one byte keeps the
    // length and the header intact, and the damage shows when the schema is parsed.
    badSchema[table + 11] = 'X';
    QByteArray badPageSize = library;
    // The header holds the page size in bytes 16 and 17, high byte first: a size of 4096, 0x1000,
    // becomes 0x0300, which is 768.
    badPageSize[16] = 3; // page sizes are powers of two

    // The explicit length of 16 keeps the closing zero byte in the header of the second case, 15
    // characters and the zero; without it QByteArray would stop before the zero.
    const DamagedCase cases[] = {
        {"text", QByteArray("these are not the bytes of a database, whatever the name says\n").repeated(40),
         "file is not a database"},
        {"another format's header", QByteArray("SQLite format 2\0", 16) + QByteArray(2000, '\x5a'),
         "file is not a database"},
        {"odd page size", badPageSize, "file is not a database"},
        {"damaged schema", badSchema, "malformed database schema"},
    };
    for (const DamagedCase& c : cases) {
        const auto folder = makeLibraryFolder();
        const QString file = QDir(folder->path()).filePath(QStringLiteral("Pellor.db"));
        {
            // The block closes the file, and so writes out its buffer, before the controller opens
            // it.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.bytes);
        }
        TypedLogCapture log;
        {
            DatabaseController controller;
            EXPECT_FALSE(controller.setDatabasePath(folder->path())) << c.name;
        }
        const QStringList critical = log.critical();
        // This has to stop the test when the list is empty, because first() may not be called on
        // an empty list.
        ASSERT_EQ(critical.size(), 1) << c.name << ": " << qPrintable(critical.join('\n'));
        EXPECT_TRUE(critical.first().contains(QLatin1Char('"') + file + QLatin1Char('"')))
            << qPrintable(critical.first());
        EXPECT_TRUE(critical.first().contains(QLatin1String(c.sqliteText))) << qPrintable(critical.first());
        EXPECT_EQ(readAll(file), c.bytes) << c.name;
        // With hidden files included, a journal, -wal or -shm file left beside the database would
        // show up here.
        EXPECT_EQ(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"Pellor.db"}) << c.name;
    }
}

// The attempt is a plain function pointer, so the cases are lambdas without captures and reach the
// library through the engine they are given.
struct ConstraintCase
{
    const char* name;
    /** Done in an engine on a library of folder 1 holding song 1; false when refused. */
    bool (*attempt)(DatabaseEngine& engine);
};

const ConstraintCase constraintCases[] = {
    {"the same song path again",
     [](DatabaseEngine& engine) { return engine.insertSong(makeSong(QStringLiteral("/music/song1.mp3"))); }},
    {"the same song in the folder again",
     [](DatabaseEngine& engine) { return engine.insertRelation(1, makeSong(QStringLiteral("/music/song1.mp3")), 9); }},
    {"the same song in the folder again, through another root",
     [](DatabaseEngine& engine) {
         // The root differs but the path is the same, and position 9 is free. The refusal
         // therefore shows that a folder takes a song once, whatever root it comes through.
         return engine.insertRelation(
             1, SongPtr(new Song(QStringLiteral("/iTunes/"), QStringLiteral("/music/song1.mp3"))), 9);
     }},
    {"a song in a folder that does not exist",
     [](DatabaseEngine& engine) { return engine.insertRelation(77, makeSong(QStringLiteral("/music/song1.mp3")), 1); }},
};

TEST(DatabaseController, ConstraintViolationsFailWithoutALogLine)
{
    for (const ConstraintCase& c : constraintCases) {
        LibraryDatabaseRig rig;
        rig.store(rig.addFolder(QStringLiteral("/Crates/A")), makeSongs(1));
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        TypedLogCapture log;
        EXPECT_FALSE(c.attempt(*engine)) << c.name;
        EXPECT_TRUE(log.all().isEmpty()) << c.name << ": " << qPrintable(log.problems().join('\n'));
        // The engine goes on working after the refusal.
        EXPECT_TRUE(engine->insertSong(makeSong(QStringLiteral("/music/after.mp3")))) << c.name;
        EXPECT_TRUE(engine->commit()) << c.name;
        // song1 from the set-up and after.mp3 make two songs; the one relation is that of song1,
        // so the refused attempt left no row.
        EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs")), 2) << c.name;
        EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Relations")), 1) << c.name;
    }
}

TEST(DatabaseController, AFolderWithSongsCannotBeDeletedBeforeItsRelations)
{
    LibraryDatabaseRig rig;
    rig.store(rig.addFolder(QStringLiteral("/Crates/A")), makeSongs(2));
    // No engine is open, so these statements take effect one by one. Relations refers to both
    // other tables, hence its rows have to go before the folder or the songs can.
    QSqlQuery query(QSqlDatabase::database());
    EXPECT_FALSE(query.exec(QStringLiteral("delete from Folders where idFolder = 1")));
    EXPECT_FALSE(query.exec(QStringLiteral("delete from Songs where path = '/music/song1.mp3'")));
    EXPECT_TRUE(query.exec(QStringLiteral("delete from Relations where idFolder = 1")));
    EXPECT_TRUE(query.exec(QStringLiteral("delete from Folders where idFolder = 1")));
    EXPECT_TRUE(query.exec(QStringLiteral("delete from Songs")));
}

TEST(DatabaseController, AnEngineReleasedWithoutCommitLeavesTheDatabaseAsItWas)
{
    LibraryDatabaseRig rig;
    const FolderPtr crate = rig.addFolder(QStringLiteral("/Crates/A"));
    rig.store(crate, makeSongs(2));
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        // The new songs have paths of their own, so the folder grows from 2 to 5. The reordering
        // also changes rows that were there before, which the rollback has to restore as well.
        const SongsVector more = makeSongs(3, QStringLiteral("more"));
        engine->insertSongs(more);
        engine->insertRelations(crate, more);
        engine->reorderSongs(int(crate->id()), 1, 2);
        SongsVector inside;
        ASSERT_TRUE(engine->songs(crate, inside));
        EXPECT_EQ(inside.size(), 5) << "the engine sees its own work";
    }
    // The titles come back in their old order, so the move is undone along with the added songs.
    EXPECT_EQ(rig.titlesIn(crate), QStringList({"song1", "song2"}));
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs")), 2);

    // Nothing of it reached the file either.
    rig.controller.reset();
    // Counting over a connection opened anew shows what the file holds, not what the first
    // connection had in view.
    DatabaseController reopened;
    ASSERT_TRUE(reopened.setDatabasePath(rig.folder->path()));
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs")), 2);
}

TEST(DatabaseController, AFailedCommitIsRolledBackAndTheNextTransactionWorks)
{
    LibraryDatabaseRig rig;
    rig.addFolder(QStringLiteral("/Crates/A"));
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        // Foreign keys checked only at commit: the commit itself fails.
        sqlColumn(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
        const SongPtr lost = makeSong(QStringLiteral("/music/lost.mp3"));
        EXPECT_TRUE(engine->insertSong(lost));
        EXPECT_TRUE(engine->insertRelation(42, lost, 1)) << "deferred until the commit";
        TypedLogCapture log;
        EXPECT_FALSE(engine->commit());
        EXPECT_EQ(log.critical(), QStringList {"Browser database. Can't commit changes to database."});
    }
    TypedLogCapture log;
    {
        const QSharedPointer<DatabaseEngine> engine = rig.controller->transaction();
        EXPECT_EQ(engine->getSongId(QStringLiteral("/music/lost.mp3")), -1) << "the failed work is gone";
        EXPECT_TRUE(engine->insertSong(makeSong(QStringLiteral("/music/next.mp3"))));
        EXPECT_TRUE(engine->commit());
    }
    EXPECT_TRUE(log.problems().isEmpty()) << qPrintable(log.problems().join('\n'));
    // The one song is next.mp3. lost.mp3 broke no rule itself, but it shared the transaction with
    // the relation to folder 42, which doesn't exist, and went with it.
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs")), 1);
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Relations")), 0);
}

} // namespace DatabaseControllerTest_cpp

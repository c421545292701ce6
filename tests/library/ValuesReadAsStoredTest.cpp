// Songs read from the library's rows carry every stored cell as Qt's SQLite driver and
// QVariant give it, whatever SQLite stored there: text of any script or length, empty text,
// NULL, text that is no valid UTF-8, blobs, and (in a file whose Songs table declares no
// column types, so numbers stay numbers) integers and reals. Each read of songs (a whole
// folder, a page, a page from an offset, blocks after a position, one song by its path) is
// compared with the rows read through QSqlQuery, cell by cell, null and empty apart, and so are
// blocks of rows copied out of the database to be made songs on another thread. A read
// that fails after its first rows fails as a whole, with one critical line, rather than
// passing for a shorter folder.
#include "library/providers/DBDataProvider.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

#include <QSqlDriver>
#include <QSqlRecord>
#include <QStringList>

#include <sqlite3.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ValuesReadAsStoredTest_cpp {

using namespace librarytest;

/** Stored metadata cells, as SQL expressions; each field of some row gets each of them. */
const char* const kCells[] = {
    "'Plain title'",
    "''",
    "NULL",
    "'Ünïcödé – 日本語 ♫ 🎵'",
    "'line' || char(13, 10) || 'break' || char(10) || 'end'",
    "replace(hex(zeroblob(40000)), '00', 'ab')",
    "'12'",
    "' '",
    "42",
    "-9223372036854775808",
    "0.1 + 0.2",
    "1e20",
    "1.0 / 3",
    "100.0",
    "-2.5e-7",
    "X'00FF41'",
    "X''",
    "CAST(X'41804220C0AF' AS TEXT)",
    "'Short'",
    "'1A'",
};
constexpr int kCellCount = int(sizeof(kCells) / sizeof(kCells[0]));

/** Stored timestamps, as SQL expressions. */
const char* const kTimes[] = {
    "'2026-01-02 03:04:05'", "'2026-01-02 03:04:05'", "datetime('now')", "NULL",  "''",
    "'not a time'",          "'2026-06-30T23:59:59'", "0.1 + 0.2",       "12345", "X'3230'",
};
constexpr int kTimeCount = int(sizeof(kTimes) / sizeof(kTimes[0]));

/** The tails of the stored paths, as SQL expressions. */
const char* const kPathTails[] = {"'a.mp3'", "'Ünïcödé ♫.mp3'", "replace(hex(zeroblob(300)), '00', 'x') || '.mp3'"};

const QLatin1String kProviders[] = {DB_DATA_PROVIDER_TYPE, CRATES_DATA_PROVIDER_TYPE, PLAYLISTS_DATA_PROVIDER_TYPE,
                                    ITUNES_DATA_PROVIDER_TYPE};

/** Rows enough for every field to hold every cell, and to hold each again further on. */
constexpr int kTableRows = 2 * kCellCount + 3;
/** Then rows whose fields hold short texts of one length: one of a few every other row, else one of their own. */
constexpr int kRows = kTableRows + 200;

/** The cell of a field in a row after the table's, as an SQL expression. */
QString shortText(int row, int type)
{
    const int number = row % 2 == 0 ? row / 2 % 3 : 1000 + row * 31 + type;
    return QStringLiteral("'k%1'").arg(number, 5, 10, QLatin1Char('0'));
}

/** How the library file's Songs table was declared. */
enum class Columns
{
    /** As the program lays it down: metadata texts are VARCHAR. */
    AsMade,
    /** Without types, as another program may have made the file: every value stays as stored. */
    Untyped,
};

/** A stored row as read through QSqlQuery and QVariant. */
struct Stored
{
    SongPtr song;
    qint64 position = 0;
};

/** The time a song shows for a stored timestamp: UTC text, shown in local time. */
QDateTime shownTime(const QVariant& stored)
{
    QDateTime time = stored.toDateTime();
    if (time.isValid()) {
        time.setTimeSpec(Qt::UTC);
        time = time.toLocalTime();
    }
    return time;
}

std::string shortened(const QString& text)
{
    const QString shown = text.isNull() ? QStringLiteral("<null>") : text;
    return (shown.size() > 40 ? shown.left(40) + QStringLiteral("...") : shown).toStdString();
}

/** What differs between a song read by the engine and the same row read by QSqlQuery; empty when nothing. */
std::string differences(const Song& read, const Song& stored)
{
    std::string out;
    const auto text = [&](const char* what, const QString& got, const QString& wanted) {
        if (got != wanted || got.isNull() != wanted.isNull())
            out += std::string(what) + ": read \"" + shortened(got) + "\", stored \"" + shortened(wanted) + "\"; ";
    };
    text("provider", read.provider(), stored.provider());
    text("full path", read.fullPath(), stored.fullPath());
    text("path", read.path(), stored.path());
    for (int type = 0; type < Song::MetainfoCount; ++type)
        text(Song::nameOf(type), read.get(type), stored.get(type));
    if (read.id() != stored.id())
        out += "id: read " + std::to_string(read.id()) + ", stored " + std::to_string(stored.id()) + "; ";
    if (read.timestamp() != stored.timestamp() || read.timestamp().isValid() != stored.timestamp().isValid())
        out += "timestamp: read " + read.timestamp().toString(Qt::ISODateWithMs).toStdString() + ", stored "
            + stored.timestamp().toString(Qt::ISODateWithMs).toStdString() + "; ";
    return out;
}

/** The SQLite connection of the library (opened on this thread). */
sqlite3* libraryConnection()
{
    const QVariant handle = QSqlDatabase::database(QSqlDatabase::defaultConnection, false).driver()->handle();
    EXPECT_EQ(qstrcmp(handle.typeName(), "sqlite3*"), 0);
    return *static_cast<sqlite3* const*>(handle.constData());
}

/** While in scope, counts SQLite's progress calls on the library's connection; past the limit they interrupt. */
class Interruption
{
public:
    Interruption()
        : m_connection(libraryConnection())
    {
        sqlite3_progress_handler(m_connection, 1, &Interruption::progress, this);
    }
    ~Interruption() { sqlite3_progress_handler(m_connection, 0, nullptr, nullptr); }
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    int calls = 0;
    int limit = std::numeric_limits<int>::max();

private:
    static int progress(void* data)
    {
        auto* interruption = static_cast<Interruption*>(data);
        return ++interruption->calls > interruption->limit ? 1 : 0;
    }

    sqlite3* m_connection;
};

class ValuesReadAsStored : public ::testing::TestWithParam<Columns>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Columns::Untyped) {
            ASSERT_NO_FATAL_FAILURE(makeUntypedFile());
        }
        ASSERT_TRUE(controller->setDatabasePath(folder->path()));
        sqlColumn(QStringLiteral("insert into Folders (path, idParent) values ('/Database/', 0)"));
        root.reset(new Folder(QStringLiteral("/Database/")));
        root->setId(sqlNumber(QStringLiteral("select idFolder from Folders where path = '/Database/'")));
        for (int row = 0; row < kRows; ++row) {
            QStringList cells;
            for (int type = 0; type < Song::MetainfoCount; ++type)
                cells.append(row < kTableRows ? QString(QLatin1String(kCells[(row + type) % kCellCount]))
                                              : shortText(row, type));
            sqlColumn(QStringLiteral("insert into Songs (path, timestamp, %1) values ('/music/%2 ' || %3, %4, %5)")
                          .arg(DatabaseEngine::metadataFields().join(QStringLiteral(", ")))
                          .arg(row)
                          .arg(QLatin1String(kPathTails[row % 3]), QLatin1String(kTimes[row % kTimeCount]),
                               cells.join(QStringLiteral(", "))));
            // Every fifth position is a real, as a file edited by hand may hold.
            const QString position = row % 5 == 4 ? QStringLiteral("%1.5").arg(row * 10) : QString::number(row * 10);
            sqlColumn(QStringLiteral("insert into Relations (idFolder, idSong, position, provider) select %1, idSong, "
                                     "%2, '%3' from Songs where path like '/music/%4 %'")
                          .arg(root->id())
                          .arg(position, kProviders[row % 4])
                          .arg(row));
        }
        stored = readStored();
        ASSERT_EQ(stored.size(), kRows);
        // The storage classes the rows hold: VARCHAR columns turn numbers into text.
        const QStringList classes = GetParam() == Columns::Untyped
            ? QStringList {QStringLiteral("blob"), QStringLiteral("integer"), QStringLiteral("null"),
                           QStringLiteral("real"), QStringLiteral("text")}
            : QStringList {QStringLiteral("blob"), QStringLiteral("null"), QStringLiteral("text")};
        ASSERT_EQ(sqlTexts(QStringLiteral("select distinct typeof(title) from Songs order by 1")), classes);
        ASSERT_EQ(sqlTexts(QStringLiteral("select distinct typeof(position) from Relations order by 1")),
                  (QStringList {QStringLiteral("integer"), QStringLiteral("real")}));
    }

    /** A library file made before the program opened it, its Songs table declaring no types. */
    void makeUntypedFile()
    {
        QString statement = QStringLiteral("CREATE TABLE Songs (idSong INTEGER PRIMARY KEY, path UNIQUE, timestamp");
        for (const QString& field : DatabaseEngine::metadataFields())
            statement += QStringLiteral(", ") + field;
        statement += QLatin1Char(')');
        sqlite3* file = nullptr;
        const QByteArray path = QFile::encodeName(QDir(folder->path()).filePath(QStringLiteral("Pellor.db")));
        ASSERT_EQ(sqlite3_open(path.constData(), &file), SQLITE_OK);
        const int made = sqlite3_exec(file, statement.toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_close(file);
        ASSERT_EQ(made, SQLITE_OK);
    }

    /** The folder's rows in order through QSqlQuery, each cell through QVariant. */
    QVector<Stored> readStored()
    {
        QVector<Stored> rows;
        QSqlQuery query(QSqlDatabase::database(QSqlDatabase::defaultConnection, false));
        EXPECT_TRUE(query.exec(QStringLiteral("select Songs.*, Relations.provider, Relations.position from Relations "
                                              "join Songs on Relations.idSong = Songs.idSong where "
                                              "Relations.idFolder = %1 order by Relations.position")
                                   .arg(root->id())))
            << query.lastError().text().toStdString();
        while (query.next()) {
            const QSqlRecord row = query.record();
            Stored one;
            one.song.reset(new Song(row.value(QStringLiteral("provider")).toString(),
                                    row.value(QStringLiteral("path")).toString()));
            one.song->setId(row.value(QStringLiteral("idSong")).toLongLong());
            one.song->setTimestamp(shownTime(row.value(QStringLiteral("timestamp"))));
            for (int type = 0; type < Song::MetainfoCount; ++type)
                one.song->set(type, row.value(Song::stringNameOf(type)).toString());
            one.position = row.value(QStringLiteral("position")).toLongLong();
            rows.append(one);
        }
        return rows;
    }

    /** Each song read against the stored row from first on, in order. */
    void expectStored(const SongsVector& read, int first, const char* how)
    {
        ASSERT_LE(first + read.size(), stored.size()) << how;
        for (int at = 0; at < read.size(); ++at) {
            ASSERT_TRUE(read[at]) << how;
            EXPECT_EQ(differences(*read[at], *stored[first + at].song), "") << how << ", row " << first + at;
        }
    }

    std::unique_ptr<QTemporaryDir> folder = makeLibraryFolder();
    std::unique_ptr<DatabaseController> controller = std::make_unique<DatabaseController>();
    FolderPtr root;
    QVector<Stored> stored;
};

TEST_P(ValuesReadAsStored, AWholeFolderAPageAndAPageFromAnOffset)
{
    const QSharedPointer<DatabaseEngine> engine = controller->transaction();
    SongsVector all;
    ASSERT_TRUE(engine->songs(root, all));
    ASSERT_EQ(all.size(), kRows);
    expectStored(all, 0, "whole folder");

    SongsVector page;
    ASSERT_TRUE(engine->songs(root, all[6], 9, page));
    ASSERT_EQ(page.size(), 9);
    expectStored(page, 7, "page after a song");

    // The same statement again, its rows stepped from the start once more.
    SongsVector again;
    ASSERT_TRUE(engine->songs(root, SongPtr(), 5, again));
    ASSERT_EQ(again.size(), 5);
    expectStored(again, 0, "first page");

    SongsVector fromOffset;
    ASSERT_TRUE(engine->songsAt(root, 11, kRows, fromOffset));
    ASSERT_EQ(fromOffset.size(), kRows - 11);
    expectStored(fromOffset, 11, "page from an offset");
}

TEST_P(ValuesReadAsStored, BlocksAfterAPositionTellTheLastPositionAsStored)
{
    const QSharedPointer<DatabaseEngine> engine = controller->transaction();
    qint64 position = std::numeric_limits<qint64>::min();
    int read = 0;
    for (;;) {
        SongsVector block;
        ASSERT_TRUE(engine->songsAfter(root, position, 4, block, position));
        if (block.isEmpty())
            break;
        expectStored(block, read, "block");
        read += block.size();
        ASSERT_LE(read, kRows);
        EXPECT_EQ(position, stored[read - 1].position) << "after row " << read - 1;
    }
    EXPECT_EQ(read, kRows);
}

TEST_P(ValuesReadAsStored, BlocksStoredAndMadeSongsOnAnotherThreadReadAsStored)
{
    DBDataProvider library(*controller);
    library.cd(root);
    const auto texts = QSharedPointer<SharedTexts>::create();
    library.shareTexts(texts);
    std::vector<std::shared_ptr<DatabaseEngine::StoredSongs>> blocks;
    SongsVector madeHere;
    ASSERT_TRUE(
        library.songsInBlocks(madeHere, SongPtr(), kRows, 3, [&](std::shared_ptr<DatabaseEngine::StoredSongs> rows) {
            blocks.push_back(std::move(rows));
        }));
    EXPECT_TRUE(madeHere.isEmpty()) << "the blocks' songs are made by whoever takes them";
    // Made where the database was never read, as the file list makes them.
    SongsVector read;
    std::thread maker([&] {
        for (const auto& block : blocks)
            block->songs(texts.get(), read);
    });
    maker.join();
    ASSERT_EQ(read.size(), kRows);
    expectStored(read, 0, "blocks made elsewhere");
}

TEST_P(ValuesReadAsStored, OneSongByItsPath)
{
    const QSharedPointer<DatabaseEngine> engine = controller->transaction();
    for (int row = 0; row < stored.size(); ++row) {
        const Song& wanted = *stored[row].song;
        const SongPtr read = engine->song(wanted.provider(), wanted.path());
        ASSERT_TRUE(read) << "row " << row;
        EXPECT_EQ(differences(*read, wanted), "") << "row " << row;
    }
}

TEST_P(ValuesReadAsStored, AReadThatFailsAfterItsFirstRowsFailsAndSaysSo)
{
    const std::pair<const char*, std::function<bool(DatabaseEngine&, SongsVector&)>> reads[] = {
        {"whole folder", [&](DatabaseEngine& engine, SongsVector& out) { return engine.songs(root, out); }},
        {"from an offset",
         [&](DatabaseEngine& engine, SongsVector& out) { return engine.songsAt(root, 0, kRows, out); }},
        {"after a position",
         [&](DatabaseEngine& engine, SongsVector& out) {
             qint64 last = 0;
             return engine.songsAfter(root, std::numeric_limits<qint64>::min(), kRows, out, last);
         }},
    };
    Interruption interruption;
    const QSharedPointer<DatabaseEngine> engine = controller->transaction();
    for (const auto& read : reads) {
        // Counted whole once, then interrupted halfway through its rows.
        interruption.calls = 0;
        interruption.limit = std::numeric_limits<int>::max();
        SongsVector whole;
        ASSERT_TRUE(read.second(*engine, whole)) << read.first;
        ASSERT_EQ(whole.size(), kRows) << read.first;
        const int wholeCalls = interruption.calls;
        interruption.calls = 0;
        interruption.limit = wholeCalls / 2;
        TypedLogCapture log;
        SongsVector part;
        EXPECT_FALSE(read.second(*engine, part)) << read.first;
        EXPECT_GT(part.size(), 0) << read.first << ": interrupted before its first row";
        EXPECT_LT(part.size(), kRows) << read.first;
        EXPECT_EQ(log.critical().size(), 1) << read.first;
        EXPECT_TRUE(log.critical().join(QLatin1Char(' ')).contains(QLatin1String("interrupted"))) << read.first;
    }
}

INSTANTIATE_TEST_SUITE_P(Schemas, ValuesReadAsStored, ::testing::Values(Columns::AsMade, Columns::Untyped),
                         [](const ::testing::TestParamInfo<Columns>& info) {
                             return info.param == Columns::AsMade ? "AsMade" : "Untyped";
                         });

} // namespace ValuesReadAsStoredTest_cpp

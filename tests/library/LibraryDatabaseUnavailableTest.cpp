// A library file that cannot be used (damaged, made by something else, in a place that takes
// no writes, below a plain file) is refused as a whole: the controller says it is not
// available, and no later transaction reaches the file.
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace LibraryDatabaseUnavailableTest_cpp {

using namespace librarytest;

QByteArray readAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/** Runs statements on a file through a connection of its own, closed again before returning. */
QStringList runOnFile(const QString& file, const QStringList& statements)
{
    QStringList lastRow;
    const QString name = QStringLiteral("unavailable-test");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open()) << qPrintable(file);
        for (const QString& statement : statements) {
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(statement)) << qPrintable(statement) << ": " << qPrintable(query.lastError().text());
            while (query.next())
                lastRow << query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return lastRow;
}

/** A library made by the program in a folder that is then made read-only; rollback
    journaled as files of older versions are, or with the log the program keeps now. */
QString lockedLibrary(const QString& scratch, bool rollbackJournal)
{
    const QString folder = scratch + QStringLiteral("/Locked");
    QDir().mkpath(folder);
    {
        DatabaseController made;
        EXPECT_TRUE(made.setDatabasePath(folder));
    }
    if (rollbackJournal)
        runOnFile(folder + QStringLiteral("/Pellor.db"), {QStringLiteral("PRAGMA journal_mode=DELETE")});
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    return folder;
}

struct UnusableCase
{
    const char* name;
    /** Makes the folder given to the controller below scratch. */
    QString (*prepare)(const QString& scratch);
    /** A text the critical line names, or null when nothing is to be logged. */
    const char* logged;
    bool needsNonRoot;
};

const UnusableCase kCases[] = {
    {"garbage bytes",
     [](const QString& scratch) {
         QFile out(scratch + QStringLiteral("/Pellor.db"));
         EXPECT_TRUE(out.open(QIODevice::WriteOnly));
         out.write(QByteArray("not a database\n").repeated(100));
         return scratch;
     },
     "file is not a database", false},
    {"a file made by something else",
     [](const QString& scratch) {
         // A songs table without a path: the library's own index on it cannot be made.
         runOnFile(scratch + QStringLiteral("/Pellor.db"),
                   {QStringLiteral("CREATE TABLE Songs (idSong INTEGER PRIMARY KEY, name VARCHAR)")});
         return scratch;
     },
     "no such column: path", false},
    {"a folder below a plain file",
     [](const QString& scratch) {
         QFile plain(scratch + QStringLiteral("/plain"));
         EXPECT_TRUE(plain.open(QIODevice::WriteOnly));
         return plain.fileName() + QStringLiteral("/Library");
     },
     nullptr, false},
    {"a library in a folder that takes no writes", [](const QString& scratch) { return lockedLibrary(scratch, false); },
     "readonly database", true},
    {"an older library in a folder that takes no writes",
     [](const QString& scratch) { return lockedLibrary(scratch, true); }, "readonly database", true},
    {"a library file that takes no writes",
     [](const QString& scratch) {
         const QString folder = scratch + QStringLiteral("/Library");
         QDir().mkpath(folder);
         {
             DatabaseController made;
             EXPECT_TRUE(made.setDatabasePath(folder));
         }
         QFile::setPermissions(folder + QStringLiteral("/Pellor.db"), QFile::ReadOwner);
         return folder;
     },
     "Can't write database", true},
};

TEST(LibraryDatabaseUnavailable, AnUnusableFileIsRefusedAndNoLaterTransactionReachesIt)
{
    for (const UnusableCase& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && geteuid() == 0)
            continue; // every file is writable for the superuser
        const auto scratch = makeLibraryFolder();
        const QString folder = c.prepare(scratch->path());
        const QString file = QDir(folder).filePath(QStringLiteral("Pellor.db"));
        const bool sqlite = readAll(file).startsWith("SQLite format 3");
        TypedLogCapture log;
        QByteArray afterOpening;
        {
            DatabaseController controller;
            EXPECT_FALSE(controller.setDatabasePath(folder));
            EXPECT_FALSE(controller.isAvailable());
            EXPECT_EQ(controller.filePath(), file);
            const QStringList critical = log.critical();
            if (c.logged) {
                ASSERT_EQ(critical.size(), 1) << qPrintable(critical.join('\n'));
                EXPECT_TRUE(critical.first().contains(QLatin1String(c.logged))) << qPrintable(critical.first());
            } else {
                EXPECT_TRUE(critical.isEmpty()) << qPrintable(critical.join('\n'));
            }
            afterOpening = readAll(file);

            const QSharedPointer<DatabaseEngine> engine = controller.transaction();
            EXPECT_FALSE(engine->insertFolder(QStringLiteral("/Crates/Written"), 0));
            EXPECT_FALSE(engine->commit());
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        if (sqlite) {
            const QStringList found =
                runOnFile(file, {QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'Folders'")});
            if (found == QStringList {QStringLiteral("1")}) {
                EXPECT_EQ(runOnFile(file, {QStringLiteral("SELECT count(*) FROM Folders")}), QStringList {"0"});
            }
        } else {
            EXPECT_EQ(readAll(file), afterOpening);
        }
    }
}

TEST(LibraryDatabaseUnavailable, AWorkingLibraryIsAvailable)
{
    const auto folder = makeLibraryFolder();
    DatabaseController controller;
    EXPECT_FALSE(controller.isAvailable());
    ASSERT_TRUE(controller.setDatabasePath(folder->path()));
    EXPECT_TRUE(controller.isAvailable());
    EXPECT_EQ(controller.filePath(), QDir(folder->path()).filePath(QStringLiteral("Pellor.db")));
    // The check that the file takes writes leaves nothing behind.
    EXPECT_EQ(sqlNumber(QStringLiteral("SELECT count(*) FROM Folders")), 0);
}

} // namespace LibraryDatabaseUnavailableTest_cpp

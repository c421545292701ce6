// libFuzzer harness: the library database file "Pellor.db", as the browser opens and uses it.
#include "tests/fuzz/FuzzHarness.h"

#include "tests/fuzz/targets/LibraryDatabaseTarget.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

/** A library made by the controller in folder, small pages so that it fits a fuzz input:
    `songs` songs in the first folder and, when nested, a second folder holding the first
    song again. */
QByteArray makeLibrary(const QString& folder, int songs, bool nested)
{
    fuzztargets::removeLibraryDatabase(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("Pellor.db"));
    {
        // The page size holds only while the file is empty: set it before the first table.
        QSqlDatabase seed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        seed.setDatabaseName(file);
        if (seed.open()) {
            QSqlQuery query(seed);
            query.exec(QStringLiteral("PRAGMA page_size=512"));
            query.exec(DatabaseController::createFoldersCommand());
        }
        seed.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    {
        DatabaseController controller;
        if (!controller.setDatabasePath(folder))
            return QByteArray();
        const QSharedPointer<DatabaseEngine> engine = controller.transaction();
        {
            QSqlQuery query(QSqlDatabase::database());
            query.exec(QStringLiteral("insert into Folders (path, idParent) values ('/Crates/One', 0)"));
            if (nested)
                query.exec(QStringLiteral("insert into Folders (path, idParent) values ('/Crates/One/Two', 1)"));
        }
        const FolderPtr first(new Folder(QStringLiteral("/Crates/One")));
        first->setId(1);
        SongsVector list;
        for (int i = 0; i < songs; ++i) {
            const SongPtr song(
                new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/%1 - track.mp3").arg(i + 1)));
            song->setTitle(QStringLiteral("Title %1").arg(i + 1));
            song->setArtist(QStringLiteral("Artist"));
            song->setLength(QStringLiteral("3:%1").arg(10 + i));
            list.append(song);
        }
        engine->insertSongs(list);
        engine->insertRelations(first, list);
        if (nested && !list.isEmpty()) {
            const FolderPtr second(new Folder(QStringLiteral("/Crates/One/Two")));
            second->setId(2);
            engine->insertRelations(second, {list.first()});
            engine->reorderSongs(1, 1, engine->getLastPosition(first)); // the first song to the end
        }
        engine->commit();
    }
    QFile bytes(file);
    return bytes.open(QIODevice::ReadOnly) ? bytes.readAll() : QByteArray();
}

void seeds(const QString& folder)
{
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/zorvane-fuzz-seeds-XXXXXX"));
    fuzzharness::writeSeed(folder, QStringLiteral("empty-library.db"), makeLibrary(work.path(), 0, false));
    fuzzharness::writeSeed(folder, QStringLiteral("three-songs.db"), makeLibrary(work.path(), 3, false));
    fuzzharness::writeSeed(folder, QStringLiteral("nested-twelve-songs.db"), makeLibrary(work.path(), 12, true));
    fuzzharness::writeSeed(folder, QStringLiteral("empty-file"), QByteArray());
    fuzzharness::writeSeed(folder, QStringLiteral("not-a-database"), QByteArray("SQLite format 2\0garbage", 24));
}

void run(const QByteArray& bytes)
{
    if (!fuzztargets::runLibraryDatabase(bytes, fuzzharness::scratch()).consistent)
        std::abort(); // see LibraryDatabaseOutcome::consistent
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)

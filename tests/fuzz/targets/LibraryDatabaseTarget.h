#pragma once
// Fuzz target: a library database file as the browser opens one: the controller opens
// "Pellor.db" and lays down its schema; when it accepts the file, one engine lists two
// pages of a folder, stores a new song in it and commits, and a second engine reads them.
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/providers/IDataProvider.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QDir>
#include <QFile>

namespace fuzztargets {

/** What opening and using a library database file ended with. */
struct LibraryDatabaseOutcome
{
    bool opened = false;
    bool committed = false;
    /** Pages hold at most what was asked for. (A damaged file may still answer wrongly:
        SQLite reads an index out of step with its table as it finds it.) */
    bool consistent = true;
};

/** The folder id the target lists and adds to (the first folder a library makes). */
constexpr int kLibraryDatabaseFolderId = 1;

/** Removes folder's "Pellor.db" with the log and shared-memory files SQLite keeps beside it. */
inline void removeLibraryDatabase(const QString& folder)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(QDir(folder).filePath(QStringLiteral("Pellor.db") + QLatin1String(suffix)));
}

/** Writes bytes as folder's "Pellor.db" (nothing beside it) and uses it as above. */
inline LibraryDatabaseOutcome runLibraryDatabase(const QByteArray& bytes, const QString& folder)
{
    LibraryDatabaseOutcome outcome;
    removeLibraryDatabase(folder);
    if (!writeFile(QDir(folder).filePath(QStringLiteral("Pellor.db")), bytes))
        return outcome;

    DatabaseController controller;
    outcome.opened = controller.setDatabasePath(folder);
    if (!outcome.opened)
        return outcome;

    const FolderPtr crate(new Folder(QStringLiteral("/Crates/Fuzz")));
    crate->setId(kLibraryDatabaseFolderId);
    const SongPtr added(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/fuzz/added.mp3")));
    added->setTitle(QStringLiteral("added"));
    bool inserted = false;
    {
        const QSharedPointer<DatabaseEngine> engine = controller.transaction();
        SongsVector page;
        if (engine->songs(crate, SongPtr(), 50, page) && !page.isEmpty()) {
            outcome.consistent = outcome.consistent && page.size() <= 50;
            const int first = page.size();
            engine->songs(crate, page.last(), 50, page);
            outcome.consistent = outcome.consistent && page.size() - first <= 50;
        }
        engine->songsCount(crate);
        SongsVector known {SongPtr(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/fuzz/known.mp3")))};
        engine->readMetainfo(known);
        inserted = engine->insertSong(added);
        engine->insertRelations(crate, {added});
        outcome.committed = engine->commit();
    }
    if (inserted && outcome.committed) {
        // The next engine reads what was committed.
        const QSharedPointer<DatabaseEngine> engine = controller.transaction();
        engine->song(added->provider(), added->path());
        SongsVector page;
        engine->songs(crate, SongPtr(), 50, page);
    }
    return outcome;
}

} // namespace fuzztargets

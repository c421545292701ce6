#pragma once
// A real library database in a fresh folder, and the plain SQL the tests read it with
// (folders are made here directly: the library's folder operations are not under test).
#include "library/database/DatabaseController.h"
#include "library/database/DatabaseEngine.h"
#include "library/providers/IDataProvider.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

namespace librarytest {

/** A new empty folder under ZORVANE_TEST_TMP (the system's temporary folder when unset). */
inline std::unique_ptr<QTemporaryDir> makeLibraryFolder()
{
    QString base = QString::fromLocal8Bit(qgetenv("ZORVANE_TEST_TMP"));
    if (base.isEmpty())
        base = QDir::tempPath();
    QDir().mkpath(base);
    auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/library-db-XXXXXX"));
    EXPECT_TRUE(folder->isValid());
    return folder;
}

/** A song of the file-system root with a title. */
inline SongPtr makeSong(const QString& path, const QString& title = QString())
{
    SongPtr song(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path));
    song->setTitle(title);
    return song;
}

/** Songs "/music/<prefix><n>.mp3" titled "<prefix><n>", n from 1 to count. */
inline SongsVector makeSongs(int count, const QString& prefix = QStringLiteral("song"))
{
    SongsVector songs;
    for (int n = 1; n <= count; ++n)
        songs.append(makeSong(QStringLiteral("/music/%1%2.mp3").arg(prefix).arg(n), prefix + QString::number(n)));
    return songs;
}

/** The titles of songs, in order. */
inline QStringList titlesOf(const SongsVector& songs)
{
    QStringList titles;
    for (const SongPtr& song : songs)
        titles.append(song->title());
    return titles;
}

/** The controller of the library rig alive now (the owner: a test may close or replace it), if any. */
inline std::unique_ptr<DatabaseController>*& openRigController()
{
    static std::unique_ptr<DatabaseController>* open = nullptr;
    return open;
}

/** Runs one statement on the controller's connection (the calling thread must be the one
    that opened it) and returns one column of every row (the first when column is null); a
    failure fails the test. The library's jobs may use the connection meanwhile, so the
    statement runs in a transaction of the open rig's controller, as theirs do: SQLite's
    driver is not safe for two threads at once. */
inline QVariantList sqlColumn(const QString& statement, const char* column = nullptr)
{
    QVariantList values;
    QSharedPointer<DatabaseEngine> engine;
    if (std::unique_ptr<DatabaseController>* controller = openRigController(); controller && *controller)
        engine = (*controller)->transaction();
    {
        QSqlQuery query(QSqlDatabase::database(QSqlDatabase::defaultConnection, false));
        EXPECT_TRUE(query.exec(statement)) << qPrintable(statement) << ": " << qPrintable(query.lastError().text());
        while (query.next())
            values.append(column ? query.value(QLatin1String(column)) : query.value(0));
    }
    if (engine)
        engine->commit();
    return values;
}

/** The values of sqlColumn as texts. */
inline QStringList sqlTexts(const QString& statement, const char* column = nullptr)
{
    QStringList texts;
    for (const QVariant& value : sqlColumn(statement, column))
        texts.append(value.toString());
    return texts;
}

/** The first column of the first row as a number (-1 without a row). */
inline qint64 sqlNumber(const QString& statement)
{
    const QVariantList values = sqlColumn(statement);
    return values.isEmpty() ? -1 : values.first().toLongLong();
}

/** The library of a test: the controller opened on a fresh folder. */
class LibraryDatabaseRig
{
public:
    LibraryDatabaseRig()
        : folder(makeLibraryFolder())
    {
        EXPECT_TRUE(controller->setDatabasePath(folder->path()));
        openRigController() = &controller;
    }
    ~LibraryDatabaseRig()
    {
        if (openRigController() == &controller)
            openRigController() = m_openBefore;
    }
    LibraryDatabaseRig(const LibraryDatabaseRig&) = delete;
    LibraryDatabaseRig& operator=(const LibraryDatabaseRig&) = delete;

    QString filePath() const { return QDir(folder->path()).filePath(QStringLiteral("Pellor.db")); }

    /** Adds a folder row of path (below parent, when given) and returns it with its ids. */
    FolderPtr addFolder(const QString& path, const FolderPtr& parent = FolderPtr())
    {
        const qint64 idParent = parent ? parent->id() : 0;
        sqlColumn(QStringLiteral("insert into Folders (path, idParent) values ('%1', %2)").arg(path).arg(idParent));
        FolderPtr made(new Folder(path));
        made->setId(sqlNumber(QStringLiteral("select idFolder from Folders where path = '%1'").arg(path)));
        made->setParentId(idParent);
        return made;
    }

    /** The titles of the songs placed in folder, ordered by title (read with plain SQL). */
    QStringList titlesPlacedIn(const FolderPtr& of)
    {
        return sqlTexts(QStringLiteral("select Songs.title from Relations join Songs on Relations.idSong = "
                                       "Songs.idSong where Relations.idFolder = %1 order by Songs.title")
                            .arg(of->id()));
    }

    /** Stores songs and places them in folder, committed. */
    void store(const FolderPtr& into, const SongsVector& songs)
    {
        const QSharedPointer<DatabaseEngine> engine = controller->transaction();
        engine->insertSongs(songs);
        engine->insertRelations(into, songs);
        EXPECT_TRUE(engine->commit());
    }

    /** The stored ids of songs' paths (the songs themselves keep id -1 until read back). */
    void readIds(const SongsVector& songs)
    {
        const QSharedPointer<DatabaseEngine> engine = controller->transaction();
        for (const SongPtr& song : songs)
            song->setId(engine->getSongId(song->path()));
    }

    /** The titles of folder's songs in the stored order. */
    QStringList titlesIn(const FolderPtr& of)
    {
        const QSharedPointer<DatabaseEngine> engine = controller->transaction();
        SongsVector all;
        EXPECT_TRUE(engine->songs(of, all));
        return titlesOf(all);
    }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<DatabaseController> controller = std::make_unique<DatabaseController>();

private:
    std::unique_ptr<DatabaseController>* m_openBefore = openRigController();
};

} // namespace librarytest

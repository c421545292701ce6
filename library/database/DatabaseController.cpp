#include "library/database/DatabaseController.h"
#include "library/LibraryLog.h"
#include "library/database/DatabaseEngine.h"
#include "library/items/Song.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

/** A schema statement and the description its failure message quotes. */
struct SchemaStep
{
    const char* statement;
    const char* description;
};

// Write-ahead logging with normal syncing: as fast as not syncing at all, and a power
// cut may lose the last commit but never leaves a damaged library behind.
const SchemaStep kPragmas[] = {
    {"PRAGMA journal_mode=WAL", "Turn on write-ahead logging"},
    {"PRAGMA synchronous=NORMAL", "Turn on normal synchronous mode"},
    {"PRAGMA case_sensitive_like=OFF", "Turn on case insensitive"},
    {"PRAGMA foreign_keys = ON", "Turn on foreign keys"},
    // Nested transactions keep their undo pages in a temporary file, written page by page on
    // every insert of an add: keep it in memory. A larger page cache keeps a big library's
    // index pages at hand instead of spilling a transaction's pages to the log early.
    {"PRAGMA temp_store=MEMORY", "Keep temporary data in memory"},
    {"PRAGMA cache_size=-8192", "Set the page cache size"},
};

const SchemaStep kIndexes[] = {
    {"CREATE INDEX IF NOT EXISTS SongsPathIndex ON Songs (path)", "Create index for Songs by path"},
    {"CREATE INDEX IF NOT EXISTS SongsIdIndex ON Songs (idSong)", "Create index for Songs by id"},
};

const SchemaStep kRelationIndexes[] = {
    {"CREATE UNIQUE INDEX IF NOT EXISTS RelationsUnique ON Relations (idFolder, idSong)", "Create index for Relations"},
    {"CREATE INDEX IF NOT EXISTS RelationsSong ON Relations (idSong, provider)", "Create index for Relations"},
    // A page of a folder walks this index in position order instead of sorting the folder.
    {"CREATE INDEX IF NOT EXISTS RelationsFolderPosition ON Relations (idFolder, position)",
     "Create index for Relations"},
};

} // namespace

DatabaseController::DatabaseController() = default;

DatabaseController::~DatabaseController()
{
    _removeConnection();
}

void DatabaseController::_removeConnection()
{
    const QString name = m_connection.connectionName();
    if (name.isEmpty())
        return;
    if (m_connection.isOpen())
        m_connection.close();
    // Qt refuses to remove a connection while a handle to it is alive.
    m_connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool DatabaseController::setDatabasePath(const QString& folder)
{
    return createDB(folder);
}

bool DatabaseController::createDB(const QString& folder)
{
    _removeConnection();
    m_available = false;
    m_filePath = QDir(folder).filePath(QStringLiteral("Pellor.db"));
    m_connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    m_connection.setDatabaseName(m_filePath);
    qCDebug(lcLibrary).nospace() << "DatabaseController. Open database: " << m_connection.databaseName();
    if (!m_connection.open())
        return false;
    // A library that cannot be read, laid down or written is not used at all: left open, a
    // file the user may still recover would take whatever part of a change still got through.
    if (!_checkReadable() || !_laySchema() || !_checkWritable()) {
        m_connection.close();
        return false;
    }
    m_available = true;
    return true;
}

bool DatabaseController::_laySchema()
{
    for (const SchemaStep& step : kPragmas)
        if (!execNonQuery(QLatin1String(step.statement), QLatin1String(step.description)))
            return false;
    if (!execNonQuery(createFoldersCommand(), QStringLiteral("Create Folders Table"))
        || !execNonQuery(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS FolderPathIndex ON Folders (path)"),
                         QStringLiteral("Create FolderPathIndex"))
        // A folder's sub-folders in path order, and the count of theirs, straight from one
        // index: without it both scan every folder, the count once per listed row. A file
        // made before it gets it at its next opening.
        || !execNonQuery(QStringLiteral("CREATE INDEX IF NOT EXISTS FolderParentIndex ON Folders (idParent, path)"),
                         QStringLiteral("Create FolderParentIndex"))
        || !execNonQuery(createSongsCommand(), QStringLiteral("Create Songs Table")))
        return false;
    for (const SchemaStep& step : kIndexes)
        if (!execNonQuery(QLatin1String(step.statement), QLatin1String(step.description)))
            return false;
    if (!execNonQuery(createRelationsCommand(), QStringLiteral("Create Relations Table")))
        return false;
    for (const SchemaStep& step : kRelationIndexes)
        if (!execNonQuery(QLatin1String(step.statement), QLatin1String(step.description)))
            return false;
    return true;
}

bool DatabaseController::_checkWritable()
{
    // A schema already in place is laid down without writing a byte, so a library in a
    // place that takes no writes would pass until the first add: make a change and undo it.
    QString error;
    if (m_connection.transaction()) {
        {
            QSqlQuery query(m_connection);
            if (!query.exec(QStringLiteral("INSERT INTO Folders (path, idParent) VALUES (NULL, NULL)")))
                error = query.lastError().databaseText();
        }
        const bool undone = m_connection.rollback();
        if (error.isEmpty() && undone)
            return true;
        if (error.isEmpty())
            error = m_connection.lastError().databaseText();
    } else {
        error = m_connection.lastError().databaseText();
    }
    qCCritical(lcLibrary).nospace() << "DatabaseController. Can't write database " << m_connection.databaseName()
                                    << " error: " << error;
    return false;
}

bool DatabaseController::_checkReadable()
{
    // SQLite reads a file only when first asked to: ask before anything writes to it, so
    // a damaged file is refused untouched rather than half rewritten by the schema steps.
    QString error;
    {
        QSqlQuery query(m_connection);
        if (query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return true;
        error = query.lastError().databaseText();
    }
    qCCritical(lcLibrary).nospace() << "DatabaseController. Can't read database " << m_connection.databaseName()
                                    << " error: " << error;
    m_connection.close();
    return false;
}

bool DatabaseController::execNonQuery(const QString& statement, const QString& description)
{
    QSqlQuery query(m_connection);
    if (query.exec(statement))
        return true;
    qCCritical(lcLibrary).nospace() << description << " error: " << query.lastError().text();
    return false;
}

QString DatabaseController::createFoldersCommand()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS Folders (idFolder INTEGER PRIMARY KEY, path VARCHAR, "
                          "idParent INTEGER)");
}

QString DatabaseController::createSongsCommand()
{
    QString command = QStringLiteral("CREATE TABLE IF NOT EXISTS Songs (idSong INTEGER PRIMARY KEY, path VARCHAR "
                                     "UNIQUE, timestamp DATETIME ");
    for (int type = 0; type < Song::MetainfoCount; ++type)
        command += QStringLiteral(", ") + QLatin1String(Song::nameOf(type)) + QStringLiteral(" VARCHAR");
    return command + QLatin1Char(')');
}

QString DatabaseController::createRelationsCommand()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS Relations (idFolder INTEGER, idSong INTEGER, position INTEGER, "
                          "provider VARCHAR,FOREIGN KEY (idSong) REFERENCES Songs (idSong), FOREIGN KEY (idFolder) "
                          "REFERENCES Folders (idFolder), UNIQUE (idFolder, idSong))");
}

QSharedPointer<DatabaseEngine> DatabaseController::transaction()
{
    QSharedPointer<DatabaseEngine> engine(new DatabaseEngine(m_connection, m_lock));
    engine->setCleanUpState(&m_cleanUp);
    return engine;
}

bool DatabaseController::cleanUpDueSongs()
{
    if (!m_cleanUp.due.load())
        return true;
    waitForUrgentReaders();
    const QSharedPointer<DatabaseEngine> engine = transaction();
    // Taken under the lock: a removal marks it inside its transaction.
    if (!m_cleanUp.due.exchange(false))
        return true;
    if (engine->cleanUpSongs() && engine->commit())
        return true;
    m_cleanUp.due.store(true);
    return false;
}

QSharedPointer<DatabaseEngine> DatabaseController::urgentTransaction()
{
    {
        std::lock_guard<std::mutex> guard(m_urgentMutex);
        m_urgentWaiting.fetch_add(1);
    }
    // Served once the engine holds the lock, also when making it throws.
    struct Served
    {
        DatabaseController& controller;
        ~Served()
        {
            {
                std::lock_guard<std::mutex> guard(controller.m_urgentMutex);
                controller.m_urgentWaiting.fetch_sub(1);
            }
            controller.m_urgentServed.notify_all();
        }
    } served {*this};
    return transaction();
}

void DatabaseController::waitForUrgentReaders()
{
    if (m_urgentWaiting.load() == 0 || m_lock.owner.load() == QThread::currentThreadId())
        return;
    std::unique_lock<std::mutex> guard(m_urgentMutex);
    m_urgentServed.wait(guard, [this] { return m_urgentWaiting.load() == 0; });
}

#pragma once
#include "library/database/DatabaseEngine.h"
#include "library/database/Transaction.h"

#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

class DatabaseEngine;

/**
    Owner of the library's one SQLite connection ("Pellor.db") and of the lock
    that makes its use exclusive. setDatabasePath opens the file and lays down
    the schema once, on the thread that made the controller; after that every
    thread works on the database only through transaction(), whose engine holds
    the lock for its whole life, so a second caller waits until it is released.
    The connection object itself is handed to the engines: a connection looked
    up by name works only on the thread that made it.
*/
class DatabaseController
{
public:
    /** No connection yet. */
    DatabaseController();
    /** Closes the connection and removes it, so that a new controller can open it again. */
    virtual ~DatabaseController();
    DatabaseController(const DatabaseController&) = delete;
    DatabaseController& operator=(const DatabaseController&) = delete;

    /**
        Opens "Pellor.db" in folder, creating the file when it does not exist,
        and lays down the schema. False when the folder is missing, the file is
        no readable database (one critical line naming it; the file is left as
        it was), a schema statement fails or the file cannot be written (one
        critical line); the connection is closed then, so nothing reaches the
        file afterwards and every transaction fails.
    */
    bool setDatabasePath(const QString& folder);
    /** Whether the last setDatabasePath succeeded: the library can be read and written. */
    bool isAvailable() const { return m_available; }
    /** The file setDatabasePath was given, opened or not; empty before. */
    QString filePath() const { return m_filePath; }
    /** The opening and schema steps of setDatabasePath. */
    bool createDB(const QString& folder);
    /** Runs one statement that returns no rows; on failure one critical line quoting description. */
    bool execNonQuery(const QString& statement, const QString& description);

    static QString createFoldersCommand();
    static QString createSongsCommand();
    static QString createRelationsCommand();

    /**
        A new unit of work: the engine takes the lock and begins a transaction;
        this call blocks while another thread holds an engine. Commit on the
        engine and release it; released uncommitted, its work is rolled back.
        An engine asked for by the thread that holds one nests in it (see
        Transaction) and is released first: so several operations that each
        take an engine become one whole that the outer engine commits.
    */
    QSharedPointer<DatabaseEngine> transaction();
    /**
        transaction() for a read the user is waiting on, such as rows a view
        scrolled to: long reads that go in short transactions
        (waitForUrgentReaders between them) let it have the lock before their
        next one. A plain mutex would not: the reader that just released it
        usually takes it again first.
    */
    QSharedPointer<DatabaseEngine> urgentTransaction();
    /**
        Returns once no urgentTransaction() is waiting for the lock; a long
        read calls it between its short transactions. Returns at once on a
        thread that holds an engine, which the waiting reader is waiting for.
    */
    void waitForUrgentReaders();
    /** The urgentTransaction() calls that wait for the lock now. */
    int urgentReadersWaiting() const { return m_urgentWaiting.load(); }

    /**
        With deferred set, a removal takes out of the Songs table only the songs it removed
        (when no folder holds them and they are more than two days old) and leaves the sweep of
        the rest of the library due, for cleanUpDueSongs() to run where nobody waits for it;
        otherwise every removal sweeps the whole library at once. Off by default.
    */
    void setCleanUpDeferred(bool deferred) { m_cleanUp.deferred.store(deferred); }
    /** Whether a sweep left by a removal is still due. */
    bool cleanUpDue() const { return m_cleanUp.due.load(); }
    /**
        Runs the sweep a removal left due (DatabaseEngine::cleanUpSongs) in a transaction of
        its own, after any read a user waits on. True when none was due or it was committed;
        a failed one stays due.
    */
    bool cleanUpDueSongs();
    /** The commits the database refused since the controller was made: changes that were lost. */
    int failedCommits() const { return m_lock.failedCommits.load(); }

private:
    /** True when the file's schema can be read; otherwise one critical line and the connection closed. */
    bool _checkReadable();
    /** Runs the schema statements in order; false at the first that fails. */
    bool _laySchema();
    /** True when a change can be made (and is undone); otherwise one critical line. */
    bool _checkWritable();
    void _removeConnection();

    QSqlDatabase m_connection;
    QString m_filePath;
    bool m_available = false;
    DatabaseLock m_lock;
    DatabaseEngine::CleanUpState m_cleanUp;
    // Urgent readers waiting for the lock; changed under m_urgentMutex, so that a reader
    // that waits for it to drop to zero cannot miss the change.
    std::atomic<int> m_urgentWaiting {0};
    std::mutex m_urgentMutex;
    std::condition_variable m_urgentServed;
};

#pragma once
#include "library/database/Transaction.h"

#include <QSharedPointer>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class DatabaseEngine;
struct DatabaseConnectionRegistry;

/**
    Owner of the library's SQLite file ("Pellor.db") and of the lock that makes
    writing to it exclusive. setDatabasePath opens the file under Qt's default
    connection and lays down the schema, on the calling thread, which keeps
    that connection; every other thread that works on the database gets a
    connection of its own at its first transaction (SQLite connections are used
    only by the thread that made them), closed when the thread ends or the
    controller goes. The file keeps a write-ahead log, so readers on any thread
    run beside the one writer: transaction() writes and waits for the writer
    before it, readTransaction() only reads and never waits.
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
        A new unit of work that may write: the engine takes the writers' lock
        and begins a transaction; this call blocks while another thread holds
        such an engine (reading engines never block it). Commit on the
        engine and release it; released uncommitted, its work is rolled back.
        An engine asked for by the thread that holds one nests in it (see
        Transaction) and is released first: so several operations that each
        take an engine become one whole that the outer engine commits.
    */
    QSharedPointer<DatabaseEngine> transaction();
    /**
        A unit of work that only reads: it takes no lock and never waits for a
        writer on another thread; it sees the last commit made before its first
        read, and nothing committed after it. Released, it changes nothing. On
        a thread that holds an engine it nests in it and sees its work. Writing
        through it is not allowed for: SQLite may refuse such a write.
    */
    QSharedPointer<DatabaseEngine> readTransaction();

    /**
        Called with every connection opened for a thread other than the one
        that opened the file, from now on, on that thread, before its first
        use: for instruments such as SQLite's update hook. The default
        connection is the caller's to instrument.
    */
    void setConnectionObserver(std::function<void(QSqlDatabase&)> observer);

private:
    /** The calling thread's connection and transaction state for this controller. */
    DatabaseConnectionSlot& _slot();
    /** Opens the file once more for the calling thread, with the connection settings. */
    QSqlDatabase _openThreadConnection(const QString& name) const;
    /** True when the file's schema can be read; otherwise one critical line and the connection closed. */
    bool _checkReadable();
    /** Runs the schema statements in order; false at the first that fails. */
    bool _laySchema();
    /** True when a change can be made (and is undone); otherwise one critical line. */
    bool _checkWritable();
    void _removeConnection();
    /** Closes every other thread's connection to the current file. */
    void _closeThreadConnections();

    QSqlDatabase m_connection;
    QString m_filePath;
    bool m_available = false;
    DatabaseLock m_lock;
    /** The default connection's slot, used by the thread that opened it. */
    DatabaseConnectionSlot m_ownSlot;
    Qt::HANDLE m_ownThread = nullptr;
    /** The other threads' connections to the current file; null while none can be opened. */
    std::shared_ptr<DatabaseConnectionRegistry> m_registry;
    std::mutex m_observerLock;
    std::function<void(QSqlDatabase&)> m_observer;
};

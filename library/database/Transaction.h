#pragma once
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <mutex>

/**
    The lock of the library database: the mutex that makes its use exclusive,
    the thread that holds it and how many transactions that thread has nested
    in the outermost one. Only the holding thread reads or writes the depth.
*/
struct DatabaseLock
{
    // A standard mutex, so the thread sanitizer sees the hand-over of the depth.
    std::mutex mutex;
    std::atomic<Qt::HANDLE> owner {nullptr};
    int depth = 0;
    // Outermost commits the database refused: their changes are lost.
    std::atomic<int> failedCommits {0};
};

/**
    One exclusive use of the library database: takes the controller's lock and
    begins a database transaction at construction; at destruction rolls back
    unless committed, then releases the lock. The lock is held for the object's
    whole life, so every other thread that wants the database waits for it.

    A thread that already holds a transaction may begin another one inside it:
    the inner one is a savepoint of the outer. Its commit hands its work to the
    outer transaction, and its rollback undoes its own work only; nothing is
    permanent until the outermost one commits. So a caller can make several
    operations that each take their own transaction into one whole. An inner
    transaction ends before the one it is nested in. Lives and dies on one
    thread.
*/
class Transaction
{
public:
    /** Locks (blocking) and begins, or, on the thread that holds the lock, nests. */
    Transaction(QSqlDatabase& connection, DatabaseLock& lock);
    /** Rolls back unless committed; the outermost one then unlocks. */
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /**
        Commits; a commit that fails is rolled back at once, since SQLite would
        otherwise keep the transaction open and every later one would fail to
        begin. Returns whether the commit succeeded. A nested transaction
        commits into the one around it.
    */
    bool commit();

private:
    /** Runs one statement of the savepoint of a nested transaction. */
    bool _savepoint(const char* verb);

    QSqlDatabase& m_connection;
    DatabaseLock* m_lock;
    bool m_committed = false;
    /** The savepoint of a nested transaction; empty for the outermost one. */
    QString m_savepoint;
};

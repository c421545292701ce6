#pragma once
#include <QSqlDatabase>

class QMutex;

/**
    One exclusive use of the library database: takes the controller's lock and
    begins a database transaction at construction; at destruction rolls back
    unless committed, then releases the lock. The lock is held for the object's
    whole life, so every other thread that wants the database waits for it.
    Lives and dies on one thread; it is not recursive.
*/
class Transaction
{
public:
    /** Locks (blocking), then begins a transaction on the connection. */
    Transaction(QSqlDatabase& connection, QMutex& lock);
    /** Rolls back unless committed, then unlocks. */
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /**
        Commits; a commit that fails is rolled back at once, since SQLite would
        otherwise keep the transaction open and every later one would fail to
        begin. Returns whether the commit succeeded.
    */
    bool commit();

private:
    QSqlDatabase& m_connection;
    QMutex* m_lock;
    bool m_committed = false;
};

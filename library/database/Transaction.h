#pragma once
#include <QSqlDatabase>
#include <QString>

#include <mutex>

/** The lock that makes writing to the library database exclusive within the process. */
struct DatabaseLock
{
    // A standard mutex, so the thread sanitizer sees the hand-over between writers.
    std::mutex mutex;
};

/**
    One thread's use of the library database: the connection that thread opened
    (SQLite connections are used only by the thread that made them), how many
    transactions it has open on it, and whether it holds the writers' lock. Only
    its own thread reads or writes the depth and the flag.
*/
struct DatabaseConnectionSlot
{
    QSqlDatabase connection;
    int depth = 0;
    bool locked = false;
};

/**
    One use of the library database on the calling thread's own connection. A
    writing transaction takes the controller's writers' lock and the file's
    write lock at construction (so writers follow one another whole, and a
    reader never sees half of one); a reading transaction takes neither and
    reads the state of the last commit made before its first read, however
    long writers on other threads run beside it. At destruction a transaction
    rolls back unless committed, then releases what it took.

    A thread that already has a transaction open may begin another one inside
    it: the inner one is a savepoint of the outer. Its commit hands its work to
    the outer transaction, and its rollback undoes its own work only; nothing
    is permanent until the outermost one commits. A writing transaction inside
    a reading one takes the writers' lock for its own life; if another thread
    committed since the outer one began reading, SQLite refuses its writes
    (logged) rather than let it write over what it has not seen. An inner
    transaction ends before the one it is nested in. Lives and dies on one
    thread.
*/
class Transaction
{
public:
    enum class Mode
    {
        Write,
        Read
    };

    /** Begins (writing: locks first, blocking), or, on a thread with one open, nests. */
    Transaction(DatabaseConnectionSlot& slot, DatabaseLock& lock, Mode mode = Mode::Write);
    /** Rolls back unless committed; releases the writers' lock if this one took it. */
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
    /** Runs one statement on the connection; logs a failure. */
    bool _exec(const QString& statement);
    /** Runs one statement of the savepoint of a nested transaction. */
    bool _savepoint(const char* verb);

    DatabaseConnectionSlot& m_slot;
    DatabaseLock& m_lock;
    bool m_tookLock = false;
    bool m_committed = false;
    /** The savepoint of a nested transaction; empty for the outermost one. */
    QString m_savepoint;
};

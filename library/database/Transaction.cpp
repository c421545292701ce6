/*
 * Runs a transaction in one of two forms, chosen in the constructor and told apart afterwards by
 * m_savepoint: empty for the outermost, which owns the mutex, and a savepoint name for a nested
 * one, which only changes the depth. Both the commit and the rollback paths branch on it.
 */
#include "library/database/Transaction.h"
#include "library/LibraryLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

Transaction::Transaction(QSqlDatabase& connection, DatabaseLock& lock)
    : m_connection(connection)
    , m_lock(&lock)
{
    // Only this thread can have made itself the owner, so the test needs no lock.
    if (m_lock->owner.load() == QThread::currentThreadId()) {
        // The first nested transaction is nested1, one inside it nested2, so each open savepoint
        // has its own name. The mutex is not taken again: a std::mutex must not be locked twice by
        // one thread.
        m_savepoint = QStringLiteral("nested%1").arg(++m_lock->depth);
        if (!_savepoint("SAVEPOINT"))
            qCCritical(lcLibrary) << "Browser database. Can't start transaction.";
        return;
    }
    m_lock->mutex.lock();
    m_lock->owner = QThread::currentThreadId();
    m_lock->depth = 0;
    if (!m_connection.transaction())
        qCCritical(lcLibrary) << "Browser database. Can't start transaction.";
}

Transaction::~Transaction()
{
    if (!m_savepoint.isEmpty()) {
        // Rolling back to a savepoint keeps it open; releasing it then ends it.
        if (!m_committed && !(_savepoint("ROLLBACK TO") && _savepoint("RELEASE")))
            qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
        --m_lock->depth;
        return;
    }
    if (!m_committed && !m_connection.rollback())
        qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
    // Cleared before unlocking: afterwards another thread could already have stored itself as
    // owner, and this line would erase that.
    m_lock->owner = nullptr;
    m_lock->mutex.unlock();
}

bool Transaction::commit()
{
    // Set before the outcome is known, because a failed commit rolls back here and the destructor
    // must not do it again.
    m_committed = true;
    if (!m_savepoint.isEmpty()) {
        if (_savepoint("RELEASE"))
            return true;
        qCCritical(lcLibrary) << "Browser database. Can't commit changes to database.";
        if (!(_savepoint("ROLLBACK TO") && _savepoint("RELEASE")))
            qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
        return false;
    }
    if (m_connection.commit())
        return true;
    qCCritical(lcLibrary) << "Browser database. Can't commit changes to database.";
    // A failed nested commit returns earlier and is not counted.
    m_lock->failedCommits.fetch_add(1);
    // The work is lost either way; what matters is that the next transaction can begin.
    if (!m_connection.rollback())
        qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
    return false;
}

bool Transaction::_savepoint(const char* verb)
{
    QSqlQuery query(m_connection);
    if (query.exec(QLatin1String(verb) + QLatin1Char(' ') + m_savepoint))
        return true;
    qCCritical(lcLibrary) << verb << m_savepoint << query.lastError().text();
    return false;
}

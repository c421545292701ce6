#include "library/database/Transaction.h"
#include "library/LibraryLog.h"

#include <QSqlError>
#include <QSqlQuery>

Transaction::Transaction(DatabaseConnectionSlot& slot, DatabaseLock& lock, Mode mode)
    : m_slot(slot)
    , m_lock(lock)
{
    if (mode == Mode::Write && !m_slot.locked) {
        m_lock.mutex.lock();
        m_slot.locked = true;
        m_tookLock = true;
    }
    if (m_slot.depth++ > 0) {
        m_savepoint = QStringLiteral("nested%1").arg(m_slot.depth);
        if (!_savepoint("SAVEPOINT"))
            qCCritical(lcLibrary) << "Browser database. Can't start transaction.";
        return;
    }
    // A writer takes the file's write lock at once: begun lazily, a writer that read first
    // could find another process's commit between its read and its first write, which
    // SQLite refuses without waiting. A reader's snapshot starts with its first read.
    const bool begun = _exec(mode == Mode::Write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    if (!begun)
        qCCritical(lcLibrary) << "Browser database. Can't start transaction.";
}

Transaction::~Transaction()
{
    if (!m_savepoint.isEmpty()) {
        // Rolling back to a savepoint keeps it open; releasing it then ends it.
        if (!m_committed && !(_savepoint("ROLLBACK TO") && _savepoint("RELEASE")))
            qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
    } else if (!m_committed && !m_slot.connection.rollback()) {
        qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
    }
    --m_slot.depth;
    if (m_tookLock) {
        m_slot.locked = false;
        m_lock.mutex.unlock();
    }
}

bool Transaction::commit()
{
    m_committed = true;
    if (!m_savepoint.isEmpty()) {
        if (_savepoint("RELEASE"))
            return true;
        qCCritical(lcLibrary) << "Browser database. Can't commit changes to database.";
        if (!(_savepoint("ROLLBACK TO") && _savepoint("RELEASE")))
            qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
        return false;
    }
    if (m_slot.connection.commit())
        return true;
    qCCritical(lcLibrary) << "Browser database. Can't commit changes to database.";
    // The work is lost either way; what matters is that the next transaction can begin.
    if (!m_slot.connection.rollback())
        qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
    return false;
}

bool Transaction::_exec(const QString& statement)
{
    if (!m_slot.connection.isOpen())
        return false;
    QSqlQuery query(m_slot.connection);
    if (query.exec(statement))
        return true;
    qCCritical(lcLibrary) << statement << query.lastError().text();
    return false;
}

bool Transaction::_savepoint(const char* verb)
{
    return _exec(QLatin1String(verb) + QLatin1Char(' ') + m_savepoint);
}

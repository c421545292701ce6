#include "library/database/Transaction.h"
#include "library/LibraryLog.h"

#include <QMutex>

Transaction::Transaction(QSqlDatabase& connection, QMutex& lock)
    : m_connection(connection)
    , m_lock(&lock)
{
    m_lock->lock();
    if (!m_connection.transaction())
        qCCritical(lcLibrary) << "Browser database. Can't start transaction.";
}

Transaction::~Transaction()
{
    if (!m_committed && !m_connection.rollback())
        qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
    m_lock->unlock();
}

bool Transaction::commit()
{
    m_committed = true;
    if (m_connection.commit())
        return true;
    qCCritical(lcLibrary) << "Browser database. Can't commit changes to database.";
    // The work is lost either way; what matters is that the next transaction can begin.
    if (!m_connection.rollback())
        qCCritical(lcLibrary) << "Browser database. Can't rollback changed from database.";
    return false;
}

#include "library/missing/MissingSearchLog.h"

#include "library/LibraryLog.h"

#include <QDateTime>

#include <mutex>

void missingSearchLog(const QString& text)
{
    if (!lcLibrary().isDebugEnabled())
        return;
    QDateTime now;
    {
        // The C library re-reads the time zone under a lock of its own, which the thread
        // sanitizer cannot see; this one orders the searches' reads visibly.
        static std::mutex timeZoneLock;
        std::lock_guard<std::mutex> lock(timeZoneLock);
        now = QDateTime::currentDateTime();
    }
    qCDebug(lcLibrary).noquote() << text + QLatin1Char('[') + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
            + QStringLiteral("] ");
}

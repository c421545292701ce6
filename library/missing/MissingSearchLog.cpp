/*
 * Appends the bracketed local time to each text and logs it; when the category's debug output is
 * off, no time is read.
 */
#include "library/missing/MissingSearchLog.h"

#include "library/LibraryBusy.h"
#include "library/LibraryLog.h"

#include <QDateTime>

void missingSearchLog(const QString& text)
{
    if (!lcLibrary().isDebugEnabled())
        return;
    const QDateTime now = libraryLocalNow();
    qCDebug(lcLibrary).noquote() << text + QLatin1Char('[') + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
            + QStringLiteral("] ");
}

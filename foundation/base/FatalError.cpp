/*
 * Turns a misuse report into qFatal, or into a critical log line and a normal return while the
 * process-wide flag is off.
 */
#include "foundation/base/FatalError.h"

#include "foundation/base/FoundationLog.h"

#include <QtGlobal>

#include <atomic>

namespace Pellor {

namespace {
std::atomic<bool> g_abort {true};
}

void fatalError(const QString& message)
{
    const QByteArray text = message.toUtf8();
    if (g_abort.load(std::memory_order_relaxed))
        qFatal("%s", text.constData());
    qCCritical(lcFoundation, "%s", text.constData());
}

bool setFatalErrorsAbort(bool abort)
{
    return g_abort.exchange(abort);
}

} // namespace Pellor

#pragma once
// Waiting for what the event loop delivers (queued calls, watcher signals, loaded images).
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace testsupport {

/** Runs the calling thread's event loop until done() holds; false once timeoutMs passed. The
    default patience is meant for a loaded machine or a sanitizer build: only a failing wait
    ever takes it whole. */
inline bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace testsupport

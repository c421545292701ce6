/*
 * Passes counts between processes through a named POSIX semaphore: wake() adds one, lock() takes
 * one or blocks. A limited lock() stores a deadline that the object's watchdog thread compares
 * with the clock once a second. When it has passed, the watchdog resets it to 0 and posts, and the
 * waiter, finding 0, reports a broken wait instead of a taken count. The constructor returns only
 * after the watchdog's event loop runs, and the destructor ends that thread before closing the
 * semaphore.
 */
#include "foundation/ipc/NamedSemaphore.h"

#include "foundation/ipc/NamedSemaphoreTimer.h"
#include "foundation/base/FoundationLog.h"

#include <QTimerEvent>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace Pellor {

// ---------------------------------------------------------------- watchdog

NamedSemaphoreTimerObject::NamedSemaphoreTimerObject(NamedSemaphoreTimer* watchdog)
    : m_watchdog(watchdog)
{
    // Fires as soon as the event loop runs, which is the sign that startAndWait() waits for.
    m_startTimer.start(0, this);
}

void NamedSemaphoreTimerObject::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_startTimer.timerId()) {
        // A QBasicTimer repeats, so without the stop a zero interval would fire on every pass of
        // the loop and keep the thread busy.
        m_startTimer.stop();
        m_tick.start(1000, this);
        m_watchdog->started();
    } else if (event->timerId() == m_tick.timerId()) {
        m_watchdog->check();
    } else {
        QObject::timerEvent(event);
    }
}

NamedSemaphoreTimer::NamedSemaphoreTimer(NamedSemaphore* semaphore)
    : m_semaphore(semaphore)
{
}

void NamedSemaphoreTimer::startAndWait()
{
    std::unique_lock<std::mutex> locker(m_startMutex);
    start();
    m_started.wait(locker, [this] { return m_running; });
}

void NamedSemaphoreTimer::started()
{
    std::lock_guard<std::mutex> locker(m_startMutex);
    // Reset before m_running is announced: the constructor is still blocked here, so no caller's
    // deadline can be wiped out.
    m_deadline.store(0);
    m_running = true;
    m_started.notify_all();
}

void NamedSemaphoreTimer::check()
{
    // The comparison is strict: a deadline of 102 is still kept at second 102 and broken by the
    // first tick that reads 103.
    std::time_t deadline = m_deadline.load();
    // Claimed before the post, so one broken wait costs exactly one post.
    if (deadline != 0 && std::time(nullptr) > deadline && m_deadline.compare_exchange_strong(deadline, 0))
        m_semaphore->_timeoutTriggered();
}

void NamedSemaphoreTimer::run()
{
    NamedSemaphoreTimerObject object(this);
    m_object = &object;
    exec();
    m_object = nullptr;
    std::lock_guard<std::mutex> locker(m_startMutex);
    m_finished = true;
    m_started.notify_all();
}

void NamedSemaphoreTimer::stopAndWait()
{
    quit();
    {
        // Said in so many words, so that race detectors see the thread end too.
        std::unique_lock<std::mutex> locker(m_startMutex);
        m_started.wait(locker, [this] { return m_finished; });
    }
    // run() still has locals to destroy after it sets m_finished, and a QThread must not be
    // deleted while it runs.
    wait();
}

// ---------------------------------------------------------------- semaphore

NamedSemaphore* NamedSemaphore::create(const QString& name, QObject* parent)
{
    const QByteArray utf8 = name.toUtf8();
    // A new semaphore starts at 0, so the first lock() blocks until someone calls wake(). An
    // existing one keeps its count, including wakes not yet taken.
    sem_t* sem = sem_open(utf8.constData(), O_CREAT, 0777, 0);
    if (sem == SEM_FAILED) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Could not create semaphore:" << errno;
        return nullptr;
    }
    return new NamedSemaphore(name, sem, parent);
}

NamedSemaphore* NamedSemaphore::attach(const QString& name, QObject* parent)
{
    const QByteArray utf8 = name.toUtf8();
    sem_t* sem = sem_open(utf8.constData(), 0);
    if (sem == SEM_FAILED) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Could not open semaphore:" << errno;
        return nullptr;
    }
    return new NamedSemaphore(name, sem, parent);
}

NamedSemaphore::NamedSemaphore(const QString& name, sem_t* sem, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_watchdog(new NamedSemaphoreTimer(this))
    , m_sem(sem)
{
    // Started in the body, when m_sem is set, because the watchdog posts to it.
    m_watchdog->startAndWait();
}

NamedSemaphore::~NamedSemaphore()
{
    // A running watchdog could still post, so it ends before the semaphore is closed.
    m_watchdog->stopAndWait();
    if (sem_close(m_sem) != 0)
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Could not close semaphore:" << errno;
    delete m_watchdog;
}

bool NamedSemaphore::lock(int timeoutMs)
{
    const bool limited = timeoutMs > 0;
    // Whole seconds, rounded down but at least 1: begun at second 100, a limit of 2500 ms gives
    // the deadline 102, and one of 400 ms gives 101.
    if (limited)
        m_watchdog->beginWait(std::time(nullptr) + std::max(1, timeoutMs / 1000));
    int result = 0;
    do {
        result = sem_wait(m_sem);
    } while (result != 0 && errno == EINTR);
    const int error = errno;
    // An unlimited wait leaves the deadline at 0, which endWait() would take for a broken wait;
    // the short circuit keeps it from being asked.
    const bool endedByItself = !limited || m_watchdog->endWait();
    if (result != 0) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Could not obtain semaphore:" << error;
        return false;
    }
    // The count just taken is made up for by the watchdog's post, so the caller gets false and the
    // semaphore has lost nothing.
    if (!endedByItself) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Interrupted wait for semaphore";
        m_interrupted = false;
        return false;
    }
    return true;
}

void NamedSemaphore::wake()
{
    if (sem_post(m_sem) != 0)
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Error signalling semaphore," << errno;
}

void NamedSemaphore::_timeoutTriggered()
{
    m_interrupted = true;
    qCDebug(lcFoundation) << Q_FUNC_INFO << "Timer elapsed, waking...";
    wake();
}

} // namespace Pellor

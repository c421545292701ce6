/*
 * Guards a resource with a POSIX semaphore whose count is 1 when free and 0 when held. Each lock
 * object starts its own watchdog thread, and its constructor returns only when that thread's event
 * loop runs. A watched wait notes its start time in an atomic that the watchdog polls. Whichever
 * side resets that value to 0 decides how the wait ended: the waiter by itself, or the watchdog,
 * which then posts the semaphore to wake the waiter. The destructor stops the thread before it
 * lets go of the semaphore.
 */
#include "foundation/ipc/NamedLock.h"

#include "foundation/ipc/NamedLockTimer.h"
#include "foundation/base/FoundationLog.h"

#include <QTimer>
#include <QTimerEvent>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace Pellor {

void report_error(int errnoValue, const char* where, const char* what)
{
    if (errnoValue == 0)
        return;
    qCDebug(lcFoundation) << "pthead error, where:" << where << ", what:" << what
                          << ", errno:" << std::strerror(errnoValue);
}

// ---------------------------------------------------------------- watchdog

NamedLockTimerObject::NamedLockTimerObject(NamedLockTimer* watchdog)
    : m_watchdog(watchdog)
{
    // The object is built inside run(), so both timers belong to the watchdog thread. The
    // zero-delay shot can fire only once exec() handles events, which makes _wake() proof that the
    // loop runs.
    m_tick.start(500, this);
    QTimer::singleShot(0, this, SLOT(_wake()));
}

void NamedLockTimerObject::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_tick.timerId())
        m_watchdog->check();
    else
        QObject::timerEvent(event);
}

void NamedLockTimerObject::_wake()
{
    m_watchdog->started();
}

NamedLockTimer::NamedLockTimer(NamedLock* lock)
    : m_lock(lock)
{
}

void NamedLockTimer::startAndWait()
{
    // The flag, not the notification, carries the news, so spurious wakeups do no harm. Waiting
    // for the loop also matters to stopAndWait(), because quit() does nothing to a thread that has
    // no event loop yet.
    std::unique_lock<std::mutex> locker(m_startLock);
    start();
    m_started.wait(locker, [this] { return m_running; });
}

void NamedLockTimer::started()
{
    std::lock_guard<std::mutex> locker(m_startLock);
    m_running = true;
    m_started.notify_all();
}

void NamedLockTimer::check()
{
    // Zero means that no wait is watched. A wait begun at second 100 is left alone at 101 and
    // broken by the first tick that reads 102 or later. If the waiter resets the value in between,
    // the exchange fails and nothing is posted.
    std::time_t start = m_waitStart.load();
    // Two whole-second steps of the wall clock: a wait is broken between one
    // and two and a half seconds after it began. Claiming the wait first
    // makes sure the waiter and the watchdog agree on who ended it.
    if (start != 0 && std::time(nullptr) > start + 1 && m_waitStart.compare_exchange_strong(start, 0))
        m_lock->_semaphoreTimeoutTriggered();
}

void NamedLockTimer::run()
{
    NamedLockTimerObject object(this);
    m_object = &object;
    exec();
    m_object = nullptr;
    std::lock_guard<std::mutex> locker(m_startLock);
    m_finished = true;
    m_started.notify_all();
}

void NamedLockTimer::stopAndWait()
{
    quit();
    {
        // Said in so many words, so that race detectors see the thread end too.
        std::unique_lock<std::mutex> locker(m_startLock);
        m_started.wait(locker, [this] { return m_finished; });
    }
    // m_finished is set while run() still has its locals to destroy, so only wait() makes it
    // certain that the thread has ended and the object may be deleted.
    wait();
}

// ---------------------------------------------------------------- lock

NamedLock* NamedLock::create(const QString& name, QObject* parent)
{
    const QByteArray utf8 = name.toUtf8();
    // The mode and the initial count of 1 apply only when the semaphore is new; an existing one
    // keeps its count, hence the draining below. A count of 3 takes three successful sem_trywait()
    // calls, the fourth fails with EAGAIN, and unlock() then raises 0 to 1.
    sem_t* sem = sem_open(utf8.constData(), O_CREAT, 0777, 1);
    if (sem == SEM_FAILED) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Cannot not create semaphore:" << std::strerror(errno);
        return nullptr;
    }
    // Exactly one holder from here on: a count left at 0 by a holder that died
    // or raised above 1 by an extra unlock would otherwise stay that way.
    while (sem_trywait(sem) == 0) {}
    if (errno != EAGAIN)
        report_error(errno, "NamedLock::create()", "sem_trywait");
    NamedLock* lock = new NamedLock(name, sem, parent);
    lock->unlock();
    return lock;
}

NamedLock* NamedLock::attach(const QString& name, QObject* parent)
{
    const QByteArray utf8 = name.toUtf8();
    sem_t* sem = sem_open(utf8.constData(), 0);
    if (sem == SEM_FAILED) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Cannot not open semaphore:" << std::strerror(errno);
        return nullptr;
    }
    return new NamedLock(name, sem, parent);
}

NamedLock* NamedLock::create(sem_t* sem, QObject* parent)
{
    // The second argument shares the semaphore between processes, the third makes it start free. A
    // null pointer never reaches sem_init(), so errno says nothing about it and EINVAL is logged
    // instead.
    if (sem == nullptr || sem_init(sem, 1, 1) != 0) {
        qCDebug(lcFoundation) << Q_FUNC_INFO
                              << "Cannot not init semaphore:" << std::strerror(sem == nullptr ? EINVAL : errno);
        return nullptr;
    }
    return new NamedLock(sem, parent);
}

NamedLock* NamedLock::attach(sem_t* sem, QObject* parent)
{
    if (sem == nullptr)
        return nullptr;
    NamedLock* lock = new NamedLock(sem, parent);
    // Keeps the destructor from calling sem_destroy() on a semaphore that others may still use.
    lock->m_notOwner = true;
    return lock;
}

NamedLock::NamedLock(const QString& name, sem_t* sem, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_sem(sem)
{
    _startWatchdog();
}

NamedLock::NamedLock(sem_t* sem, QObject* parent)
    : QObject(parent)
    , m_sem(sem)
{
    _startWatchdog();
}

void NamedLock::_startWatchdog()
{
    // The watchdog gets no QObject parent, so the destructor has to delete it.
    m_watchdog = new NamedLockTimer(this);
    m_watchdog->startAndWait();
}

NamedLock::~NamedLock()
{
    // Comes first because a tick could otherwise still post to a closed or destroyed semaphore.
    // For a named one, sem_close() ends only this process's use; the name and its count stay in
    // the system.
    m_watchdog->stopAndWait();
    if (m_name.isEmpty()) {
        if (!m_notOwner && sem_destroy(m_sem) != 0)
            report_error(errno, "NamedLock::~NamedLock()", "sem_destroy");
    } else if (sem_close(m_sem) != 0) {
        report_error(errno, "NamedLock::~NamedLock()", "sem_close");
    }
    delete m_watchdog;
}

void NamedLock::lock()
{
    while (sem_wait(m_sem) != 0) {
        if (errno != EINTR) {
            report_error(errno, "NamedLock::lock()", "sem_wait");
            return;
        }
    }
}

bool NamedLock::tryLock(int timeout)
{
    // Only the sign of timeout matters: any value from 0 up gives the same watched wait, whose
    // length the watchdog sets.
    if (timeout < 0) {
        lock();
        return true;
    }
    m_watchdog->beginWait();
    int result = 0;
    do {
        result = sem_wait(m_sem);
    } while (result != 0 && errno == EINTR);
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    const bool endedByItself = m_watchdog->endWait();
    if (result != 0) {
        report_error(error, "NamedLock::tryLock()", "sem_wait");
        if (!endedByItself)
            m_timedOut = false;
        return false;
    }
    if (!endedByItself) {
        // The post that woke us was the watchdog's (or stands in for it): the
        // count is as before the wait.
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Interrupted wait for semaphore:" << m_name; // quoted by the stream
        m_timedOut = false;
        return false;
    }
    return true;
}

void NamedLock::unlock()
{
    if (sem_post(m_sem) != 0)
        report_error(errno, "NamedLock::unlock()", "sem_post");
}

// Runs after check() has reset the start time, so the waiter that this post wakes finds 0 in
// endWait() and reports failure.
void NamedLock::_semaphoreTimeoutTriggered()
{
    qCDebug(lcFoundation) << Q_FUNC_INFO << "Timer elapsed, waking...";
    m_timedOut = true;
    if (sem_post(m_sem) != 0)
        report_error(errno, "NamedLock::_timerTimeout()", "sem_post");
}

} // namespace Pellor

#pragma once
#include <QObject>
#include <QString>

#include <semaphore.h>

#include <atomic>

namespace Pellor {

/** Logs one line for a failed POSIX call; nothing when errnoValue is 0. */
void report_error(int errnoValue, const char* where, const char* what);

class NamedLockTimer;

/**
    A mutual-exclusion lock between processes on one machine: a named POSIX
    semaphore, or an unnamed one placed in memory the processes share.

    A watchdog thread breaks a watched wait (tryLock) after one to two and a
    half seconds, so a holder that died with the lock held never blocks the
    others for ever; a later create() of the same name frees such a lock.
*/
class NamedLock : public QObject
{
    Q_OBJECT

public:
    /** Opens the named semaphore, creating it when missing, and leaves it free
        with room for exactly one holder, whatever a previous user left behind
        (a holder that died with it, a count raised by mistake). The process
        that sets the shared resource up calls it before the others attach.
        Null (logged) on failure. */
    static NamedLock* create(const QString& name, QObject* parent = nullptr);
    /** Opens an existing named semaphore as it is; null (logged) on failure. */
    static NamedLock* attach(const QString& name, QObject* parent = nullptr);
    /** Initialises an unnamed, process-shared semaphore at sem, free; the lock
        destroys it with itself. Null (logged) on failure. */
    static NamedLock* create(sem_t* sem, QObject* parent = nullptr);
    /** Uses an unnamed semaphore another object initialised; leaves it alone. */
    static NamedLock* attach(sem_t* sem, QObject* parent = nullptr);

    /** A lock on an opened named semaphore; returns once the watchdog runs. */
    NamedLock(const QString& name, sem_t* sem, QObject* parent);
    /** A lock on an unnamed semaphore it initialised (see attach()). */
    NamedLock(sem_t* sem, QObject* parent);
    ~NamedLock() override;

    /** Waits without limit. */
    void lock();
    /** A negative timeout waits without limit and answers true. Otherwise a
        watched wait: false when the watchdog broke it or the wait failed. */
    bool tryLock(int timeout);
    void unlock();

    /** The semaphore's name; empty for an unnamed one. */
    QString name() const { return m_name; }

    /** The watchdog breaks the current watched wait (watchdog thread). */
    void _semaphoreTimeoutTriggered();

private:
    friend class NamedLockTimer;
    void _startWatchdog();

    QString m_name;
    bool m_notOwner = false;
    sem_t* m_sem;
    NamedLockTimer* m_watchdog = nullptr;
    std::atomic<bool> m_timedOut {false};
};

} // namespace Pellor

#pragma once
#include <QObject>
#include <QString>

#include <semaphore.h>

#include <atomic>

namespace Pellor {

class NamedSemaphoreTimer;

/**
    A counting named POSIX semaphore shared between processes, with an
    optional time limit per wait that a watchdog thread of its own enforces.
    Named semaphores are never removed from the system.
*/
class NamedSemaphore : public QObject
{
    Q_OBJECT

public:
    /** Opens the named semaphore, creating it at count 0 when missing. Null
        (logged) on failure. */
    static NamedSemaphore* create(const QString& name, QObject* parent = nullptr);
    /** Opens an existing named semaphore; null (logged) on failure. */
    static NamedSemaphore* attach(const QString& name, QObject* parent = nullptr);

    /** A semaphore on an opened one; returns once the watchdog runs. */
    NamedSemaphore(const QString& name, sem_t* sem, QObject* parent);
    ~NamedSemaphore() override;

    /** Takes one count. timeoutMs above 0 limits the wait to whole seconds
        (at least one, plus up to a second of the watchdog's tick): false when
        the limit broke the wait or it failed. 0 or less waits without limit. */
    bool lock(int timeoutMs);
    /** Gives one count. */
    void wake();

    QString name() const { return m_name; }

    /** The watchdog breaks the current limited wait (watchdog thread). */
    void _timeoutTriggered();

private:
    QString m_name;
    NamedSemaphoreTimer* m_watchdog;
    std::atomic<bool> m_interrupted {false};
    sem_t* m_sem;
};

} // namespace Pellor

#pragma once
// The watchdog of a NamedLock; internal to the ipc folder.
#include <QBasicTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ctime>

namespace Pellor {

class NamedLock;
class NamedLockTimer;

/** Lives on the watchdog thread and looks at the watched wait every 500 ms. */
class NamedLockTimerObject : public QObject
{
    Q_OBJECT

public:
    explicit NamedLockTimerObject(NamedLockTimer* watchdog);

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    /** The event loop runs: lets the constructor of the lock go on. */
    void _wake();

private:
    NamedLockTimer* m_watchdog;
    QBasicTimer m_tick;
};

/** The thread that breaks a NamedLock's watched waits that last too long. */
class NamedLockTimer : public QThread
{
public:
    explicit NamedLockTimer(NamedLock* lock);

    /** Starts the thread and returns once its event loop runs. */
    void startAndWait();
    /** Ends the event loop and returns once the thread is done with this object. */
    void stopAndWait();
    /** A watched wait begins (the waiting thread). */
    void beginWait() { m_waitStart.store(std::time(nullptr)); }
    /** The watched wait ended; true when it ended by itself, false when the
        watchdog broke it (the waiting thread). */
    bool endWait() { return m_waitStart.exchange(0) != 0; }

    /** One look at the watched wait (watchdog thread). */
    void check();
    /** The event loop runs (watchdog thread). */
    void started();

protected:
    void run() override;

private:
    std::atomic<std::time_t> m_waitStart {0};
    NamedLock* m_lock;
    std::atomic<NamedLockTimerObject*> m_object {nullptr};
    std::mutex m_startLock;
    std::condition_variable m_started;
    bool m_running = false;
    bool m_finished = false;
};

} // namespace Pellor

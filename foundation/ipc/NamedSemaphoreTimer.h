#pragma once
// The watchdog of a NamedSemaphore; internal to the ipc folder.
#include <QBasicTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ctime>

namespace Pellor {

class NamedSemaphore;
class NamedSemaphoreTimer;

/** Lives on the watchdog thread and looks at the limited wait every second. */
class NamedSemaphoreTimerObject : public QObject
{
    Q_OBJECT

public:
    explicit NamedSemaphoreTimerObject(NamedSemaphoreTimer* watchdog);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    NamedSemaphoreTimer* m_watchdog;
    QBasicTimer m_startTimer;
    QBasicTimer m_tick;
};

/** The thread that breaks a NamedSemaphore's waits past their deadline. */
class NamedSemaphoreTimer : public QThread
{
public:
    explicit NamedSemaphoreTimer(NamedSemaphore* semaphore);

    /** Starts the thread and returns once its event loop runs. */
    void startAndWait();
    /** Ends the event loop and returns once the thread is done with this object. */
    void stopAndWait();
    /** A limited wait begins, to be broken after deadline (the waiting thread). */
    void beginWait(std::time_t deadline) { m_deadline.store(deadline); }
    /** The wait ended; false when the watchdog broke it (the waiting thread). */
    bool endWait() { return m_deadline.exchange(0) != 0; }

    /** The event loop runs (watchdog thread). */
    void started();
    /** One look at the limited wait (watchdog thread). */
    void check();

protected:
    void run() override;

private:
    NamedSemaphore* m_semaphore;
    std::atomic<NamedSemaphoreTimerObject*> m_object {nullptr};
    std::mutex m_startMutex;
    std::condition_variable m_started;
    bool m_running = false;
    bool m_finished = false;
    std::atomic<std::time_t> m_deadline {0};
};

} // namespace Pellor

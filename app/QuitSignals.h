#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a service stop, Ctrl+C in a terminal) as a request
// to quit, handed from the signal handler to the GUI thread.
#include <QObject>

class QSocketNotifier;

/**
    Catches SIGTERM, SIGINT and SIGHUP for as long as it exists and turns the first of them
    into quitRequested() on the thread that made it, through the event loop.

    The handler does nothing but write one byte to a pipe, which is async-signal-safe; the
    event loop reads the pipe. Signals that arrive before listen() wait in the pipe, so a
    quit asked for during start-up comes once the program is up. A second signal within
    the grace period after the first is swallowed: a program busy saving its state to quit
    is not cut short by an impatient second Ctrl+C. A second one after it, or a third at
    any time, ends the process at once from the handler itself (a teardown that hangs
    never lets the event loop read the pipe again), with what the first could save saved
    by then. The destructor gives the three signals back their earlier handling. One
    instance per process, on the GUI thread.
*/
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    /** Catches the three signals from now on; logs and catches nothing when the pipe or
        the handlers cannot be set up. */
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    /** How long after the first signal a second one is still swallowed. */
    static constexpr int kGracePeriodMs = 5000;

    /** Whether the three signals are caught. */
    bool isCatching() const { return m_catching; }
    /** Starts delivering caught signals as quitRequested(), those that came before too. */
    void listen();
    /** The number of signals caught and read from the pipe so far. */
    int signalsReceived() const { return m_received; }
    /** Replaces the grace period (tests). */
    static void setGracePeriodMs(int milliseconds);
    /** A monotonic clock in milliseconds, read by the handler; it must be async-signal-safe. */
    using Clock = long long (*)();
    /** Replaces the clock the handler reads (tests); null puts the system's monotonic clock back. */
    static void setClock(Clock clock);

signals:
    /** The first signal caught (its number); later ones within the grace period are counted and swallowed. */
    void quitRequested(int signal);

private:
    void _readPipe();

    QSocketNotifier* m_notifier = nullptr;
    bool m_catching = false;
    int m_received = 0;
};

#include "app/QuitSignals.h"

#include "app/AppLog.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kQuitSignalCount = int(sizeof(kQuitSignals) / sizeof(kQuitSignals[0]));

// Made once and never closed: a handler still running on another thread while an instance
// goes can then never write into a descriptor that was reused for something else.
int s_pipe[2] = {-1, -1};
struct sigaction s_previous[kQuitSignalCount];

long long monotonicMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now); // async-signal-safe
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What the handler keeps of the signals caught: lock-free atomics, safe in a handler.
constexpr long long kNoSignalYet = std::numeric_limits<long long>::min();
std::atomic<int> s_caught {0};
std::atomic<long long> s_firstCaughtMs {kNoSignalYet};
std::atomic<int> s_gracePeriodMs {QuitSignals::kGracePeriodMs};
std::atomic<QuitSignals::Clock> s_clock {&monotonicMs};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free
                  && std::atomic<QuitSignals::Clock>::is_always_lock_free,
              "the signal handler uses only lock-free atomics");

void say(const char* text)
{
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
}

/** Appends a decimal number to a text being built in a handler (no formatting functions there). */
char* appendNumber(char* at, int value)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < int(sizeof digits));
    while (n > 0)
        *at++ = digits[--n];
    return at;
}

/** One line on the terminal, from the handler: the number of the signal between two texts. */
void sayWithSignal(const char* before, int signal, const char* after)
{
    char line[160];
    const size_t b = std::min(std::strlen(before), size_t(64));
    std::memcpy(line, before, b);
    char* at = appendNumber(line + b, signal);
    const size_t a = std::min(std::strlen(after), size_t(line + sizeof line - at - 1));
    std::memcpy(at, after, a);
    at[a] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, size_t(at + a + 1 - line));
}

extern "C" void writeSignalToPipe(int signal)
{
    const int savedErrno = errno;
    // The first time is stored before the signal is counted: a second signal handled on another
    // thread meanwhile would otherwise count itself second, find no time and end the program.
    const long long now = s_clock.load()();
    long long unset = kNoSignalYet;
    s_firstCaughtMs.compare_exchange_strong(unset, now);
    const int caught = s_caught.fetch_add(1) + 1;
    if (caught == 1) {
        sayWithSignal("Zorvane: quitting on signal ", signal,
                      "; a further one after the grace period, or a third, ends the program at once");
    } else if (caught >= 3 || now - s_firstCaughtMs.load() >= s_gracePeriodMs.load()) {
        // The quit the first one asked for did not end: whatever it could save is saved by now.
        say("Zorvane: quitting at once on a further signal; the teardown did not end\n");
        ::_exit(128 + signal);
    } else {
        sayWithSignal("Zorvane: signal ", signal, " ignored: already quitting");
    }
    const char byte = char(signal);
    // Non-blocking: a full pipe already holds a quit request, and the byte can go.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

bool makePipe()
{
    if (s_pipe[0] >= 0)
        return true;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        qCWarning(lcApp) << "Quit signals are not caught: no pipe for them:" << std::strerror(errno);
        return false;
    }
    s_pipe[0] = fds[0];
    s_pipe[1] = fds[1];
    return true;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (!makePipe())
        return;
    s_firstCaughtMs.store(kNoSignalYet);
    s_caught.store(0);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &writeSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kQuitSignalCount; ++i) {
        if (::sigaction(kQuitSignals[i], &action, &s_previous[i]) != 0) {
            qCWarning(lcApp) << "Quit signals are not caught:" << std::strerror(errno);
            for (int j = 0; j < i; ++j)
                ::sigaction(kQuitSignals[j], &s_previous[j], nullptr);
            return;
        }
    }
    m_catching = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_catching)
        return;
    for (int i = 0; i < kQuitSignalCount; ++i)
        ::sigaction(kQuitSignals[i], &s_previous[i], nullptr);
    // What came after the last read belongs to this instance and goes with it.
    char bytes[64];
    while (::read(s_pipe[0], bytes, sizeof(bytes)) > 0) {}
}

void QuitSignals::setGracePeriodMs(int milliseconds)
{
    s_gracePeriodMs.store(milliseconds);
}

void QuitSignals::setClock(Clock clock)
{
    s_clock.store(clock != nullptr ? clock : &monotonicMs);
}

void QuitSignals::listen()
{
    if (!m_catching || m_notifier != nullptr)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::_readPipe);
    // Signals caught before now are waiting in the pipe; the notifier reports them at the
    // event loop's next pass.
}

void QuitSignals::_readPipe()
{
    char bytes[64];
    for (;;) {
        const ssize_t n = ::read(s_pipe[0], bytes, sizeof(bytes));
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            const int signal = int(static_cast<unsigned char>(bytes[i]));
            if (++m_received == 1) {
                qCInfo(lcApp) << "Quitting on signal" << signal;
                emit quitRequested(signal);
            } else {
                qCInfo(lcApp) << "Signal" << signal << "ignored: already quitting (one more, or this one again after"
                              << s_gracePeriodMs.load() << "ms, ends the program at once)";
            }
        }
    }
}

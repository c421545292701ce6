#include "app/QuitSignals.h"

#include "app/AppLog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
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

extern "C" void writeSignalToPipe(int signal)
{
    const int savedErrno = errno;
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
                qCInfo(lcApp) << "Signal" << signal << "ignored: already quitting";
            }
        }
    }
}

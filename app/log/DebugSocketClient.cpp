/*
 * Forwards Qt's log messages as UDP datagrams to one destination that can be changed at run time.
 * The constructor opens a socket per address family, publishes the client in a global pointer and
 * installs messageOutput(), which runs processMessage() on whichever thread logs. setAddress()
 * stores a ready socket address under a mutex, and each send works on its own copy. The first
 * failed send ends forwarding and brings Qt's default handler back. The destructor withdraws the
 * pointer and waits for running sends before it closes the sockets.
 */
#include "app/log/DebugSocketClient.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QSettings>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// Messages being forwarded right now: the destructor waits for them to leave the client
// it has just detached, so a send never runs on a destroyed client.
std::atomic<int> g_debugSocketSendsInFlight {0};

// Counts by scope, so every early return of a send is counted down as well.
struct DebugSocketSendScope
{
    DebugSocketSendScope() { g_debugSocketSendsInFlight.fetch_add(1); }
    ~DebugSocketSendScope() { g_debugSocketSendsInFlight.fetch_sub(1); }
    DebugSocketSendScope(const DebugSocketSendScope&) = delete;
    DebugSocketSendScope& operator=(const DebugSocketSendScope&) = delete;
};

QAbstractSocket::SocketError socketErrorOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return QAbstractSocket::SocketAccessError;
    case EMSGSIZE: return QAbstractSocket::DatagramTooLargeError;
    case ENOBUFS:
    case ENOMEM:
    case EMFILE:
    case ENFILE: return QAbstractSocket::SocketResourceError;
    case ECONNREFUSED: return QAbstractSocket::ConnectionRefusedError;
    case EAFNOSUPPORT: return QAbstractSocket::UnsupportedSocketOperationError;
    case EAGAIN: return QAbstractSocket::TemporaryError;
    default: return QAbstractSocket::NetworkError;
    }
}

int openDatagramSocket(int family, int& error)
{
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The error is kept instead of reported: it matters only if a message later needs this address
    // family.
    error = fd < 0 ? errno : 0;
    return fd;
}

// The socket address of a numeric destination; 0 for a null address (a host name
// that did not parse), which has nothing to send to.
socklen_t socketAddressOf(const QHostAddress& address, unsigned short port, sockaddr_storage& out)
{
    // Fields not set below, such as the IPv6 scope, must be zero for the system call.
    std::memset(&out, 0, sizeof out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&out);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        // toIPv4Address() gives host byte order, hence htonl(); the IPv6 bytes below are already
        // in network order and are copied as they are.
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            // A scope may be an interface number or name: "2" is used as 2, "eth0" is looked up,
            // and an unknown name gives 0.
            in6->sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLocal8Bit().constData());
        }
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// "hh:mm:ss.zzz" of the local time. Not QTime::toString: formatting through the locale
// from many threads at once now and then gives an empty text.
QByteArray localTimeOfDay()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char text[32];
    // Whole milliseconds, cut and not rounded: 987654321 ns gives 987. The text is 12 characters
    // long, well within the buffer.
    const int length = std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                                     local.tm_sec, int(now.tv_nsec / 1000000));
    return QByteArray(text, length);
}

} // namespace

namespace DSS {

// Joins host, type, process id, thread id, time and text with '|'. The text comes last and
// unescaped, so a reader must split at the first five separators only. Has to run on the logging
// thread, whose id it records.
QByteArray Message::toByteArray(int type, const QByteArray& message)
{
    const QByteArray host = QHostInfo::localHostName().toUtf8();
    QByteArray datagram;
    // The 64 covers the separators, numbers and time, which saves regrowing; it is no limit.
    datagram.reserve(host.size() + message.size() + 64);
    datagram += host;
    datagram += '|';
    datagram += QByteArray::number(type);
    datagram += '|';
    datagram += QByteArray::number(QCoreApplication::applicationPid());
    datagram += '|';
    datagram += QByteArray::number(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
    datagram += '|';
    datagram += localTimeOfDay();
    datagram += '|';
    datagram += message;
    return datagram;
}

} // namespace DSS

namespace DSC {

std::atomic<DebugSocketClient*> s_DebugSocketClient {nullptr};

void messageOutput(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Counted before the pointer is read. The other way round, the destructor could see a count of
    // 0 while this thread already holds the client.
    const DebugSocketSendScope scope;
    if (DebugSocketClient* client = s_DebugSocketClient.load())
        client->processMessage(type, message.toUtf8().constData());
}

} // namespace DSC

DebugSocketClient::DebugSocketClient(QHostAddress address, unsigned short port, QObject* parent)
    : QObject(parent)
{
    // Both families are opened now, so setAddress() can switch between them without touching a
    // socket that another thread is using.
    m_socket4 = openDatagramSocket(AF_INET, m_socketError4);
    m_socket6 = openDatagramSocket(AF_INET6, m_socketError6);
    setAddress(address, port);
    // The destination is set before the client is published, and the client is published before
    // the handler goes in, so the first message finds both.
    DSC::s_DebugSocketClient.store(this);
    qInstallMessageHandler(DSC::messageOutput);
}

DebugSocketClient::~DebugSocketClient()
{
    DebugSocketClient* self = this;
    // Clears the pointer only if it still names this client, not one created later. A failed
    // exchange overwrites its first argument, hence the local copy.
    DSC::s_DebugSocketClient.compare_exchange_strong(self, nullptr);
    // Someone else's handler (a debug window's) stays where it is.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    if (current != DSC::messageOutput)
        qInstallMessageHandler(current);
    // With the pointer cleared, newly arriving messages find no client, so the count covers the
    // sends that may still use the sockets closed below.
    while (g_debugSocketSendsInFlight.load() != 0)
        std::this_thread::yield();
    if (m_socket4 >= 0)
        ::close(m_socket4);
    if (m_socket6 >= 0)
        ::close(m_socket6);
}

void DebugSocketClient::setAddress(QHostAddress address, unsigned short port)
{
    sockaddr_storage destination;
    // Converted before locking, as looking up an interface name needs no lock. The fields then
    // change together, so a send never pairs an old address with a new length.
    const socklen_t length = socketAddressOf(address, port, destination);
    std::lock_guard<std::mutex> lock(m_destinationMutex);
    m_address = address;
    m_port = port;
    m_destination = destination;
    m_destinationLength = length;
}

QHostAddress DebugSocketClient::address() const
{
    std::lock_guard<std::mutex> lock(m_destinationMutex);
    return m_address;
}

unsigned short DebugSocketClient::port() const
{
    std::lock_guard<std::mutex> lock(m_destinationMutex);
    return m_port;
}

void DebugSocketClient::processMessage(QtMsgType type, const char* message)
{
    // Stops threads that were already on their way here when the handler was restored. A failure
    // is final: setAddress() does not clear it.
    if (m_failed.load())
        return;
    const QByteArray datagram = DSS::Message::toByteArray(int(type), QByteArray(message));

    sockaddr_storage destination;
    socklen_t length;
    {
        // Copied so that the lock is not held during the system call and setAddress() need not
        // wait for it.
        std::lock_guard<std::mutex> lock(m_destinationMutex);
        destination = m_destination;
        length = m_destinationLength;
    }
    // Stays the result when the length is 0, so a destination that did not parse counts as a
    // failure at the first message.
    QAbstractSocket::SocketError error = QAbstractSocket::HostNotFoundError;
    if (length != 0) {
        const bool v4 = destination.ss_family == AF_INET;
        const int fd = v4 ? m_socket4 : m_socket6;
        if (fd < 0) {
            // The socket never opened, so the constructor's error is reported: EAFNOSUPPORT, for
            // one, becomes UnsupportedSocketOperationError.
            error = socketErrorOf(v4 ? m_socketError4 : m_socketError6);
        } else {
            ssize_t sent;
            do {
                sent = ::sendto(fd, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&destination), length);
            } while (sent < 0 && errno == EINTR);
            // Success means the system took the datagram, not that anyone received it.
            if (sent >= 0)
                return;
            error = socketErrorOf(errno);
        }
    }
    // Only the first failure reports; sends racing it on other threads stay silent.
    if (!m_failed.exchange(true))
        restoreMessageHandler(error);
}

void DebugSocketClient::parseCommandLineArguments(const QStringList& arguments)
{
    // Tested first, so "-d0" wins when "-d" is given as well.
    if (arguments.contains(QStringLiteral("-d0"))) {
        restoreMessageHandler();
        return;
    }
    if (arguments.contains(QStringLiteral("-d"))) {
        if (arguments.size() < 3) {
            QSettings settings(QStringLiteral("ZEM"), QStringLiteral("DEBUGOUTPUT"));
            const QString host = settings.value(QStringLiteral("Host"), QString()).toString();
            // Without a stored host the destination stays as the constructor set it.
            if (!host.isEmpty()) {
                const uint port = settings.value(QStringLiteral("Port"), QStringLiteral("45454")).toString().toUInt();
                setAddress(QHostAddress(host), static_cast<unsigned short>(port));
            }
            return;
        }
        // The third argument, whatever it is: "-d" is expected first. An IPv6 address
        // has more than one colon and leaves the destination alone.
        const QStringList parts = arguments.at(2).split(QLatin1Char(':'));
        // A bare address is one part and gets kDefaultPort; one followed by ":5000" is two parts
        // and gets port 5000.
        if (parts.size() == 1)
            setAddress(QHostAddress(parts.at(0)), kDefaultPort);
        else if (parts.size() == 2)
            setAddress(QHostAddress(parts.at(0)), static_cast<unsigned short>(parts.at(1).toInt()));
        return;
    }
    // Without either switch the client is withdrawn but its handler is not removed:
    // messageOutput() then finds no client and drops the message.
    DebugSocketClient* self = this;
    DSC::s_DebugSocketClient.compare_exchange_strong(self, nullptr);
}

void DebugSocketClient::restoreMessageHandler(QAbstractSocket::SocketError error)
{
    // Must come before the qDebug() below, which would otherwise run back into messageOutput().
    qInstallMessageHandler(nullptr);
    qDebug("%d restored message handler to default", int(error));
}

void DebugSocketClient::restoreMessageHandler()
{
    // UnknownSocketError is -1, so the line printed for a requested restore starts with -1.
    restoreMessageHandler(QAbstractSocket::UnknownSocketError);
}

#pragma once
// The log client: every Qt message of the process goes out as one UDP datagram to a log
// viewer, unless the command line hands the messages back to Qt's own output or drops them.
#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <mutex>

#include <sys/socket.h>

class DebugSocketClient;

namespace DSS {

/** The datagram of one message. */
class Message
{
public:
    /**
        Six fields separated by "|": the local host's name, the message type in decimal,
        the process id, the logging thread's id, the local time as "hh:mm:ss.zzz" and the
        message text, unescaped, so a receiver splits at the first five separators only.
        No header, length or terminator. Uses only temporaries: callable from any thread.
    */
    static QByteArray toByteArray(int type, const QByteArray& message);
};

} // namespace DSS

namespace DSC {

/** The client the message handler forwards to; null drops every message. */
extern std::atomic<DebugSocketClient*> s_DebugSocketClient;

/** The process-wide message handler the client installs; runs on whatever thread logs. */
void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);

} // namespace DSC

/**
    Owns the process's message handler and sends each message (in UTF-8) to the destination
    as one datagram, synchronously in the logging thread: no queue, no buffering.

    The socket is a plain datagram socket rather than a QUdpSocket, since messages come
    from every thread (audio and MIDI threads included) and a QObject socket belongs to
    one. A send takes a short lock to copy the destination and then one sendto; sends from
    several threads never mix their bytes, as each is one datagram.

    The first failed send (no usable destination, or the system refusing the datagram)
    installs Qt's default output for good and logs the error's number there followed by
    "restored message handler to default"; the client never sends again.

    The destructor detaches the client: the handler forwards nothing to it afterwards, and
    when the handler is still the installed one, Qt's default output takes its place. It
    waits for sends in progress on other threads to finish.
*/
class DebugSocketClient : public QObject
{
    Q_OBJECT

public:
    /** The port of a destination given without one, and of the log viewer by default. */
    static constexpr unsigned short kDefaultPort = 45454;

    /** Installs the handler and makes this the client it forwards to. */
    DebugSocketClient(QHostAddress address, unsigned short port, QObject* parent = nullptr);
    ~DebugSocketClient() override;

    /** Replaces the destination; a null address makes the next send fail. */
    void setAddress(QHostAddress address, unsigned short port);
    QHostAddress address() const;
    unsigned short port() const;

    /** Builds the datagram of one message and sends it. Any thread. */
    void processMessage(QtMsgType type, const char* message);

    /**
        Applies the log options of the application's full argument list (program path at
        index 0): "-d0" hands the messages to Qt's default output; "-d" sends them to the
        address:port given as the third argument, or, without one, to the address in the
        settings store "ZEM"/"DEBUGOUTPUT"; neither drops every message from now on.
    */
    void parseCommandLineArguments(const QStringList& arguments);

public slots:
    /** Installs Qt's default output and logs the error's number there. */
    void restoreMessageHandler(QAbstractSocket::SocketError error);
    /** The same with the error number -1: a chosen, not a failed, hand-over. */
    void restoreMessageHandler();

private:
    mutable std::mutex m_destinationMutex;
    QHostAddress m_address;
    unsigned short m_port = 0;
    sockaddr_storage m_destination {};
    socklen_t m_destinationLength = 0; // 0: no address to send to
    int m_socket4 = -1;
    int m_socket6 = -1;
    int m_socketError4 = 0; // errno of a socket that could not be opened
    int m_socketError6 = 0;
    std::atomic<bool> m_failed {false};
};

/*
 * Checks the logging client end to end: messages logged through Qt must reach a real UDP socket on
 * loopback, or stderr, as the command line and the settings store decide. The fixture owns that
 * socket, saves the message handler and moves the settings to a temporary folder, so tests leave
 * nothing behind for each other. A typical test constructs a client, lets it parse arguments,
 * logs, then reads the datagram and splits it into fields. Where Qt's own output is expected,
 * descriptor 2 is redirected into a file meanwhile. Clients must be built after the redirected
 * settings path is set.
 */
#include "app/log/DebugSocketClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DebugSocketClientTest_cpp {

const QHostAddress kLoopback(QHostAddress::LocalHost);
// Expected on stderr after an error number and a space, once the client has given up its handler.
const QString kRestored = QStringLiteral("restored message handler to default");

/** A log viewer on the loopback interface: a datagram socket on a free port. */
class LogReceiver
{
public:
    LogReceiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Asks for 4 MiB, but the kernel may grant less, so the eight-thread test also drains the
        // socket while sending goes on.
        const int buffer = 4 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        // Zeroed, so sin_port is 0 and bind picks a free port; getsockname then reads back which
        // one.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Goes in as the room available and comes back as the size written, so it must be set
        // before the call.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LogReceiver() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    LogReceiver(const LogReceiver&) = delete;
    LogReceiver& operator=(const LogReceiver&) = delete;

    unsigned short port() const { return m_port; }

    /** The next datagram, waiting up to timeoutMs; false when none came. */
    bool receive(QByteArray& datagram, int timeoutMs = 5000) const
    {
        pollfd p {m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        // Larger than any UDP payload over IPv4 (65507 bytes), so recv cannot cut a datagram
        // short.
        QByteArray buffer(65536, '\0');
        const ssize_t n = ::recv(m_fd, buffer.data(), size_t(buffer.size()), 0);
        if (n < 0)
            return false;
        // Trims the buffer to what arrived. An empty datagram gives n = 0 and still counts as
        // received.
        datagram = buffer.left(int(n));
        return true;
    }

    /** Loopback delivers within sendto, so a datagram sent before the call is already here. */
    bool hasPending() const
    {
        char byte;
        // MSG_PEEK leaves the datagram in the queue for a later receive, and MSG_DONTWAIT makes an
        // empty queue return -1 at once. One byte of room is enough, since only the presence of a
        // datagram matters.
        return ::recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
    }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

/** Qt's default output writes to stderr; this collects what reaches it while in scope. */
class StderrCapture
{
public:
    StderrCapture()
        : m_file(std::tmpfile())
    {
        // Text buffered before the capture still goes to the real stderr, not into the file.
        std::fflush(stderr);
        // Keeps a second descriptor for the real stderr, because dup2 closes the one it replaces.
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        // Descriptor 2 goes back first; nothing may still be captured when the file is closed,
        // which also deletes it.
        restore();
        std::fclose(m_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    /** Puts stderr back and returns its lines meanwhile. */
    QStringList lines()
    {
        // Ends the capture for good: later output goes to the real stderr, and a second call reads
        // the same text again.
        restore();
        QByteArray text;
        // Descriptor 2 shared this file's offset, so the position stands behind the last captured
        // byte.
        std::rewind(m_file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            text.append(buffer, int(n));
        // Skipping empty parts drops the piece after the final newline, but blank lines in the
        // output vanish too.
        return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        // A negative value marks stderr as already restored, so the destructor after lines() does
        // not close the descriptor twice.
        if (m_saved < 0)
            return;
        // Must come before dup2, or text still buffered would land on the real stderr instead of
        // in the file.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved = -1;
};

/** The six fields of a datagram: the first five separators split, the rest is the text. */
struct Fields
{
    QByteArray host, type, pid, tid, time, text;
};

// Splits "h|0|12|34|10:00:00.000|a|b" into five fields and the text "a|b". With fewer than five
// separators it returns false, and the fields found so far stay filled in.
bool splitDatagram(const QByteArray& datagram, Fields& fields)
{
    // The order here is the order of the fields on the wire.
    QByteArray* parts[] = {&fields.host, &fields.type, &fields.pid, &fields.tid, &fields.time};
    int from = 0;
    for (QByteArray* part : parts) {
        const int bar = datagram.indexOf('|', from);
        if (bar < 0)
            return false;
        *part = datagram.mid(from, bar - from);
        from = bar + 1;
    }
    fields.text = datagram.mid(from);
    return true;
}

// The calling thread's handle as a decimal number, the form expected in the tid field. It must be
// called on the thread that logs.
QByteArray currentThreadNumber()
{
    return QByteArray::number(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
}

// Checks the fields that do not depend on the message. The type, the text and the exact thread are
// left to the caller, and a failure here does not stop the test.
void expectWellFormed(const Fields& fields)
{
    EXPECT_EQ(fields.host, QHostInfo::localHostName().toUtf8());
    EXPECT_EQ(fields.pid, QByteArray::number(QCoreApplication::applicationPid()));
    EXPECT_TRUE(
        QRegularExpression("^\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$").match(QString::fromLatin1(fields.time)).hasMatch())
        << fields.time.constData();
    bool numeric = false;
    // Only the success flag is of interest; the number itself is compared by the callers.
    fields.tid.toULongLong(&numeric);
    EXPECT_TRUE(numeric) << fields.tid.constData();
}

/**
    Every test installs the client's handler itself and puts the handler it found back at
    its end; the settings store lives in a temporary folder, never the user's.
*/
class DebugSocketClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt has no getter for the handler: installing another returns the current one, which is
        // then put straight back.
        m_previousHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(m_previousHandler);
        ASSERT_TRUE(m_settingsDir.isValid());
        // QSettings cannot report its base path either, so it is derived from a file name:
        // "/home/u/.config/ZEM/DEBUGOUTPUT.conf" goes two folders up to "/home/u/.config".
        const QString store = QSettings(QStringLiteral("ZEM"), QStringLiteral("DEBUGOUTPUT")).fileName();
        m_previousSettingsPath = QFileInfo(QFileInfo(store).path()).path();
        // Affects only QSettings objects made afterwards.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    }

    void TearDown() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_previousSettingsPath);
        qInstallMessageHandler(m_previousHandler);
    }

    // An invalid QVariant leaves its key out of the store, while QVariant("") writes an empty
    // value; the cases need both. Clearing first removes what the previous case stored.
    static void writeStore(const QVariant& host, const QVariant& port)
    {
        QSettings settings(QStringLiteral("ZEM"), QStringLiteral("DEBUGOUTPUT"));
        settings.clear();
        if (host.isValid())
            settings.setValue(QStringLiteral("Host"), host);
        if (port.isValid())
            settings.setValue(QStringLiteral("Port"), port);
        settings.sync();
    }

    // Puts the program path at index 0 as in argv, so an option comes second and its value third.
    static QStringList withProgram(const QStringList& options)
    {
        return QStringList {QStringLiteral("/usr/bin/zorvane")} + options;
    }

    // Made anew with the fixture for each test, so a datagram left unread cannot reach the next
    // one.
    LogReceiver m_receiver;

private:
    QtMessageHandler m_previousHandler = nullptr;
    QString m_previousSettingsPath;
    QTemporaryDir m_settingsDir;
};

TEST_F(DebugSocketClientTest, EachMessageIsOneDatagramOfSixFields)
{
    struct Case
    {
        QtMsgType type;
        const char* typeField;
        QString text;
    };
    // The type field is the number of the QtMsgType value. 3, the fatal type, is absent because
    // qFatal would end the program.
    const std::vector<Case> cases {
        {QtDebugMsg, "0", QStringLiteral("deck 1 loaded")},
        {QtWarningMsg, "1", QStringLiteral("no audio device")},
        {QtCriticalMsg, "2", QStringLiteral("database locked")},
        {QtInfoMsg, "4", QStringLiteral("info line")},
        // The text is last and unescaped: separators inside it stay in it.
        {QtDebugMsg, "0", QStringLiteral("a|b||c|")},
        {QtDebugMsg, "0", QStringLiteral("|")},
        {QtWarningMsg, "1", QStringLiteral("Gr\u00fc\u00dfe \u266b")},
        {QtDebugMsg, "0", QString()},
    };

    DebugSocketClient client(kLoopback, m_receiver.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QByteArray text = c.text.toUtf8();
        switch (c.type) {
        // Logged through "%s" so that a text is never read as a format string.
        case QtDebugMsg: qDebug("%s", text.constData()); break;
        case QtWarningMsg: qWarning("%s", text.constData()); break;
        case QtCriticalMsg: qCritical("%s", text.constData()); break;
        default: qInfo("%s", text.constData()); break;
        }
        QByteArray datagram;
        ASSERT_TRUE(m_receiver.receive(datagram));
        Fields fields;
        ASSERT_TRUE(splitDatagram(datagram, fields)) << datagram.constData();
        expectWellFormed(fields);
        EXPECT_EQ(fields.type, QByteArray(c.typeField));
        EXPECT_EQ(fields.tid, currentThreadNumber());
        EXPECT_EQ(fields.text, text);
    }
    // One receive per message has emptied the queue, so no message was sent twice or in pieces.
    EXPECT_FALSE(m_receiver.hasPending());
}

TEST_F(DebugSocketClientTest, CommandLineChoosesTheDestination)
{
    struct Case
    {
        QStringList options;
        QHostAddress address;
        unsigned short port;
    };
    const QHostAddress lan(QStringLiteral("192.168.1.5"));
    const QHostAddress other(QStringLiteral("10.0.0.1"));
    // Sixteen bits turn 70000 into 70000 - 65536 = 4464 and -1 into 65535. 45454 is expected
    // wherever the arguments give no usable port part.
    const std::vector<Case> cases {
        {{"-d", "192.168.1.5:777"}, lan, 777},
        {{"-d", "192.168.1.5"}, lan, 45454},
        {{"-d", "10.0.0.1", "-skindir", "/tmp/skins"}, other, 45454},
        // The port is signed and kept to sixteen bits; no number is 0.
        {{"-d", "10.0.0.1:-1"}, other, 65535},
        {{"-d", "10.0.0.1:70000"}, other, 4464},
        {{"-d", "10.0.0.1:port"}, other, 0},
        {{"-d", "10.0.0.1:"}, other, 0},
        // More than one colon (IPv6) leaves the destination as constructed.
        {{"-d", "::1"}, kLoopback, 45454},
        {{"-d", "fe80::1:2"}, kLoopback, 45454},
        // The address is the third argument whatever it is; a host name does not resolve.
        {{"-x", "-d", "10.0.0.1"}, QHostAddress(), 45454},
        {{"-d", "localhost:777"}, QHostAddress(), 777},
        // "-d" alone reads the store, empty here.
        {{"-d"}, kLoopback, 45454},
        // Whole arguments, case-sensitive.
        {{"-D", "10.0.0.1"}, kLoopback, 45454},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        // A new client per case, so a destination chosen by one case cannot pass for the result of
        // the next.
        DebugSocketClient client(kLoopback, DebugSocketClient::kDefaultPort);
        client.parseCommandLineArguments(withProgram(c.options));
        EXPECT_EQ(client.address(), c.address);
        EXPECT_EQ(client.port(), c.port);
    }
}

TEST_F(DebugSocketClientTest, DashDAloneReadsTheSettingsStore)
{
    struct Case
    {
        QVariant host;
        QVariant port;
        QHostAddress address;
        unsigned short expectedPort;
    };
    const QHostAddress stored(QStringLiteral("10.1.2.3"));
    // Without a host the stored port is ignored. "70000" wraps to 4464 as on the command line, but
    // "-1" is expected as 0 here, not 65535.
    const std::vector<Case> cases {
        {QVariant(), QVariant("777"), kLoopback, 45454},
        {QVariant(""), QVariant("777"), kLoopback, 45454},
        {QVariant("10.1.2.3"), QVariant(), stored, 45454},
        {QVariant("10.1.2.3"), QVariant(777), stored, 777},
        {QVariant("10.1.2.3"), QVariant("70000"), stored, 4464},
        {QVariant("10.1.2.3"), QVariant("-1"), stored, 0},
        {QVariant("10.1.2.3"), QVariant("port"), stored, 0},
        {QVariant("log-viewer"), QVariant("777"), QHostAddress(), 777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toString().toStdString() + " " + c.port.toString().toStdString());
        writeStore(c.host, c.port);
        DebugSocketClient client(kLoopback, DebugSocketClient::kDefaultPort);
        client.parseCommandLineArguments(withProgram({"-d"}));
        EXPECT_EQ(client.address(), c.address);
        EXPECT_EQ(client.port(), c.expectedPort);
    }
}

TEST_F(DebugSocketClientTest, ChosenDestinationsReceiveTheMessages)
{
    const QString port = QString::number(m_receiver.port());
    const std::vector<QStringList> lines {
        {"-d", "127.0.0.1:" + port},
        // From the store.
        {"-d"},
    };
    // Only the second line, a lone "-d", depends on this; the first carries the address itself.
    writeStore("127.0.0.1", port);
    for (const QStringList& options : lines) {
        SCOPED_TRACE(options.join(' ').toStdString());
        // Constructed aiming elsewhere: only the option can bring the message here.
        DebugSocketClient client(QHostAddress(QStringLiteral("127.0.0.2")), 9);
        client.parseCommandLineArguments(withProgram(options));
        qDebug("to the viewer");
        QByteArray datagram;
        ASSERT_TRUE(m_receiver.receive(datagram));
        Fields fields;
        ASSERT_TRUE(splitDatagram(datagram, fields));
        EXPECT_EQ(fields.text, QByteArray("to the viewer"));
    }
}

TEST_F(DebugSocketClientTest, DashDZeroHandsTheMessagesToQtsOutput)
{
    DebugSocketClient client(kLoopback, m_receiver.port());
    StderrCapture output;
    // Parsed inside the capture, because the line about the restored handler is written during
    // this call.
    client.parseCommandLineArguments(withProgram({"-d0", "-d", "10.0.0.1"}));
    qDebug("now on stderr");
    const QStringList lines = output.lines();

    // The leading number is -1 here, where no send has failed; after a failed send an actual
    // socket error stands in its place.
    EXPECT_EQ(lines, QStringList({"-1 " + kRestored, "now on stderr"}));
    EXPECT_EQ(client.address(), kLoopback) << "-d is not examined after -d0";
    EXPECT_EQ(client.port(), m_receiver.port());
    EXPECT_FALSE(m_receiver.hasPending());
}

TEST_F(DebugSocketClientTest, NoLogOptionDropsEveryMessage)
{
    DebugSocketClient client(kLoopback, m_receiver.port());
    StderrCapture output;
    client.parseCommandLineArguments(withProgram({"-skindir", "/tmp/skins"}));
    qDebug("dropped");
    qWarning("dropped too");
    const QStringList lines = output.lines();

    EXPECT_FALSE(m_receiver.hasPending());
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    // Already null although the client is still alive: messages are dropped because the handler
    // finds no client to pass them to.
    EXPECT_EQ(DSC::s_DebugSocketClient.load(), nullptr);
    // The handler stays installed: the messages do not reach Qt's output either.
    const QtMessageHandler installed = qInstallMessageHandler(nullptr);
    // Installing null above returned the handler in place and left Qt's default active; TearDown
    // puts the earlier one back.
    EXPECT_EQ(installed, &DSC::messageOutput);
}

TEST_F(DebugSocketClientTest, FirstFailedSendFallsBackToQtsOutputForGood)
{
    DebugSocketClient client(kLoopback, m_receiver.port());
    StderrCapture output;
    // The third argument is "-d", which is no address, so the destination becomes null and the
    // first send must fail.
    client.parseCommandLineArguments(withProgram({"-x", "-d", "10.0.0.1"}));
    qDebug("lost with the failed send");
    qDebug("after the fall-back");
    // A destination that works, to show that the fall-back does not depend on the address staying
    // bad.
    client.setAddress(kLoopback, m_receiver.port());
    qDebug("still on stderr");
    const QStringList lines = output.lines();

    // The message whose send failed is missing from the expected lines: it is neither sent nor
    // printed.
    const QString restored = QString::number(int(QAbstractSocket::HostNotFoundError)) + ' ' + kRestored;
    EXPECT_EQ(lines, QStringList({restored, "after the fall-back", "still on stderr"}));
    EXPECT_FALSE(m_receiver.hasPending());
    // Nothing brings the socket back, not even a message sent straight to it.
    client.processMessage(QtDebugMsg, "direct");
    EXPECT_FALSE(m_receiver.hasPending());
}

TEST_F(DebugSocketClientTest, EightThreadsLoggingAtOnceArriveWhole)
{
    constexpr int kThreads = 8;
    constexpr int kMessages = 100;
    // Long enough that two sends mixing their bytes could not go unnoticed.
    auto textOf = [](int thread, int message) {
        // The separators in the text also check that only the first five of a datagram split it.
        QByteArray text = "thread " + QByteArray::number(thread) + " message " + QByteArray::number(message) + " |";
        for (int i = 0; i < 40; ++i)
            text += QByteArray::number(thread) + QByteArray::number(i) + "|x";
        return text;
    };

    // Touched only by the receiver thread until it is joined, so it needs no lock.
    std::vector<QByteArray> received;
    std::atomic<bool> receiving {true};
    // Drains while the loggers send, so no receive buffer overflows; stops once the
    // loggers are done and the queue has stayed empty for a moment.
    std::thread receiver([&] {
        QByteArray datagram;
        // Leaves as soon as all 800 have come; the flag matters only when some are missing, and is
        // looked at only after 100 ms without a datagram.
        while (int(received.size()) < kThreads * kMessages) {
            if (m_receiver.receive(datagram, 100))
                received.push_back(datagram);
            else if (!receiving.load())
                break;
        }
    });

    {
        DebugSocketClient client(kLoopback, m_receiver.port());
        std::atomic<int> ready {0};
        std::vector<std::thread> loggers;
        std::vector<QByteArray> threadIds(kThreads);
        for (int t = 0; t < kThreads; ++t)
            loggers.emplace_back([&, t] {
                // Each thread writes its own element before it counts itself in, and the elements
                // are read only after the join.
                threadIds[t] = currentThreadNumber();
                ready.fetch_add(1);
                // Holds every logger until all eight are running. This makes the sends overlap,
                // and it keeps the thread numbers distinct, since none can end and have its number
                // reused before the last has started.
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                for (int m = 0; m < kMessages; ++m)
                    qDebug("%s", textOf(t, m).constData());
            });
        for (std::thread& logger : loggers)
            logger.join();

        // Cleared only after the loggers are joined, or the receiver could stop during a pause in
        // the sending.
        receiving.store(false);
        receiver.join();

        ASSERT_EQ(int(received.size()), kThreads * kMessages);
        // With 800 datagrams received and no text seen twice, each message must have arrived
        // exactly once.
        std::set<QByteArray> seen;
        std::map<QByteArray, std::set<int>> threadsOfId;
        // One digit is enough for threads 0 to 7. The numbers found are used to rebuild the whole
        // text and compare it byte for byte.
        const QRegularExpression head("^thread (\\d) message (\\d+) \\|");
        for (const QByteArray& datagram : received) {
            Fields fields;
            ASSERT_TRUE(splitDatagram(datagram, fields)) << datagram.constData();
            expectWellFormed(fields);
            EXPECT_EQ(fields.type, QByteArray("0"));
            const QRegularExpressionMatch match = head.match(QString::fromLatin1(fields.text));
            ASSERT_TRUE(match.hasMatch()) << fields.text.constData();
            const int t = match.captured(1).toInt();
            const int m = match.captured(2).toInt();
            EXPECT_EQ(fields.text, textOf(t, m));
            EXPECT_EQ(fields.tid, threadIds[t]);
            EXPECT_TRUE(seen.insert(fields.text).second) << "twice: " << fields.text.constData();
            threadsOfId[fields.tid].insert(t);
        }
        // Fewer ids than threads would mean that two threads were reported under one number.
        EXPECT_EQ(int(threadsOfId.size()), kThreads);
    }
}

TEST_F(DebugSocketClientTest, DestroyedClientIsNoLongerReached)
{
    {
        DebugSocketClient client(kLoopback, m_receiver.port());
    }
    EXPECT_EQ(DSC::s_DebugSocketClient.load(), nullptr);
    StderrCapture output;
    qDebug("after the client");
    // The message on stderr shows that destruction also gave the handler back, not just that the
    // client stopped sending.
    EXPECT_EQ(output.lines(), QStringList({"after the client"}));
    EXPECT_FALSE(m_receiver.hasPending());
}

TEST_F(DebugSocketClientTest, DestroyedClientLeavesAHandlerInstalledAfterIt)
{
    // Static because a lambda that becomes a plain function pointer cannot capture a local
    // counter.
    static std::atomic<int> s_seen {0};
    const QtMessageHandler window = [](QtMsgType, const QMessageLogContext&, const QString&) { s_seen.fetch_add(1); };
    {
        DebugSocketClient client(kLoopback, m_receiver.port());
        // Replaces the client's handler while the client lives, so its destructor meets a handler
        // that is not its own and must leave it in place.
        qInstallMessageHandler(window);
    }
    qDebug("to the window");
    EXPECT_EQ(s_seen.load(), 1);
    EXPECT_FALSE(m_receiver.hasPending());
    // A message the client would forward, were it still reachable, goes nowhere.
    DSC::messageOutput(QtDebugMsg, QMessageLogContext(), QStringLiteral("stray"));
    // Calling the client's handler directly bypasses the installed one, so this tests the
    // handler's own check for a client that is gone.
    EXPECT_FALSE(m_receiver.hasPending());
}

} // namespace DebugSocketClientTest_cpp

// The program ended by a signal as a logout, a service stop or Ctrl+C end it: the real
// executable in an X server records, gets the signal, and leaves a complete recording and
// the state it had, which the next start finds.
#include "tests/app/support/ProgramDisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>

namespace QuitOnSignalTest_cpp {

const QString kSkinFolder = QStringLiteral(ZORVANE_SOURCE) + QStringLiteral("/tests/app/fixtures/QuitSkin");
constexpr int kPatienceMs = 120000;

/** A skin that logs the mixer mode it finds, records into the file and, once two seconds
    are recorded, switches the mode to External and logs "RECORDING". */
QString recordingSkin(const QString& skinFolder, const QString& recording)
{
    QDir().mkpath(skinFolder);
    for (const QString& entry : QDir(kSkinFolder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString from = kSkinFolder + "/" + entry;
        if (QFileInfo(from).isDir()) {
            QDir().mkpath(skinFolder + "/" + entry);
            for (const QString& file : QDir(from).entryList(QDir::Files))
                QFile::copy(from + "/" + file, skinFolder + "/" + entry + "/" + file);
        }
    }
    QFile::copy(kSkinFolder + "/MessageBox.qml", skinFolder + "/MessageBox.qml");
    QFile main(skinFolder + "/main.qml");
    main.open(QIODevice::WriteOnly);
    main.write(QStringLiteral(R"(import QtQuick 2.0
import Pellor 1.0

Rectangle {
    id: root
    width: 815
    height: 706
    color: "#131317"
    property bool started: false

    Timer {
        interval: 200
        running: true
        repeat: true
        onTriggered: {
            if (!root.started) {
                var mode = Pellor.getProperty("/Engine/MixerMode")
                Pellor.addToEventLog("MixerMode=" + mode.translator.string)
                Pellor.getProperty("/Engine/Master/RecordFile").translator.string = "%1"
                Pellor.getProperty("/Engine/Master/Record").translator.state = true
                root.started = true
                return
            }
            var time = Pellor.getProperty("/Engine/Master/RecordTime").translator.string
            if (time >= "00:00:02") {
                // External mixing ends the master, and with it what the take gets.
                Pellor.getProperty("/Engine/MixerMode").translator.state = false
                Pellor.addToEventLog("RECORDING " + time)
                running = false
            }
        }
    }
}
)")
                   .arg(recording)
                   .toUtf8());
    return skinFolder;
}

void prepare(QProcess& program, const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
}

/** Reads the program's output into log until it holds text; false when the program ended
    or took too long. */
bool waitForLine(QProcess& program, QString& log, const QString& text)
{
    QDeadlineTimer deadline(kPatienceMs);
    while (!log.contains(text)) {
        if (deadline.hasExpired() || program.state() == QProcess::NotRunning)
            return false;
        program.waitForReadyRead(100);
        log += QString::fromUtf8(program.readAll());
    }
    return true;
}

/** The frames of a WAV file whose header tells exactly the bytes it holds; -1 otherwise. */
long long framesOfCompleteWav(const QString& path, QString& problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("no file");
        return -1;
    }
    const QByteArray bytes = file.readAll();
    auto le32 = [&bytes](int at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.constData() + at, 4);
        return v;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        problem = QStringLiteral("no RIFF WAVE header");
        return -1;
    }
    if (le32(4) != std::uint32_t(bytes.size() - 8)) {
        problem = QStringLiteral("RIFF size %1 in a file of %2 bytes").arg(le32(4)).arg(bytes.size());
        return -1;
    }
    int blockAlign = 0;
    for (int at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const std::uint32_t size = le32(at + 4);
        if (id == "fmt " && at + 22 <= bytes.size())
            blockAlign = (unsigned char)bytes[at + 20] | ((unsigned char)bytes[at + 21] << 8);
        if (id == "data") {
            if (size != std::uint32_t(bytes.size() - at - 8) || blockAlign <= 0) {
                problem = QStringLiteral("data size %1 with %2 bytes after it").arg(size).arg(bytes.size() - at - 8);
                return -1;
            }
            return size / std::uint32_t(blockAlign);
        }
        at += 8 + int(size + (size & 1));
    }
    problem = QStringLiteral("no data chunk");
    return -1;
}

struct SignalCase
{
    const char* name;
    std::vector<int> sent; // the first quits; the others come while it quits
    /** 0: the quit saves and ends normally; else the exit code of an end at once. */
    int endsAtOnceWith = 0;
};

class QuitOnSignal : public ::testing::TestWithParam<SignalCase>
{};

TEST_P(QuitOnSignal, SavesTheStateAndFinishesTheRecordingThenEnds)
{
    if (!apptest::realProgramRunsHere())
        GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString take = home.path() + QStringLiteral("/take.wav");
    const QString skin = recordingSkin(home.path() + QStringLiteral("/skin"), take);

    QProcess program;
    prepare(program, home.path());
    program.start(QStringLiteral(ZORVANE_PROGRAM), {QStringLiteral("-d0"), QStringLiteral("-skindir"), skin});
    ASSERT_TRUE(program.waitForStarted());
    QString log;
    ASSERT_TRUE(waitForLine(program, log, QStringLiteral("RECORDING"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("MixerMode=Internal"))) << log.toStdString();

    const SignalCase& signalCase = GetParam();
    // Each once the one before was caught (signals of one kind sent together would merge into one),
    // and within the first one's grace period, however slow the machine.
    for (size_t i = 0; i < signalCase.sent.size(); ++i) {
        ::kill(pid_t(program.processId()), signalCase.sent[i]);
        if (i + 1 < signalCase.sent.size()) {
            const QString caught = i == 0 ? QStringLiteral("Zorvane: quitting on signal")
                                          : QStringLiteral("Zorvane: signal %1 ignored").arg(signalCase.sent[i]);
            EXPECT_TRUE(waitForLine(program, log, caught)) << log.toStdString();
        }
    }
    if (!program.waitForFinished(kPatienceMs)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the program did not end:\n" << log.toStdString();
    }
    log += QString::fromUtf8(program.readAll());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << log.toStdString();
    if (signalCase.endsAtOnceWith != 0) {
        // A third signal does not wait for the quit that may hang: it ends the program there and then.
        EXPECT_EQ(program.exitCode(), signalCase.endsAtOnceWith) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("quitting at once on a further signal"))) << log.toStdString();
        return;
    }
    EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Return code 0"))) << log.toStdString();

    // The whole take, as a player reads it: a header that tells every frame there is.
    QString problem;
    const long long frames = framesOfCompleteWav(take, problem);
    // (The running time also counts the frames of the first idle tick, before the file opened.)
    EXPECT_GT(frames, 0) << problem.toStdString();

    // The window's quit also keeps its place and size.
    const QSettings settings(home.path() + QStringLiteral("/.config/Brixel/Zorvane.conf"), QSettings::IniFormat);
    EXPECT_TRUE(settings.contains(QStringLiteral("Geometry")));

    // The next start finds the mixer mode the first one left.
    QProcess second;
    prepare(second, home.path());
    second.start(QStringLiteral(ZORVANE_PROGRAM), {QStringLiteral("-d0"), QStringLiteral("-skindir"), kSkinFolder});
    ASSERT_TRUE(second.waitForFinished(kPatienceMs));
    const QString secondLog = QString::fromUtf8(second.readAll());
    EXPECT_TRUE(secondLog.contains(QStringLiteral("MixerMode=External"))) << secondLog.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, QuitOnSignal,
    ::testing::Values(SignalCase {"Terminate", {SIGTERM}}, SignalCase {"Interrupt", {SIGINT}},
                      SignalCase {"HangUp", {SIGHUP}}, SignalCase {"InterruptedTwice", {SIGINT, SIGINT}},
                      SignalCase {"InterruptedTwiceAndTerminated", {SIGINT, SIGINT, SIGTERM}, 128 + SIGTERM}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

} // namespace QuitOnSignalTest_cpp

// A user's first start of the real program (its executable in an X server, a fresh home folder,
// the default skin) and its quit, as the log shows them at the default level, that is without
// the debug lines: the program names itself, and no line warns unless something went wrong.
#include "platform/coremidi/AlsaMidiBackEnd.h"
#include "tests/app/support/ProgramDisplay.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace FirstStartLogTest_cpp {

constexpr int kPatienceMs = 120000;

struct LogLine
{
    QString type;
    QString category;
    QString text;
};

/** The lines of Qt's messages in the output; what the program writes otherwise is left out. */
QVector<LogLine> messagesIn(const QString& output)
{
    static const QRegularExpression pattern(QStringLiteral("^(debug|info|warning|critical|fatal)\\|([^|]*)\\|(.*)$"));
    QVector<LogLine> lines;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            lines.append({match.captured(1), match.captured(2), match.captured(3)});
    }
    return lines;
}

/**
    Warnings that a test machine can give a real cause for: the machine too busy for the audio
    device to keep time (its dropouts are counted and reported), no ALSA device to open, and a
    machine with sound devices but no MIDI sequencer.
*/
bool causedByTheMachine(const LogLine& line)
{
    if (line.text.contains(QLatin1String("dropped out")) || line.text.contains(QLatin1String("does not open")))
        return true;
    return line.text.contains(QLatin1String("no ALSA sequencer")) && QFileInfo::exists(QStringLiteral("/dev/snd"))
        && !zem::midi::AlsaMidiBackEnd::sequencerAvailable();
}

TEST(FirstStartLog, NamesTheProgramAndWarnsOfNothingThatDidNotGoWrong)
{
    if (!apptest::realProgramRunsHere())
        GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "QT_LOGGING_RULES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}|%{category}|%{message}"));
    // Under AddressSanitizer the leaks of Qt's own that tests/common/lsan.supp names are matched
    // only on whole stacks, as the tests built into one process ask for too.
    QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        sanitizer += QLatin1Char(':');
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral("fast_unwind_on_malloc=0"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // "-d0": Qt's own output, where the user reads the log.
    program.start(QStringLiteral(ZORVANE_PROGRAM), {QStringLiteral("-d0")});
    ASSERT_TRUE(program.waitForStarted());

    QString output;
    QDeadlineTimer deadline(kPatienceMs);
    while (!output.contains(QLatin1String("Startup: 1 \"Complete\"")) && !deadline.hasExpired()
           && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        output += QString::fromUtf8(program.readAll());
    }
    ASSERT_TRUE(output.contains(QLatin1String("Startup: 1 \"Complete\""))) << output.toStdString();
    program.terminate(); // quits as the window does
    if (!program.waitForFinished(kPatienceMs)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the program did not end:\n" << output.toStdString();
    }
    output += QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();

    const QVector<LogLine> lines = messagesIn(output);
    QStringList starts;
    QStringList unexplained;
    for (const LogLine& line : lines) {
        if (line.type == QLatin1String("debug"))
            continue;
        if (line.text.contains(QLatin1String("is starting")))
            starts << line.type + QLatin1Char(' ') + line.text;
        if (line.type != QLatin1String("info") && !causedByTheMachine(line))
            unexplained << line.type + QLatin1Char(' ') + line.category + QStringLiteral(": ") + line.text;
    }
    ASSERT_EQ(starts.size(), 1) << output.toStdString();
    EXPECT_TRUE(starts.first().startsWith(QLatin1String("info Zorvane "))) << starts.first().toStdString();
    EXPECT_TRUE(unexplained.isEmpty()) << unexplained.join('\n').toStdString();
}

} // namespace FirstStartLogTest_cpp

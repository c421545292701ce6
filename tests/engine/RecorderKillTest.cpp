// A recording cut short by SIGKILL: the file plays up to shortly before the kill.
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/WavReadBack.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace RecorderKillTest_cpp {

using namespace enginetest;

constexpr int rate = 44100;

/** Reads the helper's lines until it has written at least frames; the last count it gave,
    or -1 when it ended or took too long. */
long long runUntilWritten(QProcess& helper, long long frames)
{
    long long written = -1;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        while (helper.canReadLine()) {
            const QByteArray line = helper.readLine().trimmed();
            if (line.startsWith("WRITTEN "))
                written = line.mid(8).toLongLong();
            if (written >= frames)
                return written;
        }
        if (helper.state() == QProcess::NotRunning)
            return -1;
        helper.waitForReadyRead(100);
    }
    return -1;
}

TEST(RecorderKillTest, AKilledRecordingPlaysUpToShortlyBeforeTheKill)
{
    TestFolder folder;
    const juce::File file = folder.file("killed.wav");
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(ZORVANE_RECORDER_KILL_HELPER),
                 {QString::fromStdString(file.getFullPathName().toStdString())});
    ASSERT_TRUE(helper.waitForStarted());
    const long long written = runUntilWritten(helper, rate * 5 / 2);
    helper.kill(); // SIGKILL
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_GE(written, rate * 5 / 2) << "the helper stopped before it had written 2.5 s";

    const ReadBack read = readWithJuce(file);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.channels, 2);
    EXPECT_EQ(read.bits, 16);
    EXPECT_GE(read.frames(), written - 2 * rate) << "of " << written << " frames written";
    // The header claims no frame that is not in the file.
    EXPECT_EQ(firstFrameOffThePattern(read), "");
    if (!soxProgram().isEmpty()) {
        const ReadBack sox = readWithSox(file, false);
        ASSERT_TRUE(sox.ok()) << sox.error;
        EXPECT_EQ(sox.frames(), read.frames());
    }
}

} // namespace RecorderKillTest_cpp

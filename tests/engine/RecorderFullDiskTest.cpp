// A recording whose disk fills: the recorder gives up, and the file keeps every frame that
// reached the disk, with a header that says so, as players read it.
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/WavReadBack.h"

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

namespace RecorderFullDiskTest_cpp {

using namespace enginetest;

struct FullDisk
{
    const char* what;
    long long bytes; // the largest file the process may write
};

class RecorderFullDisk : public ::testing::TestWithParam<FullDisk>
{};

TEST_P(RecorderFullDisk, TheTakeUpToTheFullDiskPlays)
{
    TestFolder folder;
    const juce::File file = folder.file("full.wav");
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(ZORVANE_RECORDER_FULL_DISK_HELPER),
                 {QString::fromStdString(file.getFullPathName().toStdString()), QString::number(GetParam().bytes)});
    ASSERT_TRUE(helper.waitForStarted());
    ASSERT_TRUE(helper.waitForFinished(120000));
    const QByteArray output = helper.readAllStandardOutput();
    ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(helper.exitCode(), 0) << "the recorder did not give up: " << output.toStdString();
    ASSERT_TRUE(output.startsWith("ABORTED")) << output.toStdString();

    EXPECT_EQ(riffProblem(file), std::string());
    const ReadBack read = readWithJuce(file);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.channels, 2);
    EXPECT_EQ(read.bits, 16);
    // Every frame that reached the disk counts: the file ends within a frame of the limit.
    EXPECT_GT(file.getSize(), GetParam().bytes - 4);
    EXPECT_LE(file.getSize(), GetParam().bytes);
    ASSERT_GT(read.frames(), 0);
    EXPECT_EQ(firstFrameOffThePattern(read), "");
    if (!soxProgram().isEmpty()) {
        const ReadBack sox = readWithSox(file, false);
        ASSERT_TRUE(sox.ok()) << sox.error;
        EXPECT_EQ(sox.frames(), read.frames());
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, RecorderFullDisk,
                         ::testing::Values(FullDisk {"InsideTheFirstSecond", 100001},
                                           FullDisk {"AfterSomeSeconds", 1000003},
                                           FullDisk {"OnAFrameBoundary", 400104}),
                         [](const ::testing::TestParamInfo<FullDisk>& info) { return std::string(info.param.what); });

} // namespace RecorderFullDiskTest_cpp

// The master section's recording properties on the real engine: the start-up state, the
// file choice, takes numbered beside an existing file (no chosen file is ever deleted),
// the running time, the engine's abort, and choices and switches from several threads.
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/controls/support/MasterRecordingHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <climits>
#include <ostream>
#include <thread>
#include <vector>

namespace MasterRecordingTest_cpp {

using namespace controlstest;
using enginetest::readWithJuce;
using enginetest::riffProblem;

constexpr const char* kPlaceholder = "SAVE...";

/** Switches "Record" on, has the idle tick open the file, renders frames and switches it
    off again: one whole take. */
void recordTake(MasterRecordingHarness& h, int frames)
{
    h.toggle("Record", true);
    h.idle();
    ASSERT_TRUE(h.recorder().isFileOpen()) << "the take's file did not open";
    h.renderTones(frames);
    h.toggle("Record", false);
}

/** The number of frames of a complete WAV file of the folder; -1 when it is none. */
int framesOf(MasterRecordingHarness& h, const QString& name)
{
    const juce::File file = h.fileInFolder(name);
    if (riffProblem(file) != "")
        return -1;
    const enginetest::ReadBack read = readWithJuce(file);
    return read.ok() ? read.frames() : -1;
}

TEST(MasterRecordingTest, AFirstStartLocksTheSwitchUntilAFileIsChosen)
{
    MasterRecordingHarness h;
    EXPECT_FALSE(h.on("Record"));
    EXPECT_FALSE(h.editable("Record"));
    EXPECT_EQ(h.text("RecordFile"), kPlaceholder);
    EXPECT_EQ(h.text("RecordName"), kPlaceholder);
    EXPECT_EQ(h.text("RecordTime"), "00:00:00");
    EXPECT_EQ(h.masterTranslator<TwoStateTranslator>("Record")->getQStringList(), (QStringList {"Off", "On"}));

    // The file and the name are saved with the engine state; the switch and the time are not.
    auto* listed = h.masterTranslator<ChildListTranslator>("children");
    ASSERT_NE(listed, nullptr);
    const QStringList children = listed->children();
    EXPECT_TRUE(children.contains("RecordFile"));
    EXPECT_TRUE(children.contains("RecordName"));
    EXPECT_FALSE(children.contains("Record"));
    EXPECT_FALSE(children.contains("RecordTime"));
    EXPECT_LT(children.indexOf("RecordFile"), children.indexOf("RecordName"));
}

TEST(MasterRecordingTest, ASavedChoiceDoesNotComeBackAtTheNextStart)
{
    TestFolder stateFolder;
    const QString stateFile = stateFolder.path() + "/PellorEngineState.xml";
    {
        MasterRecordingHarness h;
        h.choose(h.inFolder("set.wav"));
        ASSERT_EQ(h.text("RecordName"), h.inFolder("set.wav"));
        zem::refptr<StateSerializer> writer(new StateSerializer(h.map.get()));
        ASSERT_TRUE(writer->saveToFile(stateFile, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }
    zem::refptr<StateDeSerializer> reader;
    MasterRecordingHarness h(true, [&](StateMap* map) {
        reader = new StateDeSerializer(stateFile, map, QStringLiteral("1.0.0"), QString(), QString(), true);
        ASSERT_EQ(map->stateDeSerializer(), reader.get()) << "the file was read";
    });
    // Forced: a start never arms the recorder with last session's file.
    EXPECT_EQ(h.text("RecordFile"), kPlaceholder);
    EXPECT_EQ(h.text("RecordName"), kPlaceholder);
    EXPECT_FALSE(h.editable("Record"));
}

struct ChoiceCase
{
    const char* name; // in the test's folder; null for an empty text
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c)
{
    return out << (c.name != nullptr ? c.name : "<empty>");
}

class MasterRecordingChoice : public ::testing::TestWithParam<ChoiceCase>
{};

TEST_P(MasterRecordingChoice, OnlyAWavPathInAnyLetterCaseIsTaken)
{
    const ChoiceCase& c = GetParam();
    MasterRecordingHarness h;
    const QString earlier = h.inFolder("earlier.wav");
    h.choose(earlier);
    ASSERT_TRUE(h.editable("Record"));
    h.listener->recordedSamples(44100 * 5);
    ASSERT_EQ(h.text("RecordTime"), "00:00:05");

    const QString path = c.name != nullptr ? h.inFolder(c.name) : QString();
    h.choose(path);
    EXPECT_EQ(h.text("RecordTime"), "00:00:00") << "every choice resets the time";
    if (c.accepted) {
        EXPECT_EQ(h.text("RecordFile"), path);
        EXPECT_EQ(h.text("RecordName"), path);
        EXPECT_TRUE(h.editable("Record"));
    } else {
        EXPECT_EQ(h.text("RecordFile"), kPlaceholder);
        EXPECT_EQ(h.text("RecordName"), earlier) << "the last take's name stays shown";
        EXPECT_FALSE(h.editable("Record"));
    }
    EXPECT_FALSE(h.on("Record"));
    EXPECT_TRUE(QDir(h.folder.path()).entryList(QDir::Files).isEmpty()) << "a choice writes no file";
}

INSTANTIATE_TEST_SUITE_P(Choices, MasterRecordingChoice,
                         ::testing::Values(ChoiceCase {"mix.wav", true}, ChoiceCase {"Mix.WAV", true},
                                           ChoiceCase {"mix.Wav", true}, ChoiceCase {"mix.mp3", false},
                                           ChoiceCase {"mix.wav.mp3", false}, ChoiceCase {"mixwav", false},
                                           ChoiceCase {nullptr, false}));

TEST(MasterRecordingTest, TheRefusedPlaceholderIsNotAPath)
{
    MasterRecordingHarness h;
    h.choose(kPlaceholder);
    EXPECT_EQ(h.text("RecordFile"), kPlaceholder);
    EXPECT_FALSE(h.editable("Record"));
    h.choose("relative.wav");
    EXPECT_TRUE(h.editable("Record")) << "any path ending in .wav is taken";
    h.choose("plain text");
    EXPECT_EQ(h.text("RecordFile"), kPlaceholder);
    EXPECT_FALSE(h.editable("Record"));
}

/** When an existing file is chosen, relative to a take. */
struct KeepCase
{
    const char* when;
    // Before the choice of "keep.wav": "idle", "recording" another take, "starting" (the
    // switch is on, the idle tick has not opened the file), "controller" (chosen from a
    // controller's worker thread).
    const char* situation;
};

std::ostream& operator<<(std::ostream& out, const KeepCase& c)
{
    return out << c.when;
}

class MasterRecordingKeep : public ::testing::TestWithParam<KeepCase>
{};

TEST_P(MasterRecordingKeep, ChoosingAnExistingFileNeverDeletesIt)
{
    const KeepCase& c = GetParam();
    const std::string situation = c.situation;
    MasterRecordingHarness h;
    const QByteArray precious("an earlier take the user keeps");
    h.keep("keep.wav", precious);
    h.choose(h.inFolder("other.wav"));
    if (situation == "recording" || situation == "starting")
        h.toggle("Record", true);
    if (situation == "recording") {
        h.idle();
        h.renderTones(2000);
    }

    if (situation == "controller")
        std::thread([&] { h.choose(h.inFolder("keep.wav")); }).join();
    else
        h.choose(h.inFolder("keep.wav"));
    EXPECT_EQ(h.bytesOf("keep.wav"), precious) << "at the choice";
    EXPECT_TRUE(h.editable("Record"));

    // The idle tick opens a started take's file: the one named at the start.
    h.idle();
    h.renderTones(1000);
    h.idle();
    h.toggle("Record", false);
    EXPECT_EQ(h.bytesOf("keep.wav"), precious) << "after the idle tick";
    if (situation == "recording" || situation == "starting") {
        EXPECT_EQ(framesOf(h, "other.wav"), situation == "recording" ? 3000 : 1000) << "the running take went on";
    }

    // The next take with the choice goes beside the kept file.
    recordTake(h, 700);
    EXPECT_EQ(h.text("RecordName"), h.inFolder("keep001.wav"));
    EXPECT_EQ(framesOf(h, "keep001.wav"), 700);
    EXPECT_EQ(h.bytesOf("keep.wav"), precious) << "after the next take";
}

INSTANTIATE_TEST_SUITE_P(Situations, MasterRecordingKeep,
                         ::testing::Values(KeepCase {"while idle", "idle"},
                                           KeepCase {"while another take records", "recording"},
                                           KeepCase {"between the switch and the file opening", "starting"},
                                           KeepCase {"from a controller thread", "controller"}));

TEST(MasterRecordingTest, ChoosingTheFileBeingRecordedLeavesTheTakeWhole)
{
    MasterRecordingHarness h;
    h.choose(h.inFolder("live.wav"));
    h.toggle("Record", true);
    h.idle();
    h.renderTones(3000);
    h.choose(h.inFolder("elsewhere.wav"));
    h.choose(h.inFolder("live.wav"));
    EXPECT_TRUE(h.on("Record")) << "a choice does not stop the take";
    h.renderTones(1000);
    h.toggle("Record", false);
    EXPECT_EQ(framesOf(h, "live.wav"), 4000);
    EXPECT_FALSE(QFile::exists(h.inFolder("elsewhere.wav")));
}

struct NumberingCase
{
    const char* chosen;
    std::vector<const char*> existing; // files there before the first take
    std::vector<const char*> takes;    // where the takes go, in order
};

std::ostream& operator<<(std::ostream& out, const NumberingCase& c)
{
    out << c.chosen << " with";
    for (const char* name : c.existing)
        out << " " << name;
    return out;
}

class MasterRecordingNumbering : public ::testing::TestWithParam<NumberingCase>
{};

TEST_P(MasterRecordingNumbering, EachTakeGoesToTheFirstFreeNumberBesideTheChoice)
{
    const NumberingCase& c = GetParam();
    MasterRecordingHarness h;
    for (const char* name : c.existing)
        h.keep(name, QByteArray("kept ") + name);
    h.choose(h.inFolder(c.chosen));
    int frames = 600;
    for (const char* take : c.takes) {
        SCOPED_TRACE(take);
        h.toggle("Record", true);
        EXPECT_EQ(h.text("RecordName"), h.inFolder(take)) << "shown from the start on";
        h.idle();
        h.renderTones(frames);
        h.toggle("Record", false);
        EXPECT_EQ(framesOf(h, take), frames);
        frames += 100;
    }
    for (const char* name : c.existing)
        EXPECT_EQ(h.bytesOf(name), QByteArray("kept ") + name) << name;
    // Every take kept its own frames: none was written over by a later one.
    frames = 600;
    for (const char* take : c.takes) {
        EXPECT_EQ(framesOf(h, take), frames) << take;
        frames += 100;
    }
}

INSTANTIATE_TEST_SUITE_P(Takes, MasterRecordingNumbering,
                         ::testing::Values(NumberingCase {"mix.wav", {}, {"mix.wav", "mix001.wav", "mix002.wav"}},
                                           NumberingCase {"mix.wav", {"mix.wav"}, {"mix001.wav", "mix002.wav"}},
                                           NumberingCase {"Mix.WAV", {"Mix.WAV"}, {"Mix001.wav"}},
                                           NumberingCase {
                                               "mix.wav", {"mix.wav", "mix002.wav"}, {"mix001.wav", "mix003.wav"}},
                                           NumberingCase {"set.wav.wav", {"set.wav.wav"}, {"set.wav001.wav"}},
                                           NumberingCase {"take %1.wav", {"take %1.wav"}, {"take %1001.wav"}}));

TEST(MasterRecordingTest, AFolderOfTheChosenNameIsSteppedOverLikeAFile)
{
    MasterRecordingHarness h;
    ASSERT_TRUE(QDir(h.folder.path()).mkdir("set.wav"));
    h.choose(h.inFolder("set.wav"));
    recordTake(h, 512);
    EXPECT_EQ(h.text("RecordName"), h.inFolder("set001.wav"));
    EXPECT_EQ(framesOf(h, "set001.wav"), 512);
    EXPECT_TRUE(QFileInfo(h.inFolder("set.wav")).isDir());
}

TEST(MasterRecordingTest, PastNineHundredNinetyNineTheNumberGrowsADigit)
{
    MasterRecordingHarness h;
    h.keep("mix.wav", "0");
    for (int n = 1; n <= 999; ++n)
        h.keep(QString("mix%1.wav").arg(n, 3, 10, QChar('0')), "0");
    h.choose(h.inFolder("mix.wav"));
    h.toggle("Record", true);
    EXPECT_EQ(h.text("RecordName"), h.inFolder("mix1000.wav"));
    h.toggle("Record", false);
}

TEST(MasterRecordingTest, EveryStartNamesItsFileSoAnEarlierNumberedTakeIsKept)
{
    // The engine's recorder still holds the numbered name of the second take when the
    // chosen file goes away; the third take must not land on the second.
    MasterRecordingHarness h;
    h.choose(h.inFolder("mix.wav"));
    recordTake(h, 500);
    recordTake(h, 700);
    ASSERT_EQ(framesOf(h, "mix001.wav"), 700);
    ASSERT_TRUE(QFile::remove(h.inFolder("mix.wav")));

    recordTake(h, 900);
    EXPECT_EQ(h.text("RecordName"), h.inFolder("mix.wav"));
    EXPECT_EQ(framesOf(h, "mix.wav"), 900);
    EXPECT_EQ(framesOf(h, "mix001.wav"), 700);
}

TEST(MasterRecordingTest, ARepeatedSwitchStartsAndStopsOnce)
{
    MasterRecordingHarness h;
    h.choose(h.inFolder("once.wav"));
    h.toggle("Record", true);
    h.idle();
    h.renderTones(1500);
    // The file exists now: a second start would number a new take and count from 0.
    h.toggle("Record", true);
    h.idle();
    EXPECT_EQ(h.text("RecordName"), h.inFolder("once.wav"));
    EXPECT_EQ(h.recorder().getRecordedSamples(), 1500u);
    EXPECT_TRUE(h.recorder().isFileOpen());
    h.renderTones(500);
    h.toggle("Record", false);
    h.toggle("Record", false);
    EXPECT_EQ(framesOf(h, "once.wav"), 2000);
    EXPECT_FALSE(QFile::exists(h.inFolder("once001.wav")));
}

struct TimeCase
{
    double rate;
    unsigned int frames;
    const char* shown;
};

std::ostream& operator<<(std::ostream& out, const TimeCase& c)
{
    return out << c.frames << " frames at " << c.rate << " Hz";
}

class MasterRecordingTime : public ::testing::TestWithParam<TimeCase>
{};

TEST_P(MasterRecordingTime, TheRunningTimeCountsWholeSecondsOfTheOutputRate)
{
    const TimeCase& c = GetParam();
    MasterRecordingHarness h;
    h.wrapper->setup(c.rate, MasterRecordingHarness::block);
    // From a time no case shows, so that every case must write its own.
    h.listener->recordedSamples(unsigned(c.rate) * 7);
    ASSERT_EQ(h.text("RecordTime"), "00:00:07");
    h.listener->recordedSamples(c.frames);
    EXPECT_EQ(h.text("RecordTime"), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Times, MasterRecordingTime,
    ::testing::Values(TimeCase {44100.0, 0u, "00:00:00"}, TimeCase {44100.0, 44099u, "00:00:00"},
                      TimeCase {44100.0, 44100u, "00:00:01"}, TimeCase {44100.0, 44100u * 60 - 1, "00:00:59"},
                      TimeCase {44100.0, 44100u * 60, "00:01:00"}, TimeCase {44100.0, 44100u * 3725, "01:02:05"},
                      TimeCase {44100.0, 44100u * 86399, "23:59:59"}, TimeCase {44100.0, 44100u * 86400, "00:00:00"},
                      TimeCase {44100.0, 44100u * 90000, "01:00:00"}, TimeCase {44100.0, UINT_MAX, "03:03:11"},
                      TimeCase {48000.0, 48000u * 3725, "01:02:05"}, TimeCase {48000.0, 44100u * 3725, "00:57:02"},
                      // The rate counts in whole hertz: 44100.9 Hz is taken as 44100.
                      TimeCase {44100.9, 44100u * 3725, "01:02:05"}, TimeCase {1.5, 3u, "00:00:03"}));

TEST(MasterRecordingTest, BelowOneHertzOrWithoutTheEngineTheTimeStands)
{
    MasterRecordingHarness h;
    h.listener->recordedSamples(44100 * 5);
    ASSERT_EQ(h.text("RecordTime"), "00:00:05");
    h.wrapper->setup(0.5, MasterRecordingHarness::block);
    h.listener->recordedSamples(44100 * 9);
    EXPECT_EQ(h.text("RecordTime"), "00:00:05");

    h.wrapper->setup(44100.0, MasterRecordingHarness::block);
    for (int d = 0; d < 4; ++d)
        h.device->getSignalPath(EDeck(d))->zem_pause();
    h.device = nullptr;
    ASSERT_FALSE(h.wrapper->hasDevice());
    h.master->recordedSamples(44100 * 9);
    EXPECT_EQ(h.text("RecordTime"), "00:00:05");
}

TEST(MasterRecordingTest, AnAbortSwitchesRecordOffAndTheNextTakeStarts)
{
    JuceLogCapture log;
    MasterRecordingHarness h;
    // No folder of that name: the recorder cannot open the file and gives up.
    const QString unreachable = h.inFolder("missing/take.wav");
    h.choose(unreachable);
    h.toggle("Record", true);
    ASSERT_TRUE(h.recorder().isRecording());
    h.idle();
    EXPECT_FALSE(h.on("Record"));
    EXPECT_FALSE(h.recorder().isRecording()) << "the control stopped the recorder";
    EXPECT_EQ(h.text("RecordName"), unreachable) << "the names stay";
    EXPECT_TRUE(h.editable("Record"));
    EXPECT_TRUE(log.text().contains("Aborting recording"));

    // The latch went off with the switch: the next start is no repeat.
    h.choose(h.inFolder("take.wav"));
    recordTake(h, 800);
    EXPECT_EQ(framesOf(h, "take.wav"), 800);
}

TEST(MasterRecordingTest, AnAbortWhileNotRecordingChangesNothing)
{
    MasterRecordingHarness h;
    h.choose(h.inFolder("quiet.wav"));
    h.listener->recordedSamples(44100 * 3);
    const int writes = h.map->writes.load();
    h.listener->abortingRecording();
    EXPECT_LE(h.map->writes.load() - writes, 1) << "at most the switch's own repeated Off";
    h.idle();
    EXPECT_FALSE(h.on("Record"));
    EXPECT_TRUE(h.editable("Record"));
    EXPECT_EQ(h.text("RecordName"), h.inFolder("quiet.wav"));
    EXPECT_EQ(h.text("RecordTime"), "00:00:03");
    EXPECT_FALSE(h.recorder().isRecording());
}

TEST(MasterRecordingTest, ASwitchOnBeforeAnyChoiceEndsInAnAbort)
{
    JuceLogCapture log;
    MasterRecordingHarness h;
    const bool placeholderFileBefore = QFile::exists(kPlaceholder);
    h.toggle("Record", true);
    h.idle();
    EXPECT_FALSE(h.on("Record"));
    EXPECT_FALSE(h.recorder().isRecording());
    EXPECT_EQ(h.text("RecordName"), kPlaceholder);
    EXPECT_EQ(QFile::exists(kPlaceholder), placeholderFileBefore) << "the placeholder is no file name";
}

TEST(MasterRecordingTest, ChoicesAndSwitchesFromThreeThreads)
{
    // The GUI thread chooses files (kept ones among them), a controller's worker thread
    // works the switch, and the idle thread renders and ticks, so the running time and
    // the aborts arrive there.
    JuceLogCapture log;
    MasterRecordingHarness h;
    const char* kept[] = {"a.wav", "b.wav"};
    for (const char* name : kept)
        h.keep(name, QByteArray("kept ") + name);
    const QString choices[] = {h.inFolder("a.wav"), h.inFolder("b.wav"), h.inFolder("c.wav"), h.inFolder("d.mp3")};
    std::atomic<int> running {2};
    std::thread gui([&] {
        for (int i = 0; i < 200; ++i)
            h.choose(choices[i % 4]);
        --running;
    });
    std::thread controller([&] {
        for (int i = 0; i < 200; ++i)
            h.toggle("Record", i % 2 == 0);
        --running;
    });
    for (int i = 0; i < 100 || running.load() > 0; ++i) {
        h.renderTones(64);
        h.idle();
    }
    gui.join();
    controller.join();

    h.toggle("Record", false);
    h.idle();
    EXPECT_FALSE(h.recorder().isRecording());
    for (const char* name : kept)
        EXPECT_EQ(h.bytesOf(name), QByteArray("kept ") + name) << name;
    // Every take that opened is a whole file.
    for (const QString& name : QDir(h.folder.path()).entryList({"*.wav"}, QDir::Files)) {
        if (name != "a.wav" && name != "b.wav") {
            EXPECT_EQ(riffProblem(h.fileInFolder(name)), "") << name.toStdString();
        }
    }

    // Afterwards the control acts as before.
    h.choose(h.inFolder("after.wav"));
    recordTake(h, 256);
    EXPECT_EQ(framesOf(h, "after.wav"), 256);
}

} // namespace MasterRecordingTest_cpp

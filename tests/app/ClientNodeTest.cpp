// The client node between the device host and the engine root: the output-pair lists it
// builds from the running device, the pairs an audio block renders into (through the real
// host, over fake outputs and the virtual one), the engine root reached only once built,
// the audio format it hands on, and the load and memory figures of its idle tick.
#include "app/client/PellorClient.h"
#include "app/engine/PellorEngine.h"
#include "engine/core/PellorTimer.h"
#include "foundation/state/Property.h"
#include "foundation/thread/AudioRenderingProfilier.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "platform/mach/TaskInfo.h"
#include "tests/app/support/ClientNodeRig.h"
#include "tools/vfspack/VfsContainerWriter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace ClientNodeTest_cpp {

using apptest::ClientNodeRig;
using apptest::EngineEntries;
using apptest::FakeCycles;
using zem::coreaudio::AudioObjectID;

const char* const kMaster = "/Client/MasterOutput";
const char* const kCue = "/Client/CueOutput";

// The names count from 0, so pairs(2) is "Stereo Output 0" and "Stereo Output 1", and pairs(0) is
// an empty list.
QStringList pairs(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("Stereo Output %1").arg(i);
    return list;
}

// --- The output-pair lists --------------------------------------------------------------------

TEST(ClientNodeOutputs, EachStereoPairOfTheRunningOutputIsOfferedAndTheCueTakesTheSecond)
{
    struct Case
    {
        unsigned channels;
        int pairs;
        int cue;
    };
    // The number of pairs is half the channels, rounded down: 3 channels make one pair and the odd
    // channel is not offered. The cue takes pair 1 where there is one, so 4 channels give 1, while
    // 2 or 3 channels leave it on pair 0 with the master.
    const Case cases[] = {{6, 3, 1}, {2, 1, 0}, {3, 1, 0}, {4, 2, 1}};
    for (const Case& c : cases) {
        // A rig for each case, so the cue index comes from this device's own channel count and not
        // from a list left by the case before.
        ClientNodeRig rig;
        rig.start(rig.addOutput("Out", c.channels));
        SCOPED_TRACE(testing::Message() << c.channels << " channels");
        EXPECT_EQ(rig.entries(kMaster), pairs(c.pairs));
        EXPECT_EQ(rig.entries(kCue), pairs(c.pairs));
        EXPECT_EQ(rig.index(kMaster), 0);
        EXPECT_EQ(rig.index(kCue), c.cue);
        EXPECT_EQ(rig.text(kMaster), "Stereo Output 0");
        // The client's own pair numbers are checked beside the translators' indexes, since the two
        // must agree for the shown choice to be the pair in use.
        EXPECT_EQ(rig.client->masterPair(), 0);
        EXPECT_EQ(rig.client->cuePair(), c.cue);
    }
}

TEST(ClientNodeOutputs, ChoosingAnotherDeviceRebuildsTheListsAndASelectionMovesThePair)
{
    ClientNodeRig rig;
    rig.addOutput("Wide", 8);
    rig.start(rig.addOutput("Narrow", 2));
    ASSERT_EQ(rig.entries(kMaster), pairs(1));

    // Two channels grow to eight, so the lists go from one pair to four and the cue moves from
    // pair 0 to pair 1 without being chosen.
    ASSERT_TRUE(rig.selectHost("AudioDevices", "Wide"));
    EXPECT_EQ(rig.entries(kMaster), pairs(4));
    EXPECT_EQ(rig.index(kCue), 1);
    EXPECT_EQ(rig.client->cuePair(), 1);

    // Neither 3 nor 2 is a default, and the one-pair device chosen below has neither, so finding 0
    // there shows that the old choice was dropped.
    rig.translator<StringListTranslator>(kMaster)->setCurrentIdx(3);
    rig.translator<StringListTranslator>(kCue)->setCurrentIdx(2);
    EXPECT_EQ(rig.client->masterPair(), 3);
    EXPECT_EQ(rig.client->cuePair(), 2);

    // A new device starts both lists afresh.
    ASSERT_TRUE(rig.selectHost("AudioDevices", "Narrow"));
    EXPECT_EQ(rig.entries(kCue), pairs(1));
    EXPECT_EQ(rig.client->masterPair(), 0);
    EXPECT_EQ(rig.client->cuePair(), 0);
}

// The rig is started but initEngine is not called, so engine() and timer() must still be null. No
// idle tick has run either, which leaves the figures at their initial values.
TEST(ClientNodeOutputs, TheQuitRequestAndTheFiguresStartOff)
{
    ClientNodeRig rig;
    rig.start(rig.addOutput("Out", 2));
    auto* quit = rig.translator<TwoStateTranslator>("/Client/Quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(quit->state());
    EXPECT_EQ(rig.text("/Client/CPUUsage"), "0 %");
    EXPECT_EQ(rig.translator<IntegerTranslator>("/Client/MemoryUsed")->value(), 0);
    EXPECT_EQ(rig.translator<IntegerTranslator>("/Client/MemoryPeak")->value(), 0);
    EXPECT_EQ(rig.client->engine(), nullptr);
    EXPECT_EQ(rig.client->timer(), nullptr);
}

TEST(ClientNodeOutputs, TheChannelPairOfASelectionWrapsAroundThePairsThereAre)
{
    // Only the addresses of these buffers are compared, so one sample each is enough.
    float a[1], b[1], c[1], d[1], e[1];
    float* channels[5] = {a, b, c, d, e};
    struct Case
    {
        int index;
        int count;
        float* left;
        float* right;
    };
    // The pair is the index modulo count / 2, and pair p uses channels 2p and 2p + 1. Index 3 of 4
    // channels is 3 % 2 = 1, so c and d; index 5 of 2 channels is 5 % 1 = 0, so a and b. With 5
    // channels there are still two pairs, and e is never handed out.
    const Case cases[] = {{0, 4, a, b}, {1, 4, c, d}, {3, 4, c, d}, {2, 4, a, b},
                          {5, 2, a, b}, {1, 5, c, d}, {2, 5, a, b}};
    for (const Case& k : cases) {
        // Starts as two nulls, so a side that was not assigned would fail the comparison.
        float* pair[2] = {};
        assignChannelOut(k.index, channels, k.count, pair);
        EXPECT_EQ(pair[0], k.left) << k.index << " of " << k.count;
        EXPECT_EQ(pair[1], k.right) << k.index << " of " << k.count;
    }
}

// --- The idle tick's figures ------------------------------------------------------------------

std::atomic<std::uint64_t> g_residentBytes {0};
// Cleared by a test to make the reader report failure. It is global, so it outlives the test
// unless it is set back.
std::atomic<bool> g_residentReadable {true};

// Writes the figure even when it reports failure, so a caller that ignored the result would show
// that figure instead of 0.
bool injectedResidentSize(std::uint64_t* bytes)
{
    *bytes = g_residentBytes.load();
    return g_residentReadable.load();
}

/** The figures the test hands in for the task's resident size, for the object's life. */
class InjectedMemory
{
public:
    // Keeps the reader it displaces, so that the destructor can put it back.
    InjectedMemory() { m_previous = zem::platform::setResidentSizeReader(&injectedResidentSize); }
    ~InjectedMemory()
    {
        zem::platform::setResidentSizeReader(m_previous);
        // A test may have left the flag false; the next object has to start with a readable task.
        g_residentReadable = true;
    }
    // A shift by 20 turns megabytes into bytes: 480 becomes 503316480, which the client shows as
    // 480 again.
    void setMB(std::uint64_t mb) { g_residentBytes = mb << 20; }

private:
    zem::platform::ResidentSizeReader m_previous = nullptr;
};

class ClientNodeIdle : public ::testing::Test
{
protected:
    // The output has no cycles run on it in these tests; only idle() is called, so the figures
    // change by ticks alone.
    ClientNodeIdle() { rig.start(rig.addOutput("Out", 2)); }

    // The update comes once in 22 calls. Tests that pass 22 each time stay in step with it, so
    // each such call contains exactly one update.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            rig.client->idle();
    }
    int used() const { return rig.translator<IntegerTranslator>("/Client/MemoryUsed")->value(); }
    int peak() const { return rig.translator<IntegerTranslator>("/Client/MemoryPeak")->value(); }

    // Declared before the rig on purpose: the injected reader is in place before the client is
    // built, and is taken out only after the client is gone.
    InjectedMemory memory;
    ClientNodeRig rig;
};

TEST_F(ClientNodeIdle, TheFiguresAreUpdatedOnEvery22ndTick)
{
    memory.setMB(480);
    ticks(21);
    EXPECT_EQ(used(), 0) << "nothing before the 22nd tick";
    ticks(1);
    EXPECT_EQ(used(), 480);
    memory.setMB(490);
    // A second round of 21 and 1 shows a repeating period and not just a delay at the start: the
    // new 490 stays unseen until the 44th tick.
    ticks(21);
    EXPECT_EQ(used(), 480);
    ticks(1);
    EXPECT_EQ(used(), 490);
    EXPECT_EQ(peak(), 490);
}

TEST_F(ClientNodeIdle, OnlyARisingPeakAboveTheThresholdWarnsAndRaisesIt)
{
    // The text stops just before the figure, so it counts any warning as it is and one exact
    // warning with " 612 MB" added. It is compared letter for letter with the logged message.
    const QString warning =
        QStringLiteral("void PellorClient::updateMemoryMetrics() MEMORY WARNING: Memory exeeded a Threshold; Current:");
    memory.setMB(480);
    ticks(22);
    // Sets the peak by hand, so that the first step's 612 is a rise over 600.
    rig.translator<IntegerTranslator>("/Client/MemoryPeak")->setValue(600);

    struct Step
    {
        std::uint64_t mb;
        int peak;
        bool warns;
        int threshold;
    };
    // 612 passes the peak of 600 and warns, leaving the threshold at 600. 650 passes both the peak
    // of 612 and that threshold, warns, and leaves 700. 550 and 640 stay below the peak of 650, so
    // the shown use follows them while peak and threshold stand still.
    const Step steps[] = {{612, 612, true, 600}, {650, 650, true, 700}, {550, 650, false, 700}, {640, 650, false, 700}};
    for (const Step& step : steps) {
        // A capture for each step, so the counts do not include warnings of earlier steps.
        LogCapture log;
        memory.setMB(step.mb);
        ticks(22);
        EXPECT_EQ(used(), int(step.mb));
        EXPECT_EQ(peak(), step.peak) << step.mb;
        EXPECT_EQ(log.count(warning), step.warns ? 1 : 0) << step.mb << ": " << log.messages().join('\n').toStdString();
        if (step.warns) {
            EXPECT_EQ(log.count(warning + QStringLiteral(" %1 MB").arg(step.mb)), 1)
                << log.messages().join('\n').toStdString();
        }
        EXPECT_EQ(rig.client->memoryWarningThreshold(), step.threshold) << step.mb;
    }
}

TEST_F(ClientNodeIdle, AnUnreadableTaskShowsNoMemoryAndKeepsThePeak)
{
    memory.setMB(700);
    ticks(22);
    ASSERT_EQ(peak(), 700);
    // The injected size is still 700 MB, so the 0 expected below can only come from the reader's
    // failure result.
    g_residentReadable = false;
    ticks(22);
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(peak(), 700);
}

TEST_F(ClientNodeIdle, TheLoadShowsAsPercent)
{
    const struct
    {
        double load;
        const char* shown;
    } cases[] = {{1.0, "100 %"}, {0.25, "25 %"}, {0.0, "0 %"}};
    // The load is a fraction of 1, so 0.25 shows as 25 %. The case of 0.0 comes after a higher
    // one, so "0 %" there is a real update and not the initial text.
    for (const auto& c : cases) {
        rig.client->profiler()->load.store(c.load);
        ticks(22);
        EXPECT_EQ(rig.text("/Client/CPUUsage"), c.shown) << c.load;
    }
}

TEST(ClientNodeTaskInfo, TheResidentSizeOfThisProcessIsReadFromTheKernel)
{
    // Both results start at 0, so a call that reported success without writing a size would fail
    // the checks.
    std::uint64_t bytes = 0;
    ASSERT_TRUE(zem::platform::readStatmResidentSize(&bytes));
    EXPECT_GT(bytes, std::uint64_t(1) << 20) << "a test program holds more than a megabyte";
    std::uint64_t again = 0;
    EXPECT_TRUE(zem::platform::taskResidentSize(&again));
    EXPECT_GT(again, 0u);
}

// --- The content folders ----------------------------------------------------------------------

/** Reads a file through Qt's file classes; "<closed>" when it does not open. */
QByteArray readThroughQt(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<closed>");
    // An empty file gives an empty array, which stays distinct from the marker for a file that did
    // not open.
    return file.readAll();
}

/** Writes a container of path -> contents into folder. */
bool writeContainer(const QString& folder, const QString& name,
                    const std::vector<std::pair<QString, QByteArray>>& files)
{
    // Stops at the first file the writer refuses, and then no container is written.
    VfsContainerWriter writer;
    for (const auto& file : files)
        if (!writer.addFile(file.first, file.second))
            return false;
    // The folder is made first, because the container is written straight into it.
    return QDir().mkpath(folder) && writer.write(folder + QLatin1Char('/') + name, VfsContainerWriter::Kind::Plain);
}

/** The user setting "Content Location" for the object's life. */
class ContentLocation
{
public:
    // Must be in place before initContent is called. Both tests declare it before the rig, so the
    // setting also outlasts the client.
    explicit ContentLocation(const QString& value) { QSettings().setValue(kKey, value); }
    ~ContentLocation() { QSettings().remove(kKey); }

private:
    static constexpr const char* kKey = "Content Location";
};

TEST(ClientNodeContent, TheUsersContentFolderComesFirstAndARelativeLocationLiesBelowTheInstallation)
{
    const QString tmp = qEnvironmentVariable("ZORVANE_TEST_TMP", QDir::tempPath());
    // QTemporaryDir creates only the last folder of its template, so the parent has to exist.
    QDir().mkpath(tmp);
    QTemporaryDir folders(tmp + QStringLiteral("/client-content-XXXXXX"));
    ASSERT_TRUE(folders.isValid());
    const QString user = folders.path() + QStringLiteral("/User");
    const QString loops = folders.path() + QStringLiteral("/Loops");
    // Both containers hold who.txt under the same path with different contents, so the text read
    // tells which folder won. Loops/Only/b.txt is in the second container alone and shows that
    // this folder is watched too.
    ASSERT_TRUE(writeContainer(user, "User.vfsb", {{"Skins/Which/who.txt", "user"}}));
    ASSERT_TRUE(writeContainer(loops, "Loops.vfsb", {{"Skins/Which/who.txt", "location"}, {"Loops/Only/b.txt", "b"}}));

    // Joined below the installation as given, so the relative path climbs out of it.
    const QString relative = QDir(applicationDirPath()).relativeFilePath(loops);
    // Without this check an absolute path would pass the test without trying the relative case.
    ASSERT_TRUE(QDir::isRelativePath(relative)) << relative.toStdString();
    ContentLocation location(relative);

    ClientNodeRig rig;
    rig.hostSettings["PELLORContent"] = user.toStdString();
    rig.start(rig.addOutput("Out", 2));
    EXPECT_EQ(readThroughQt("vfs:/Loops/Only/b.txt"), "<closed>") << "no vfs: paths before initContent";
    rig.client->initContent();
    EXPECT_EQ(readThroughQt("vfs:/Skins/Which/who.txt"), "user") << "the user's folder is watched first";
    EXPECT_EQ(readThroughQt("/vfs:/Loops/Only/b.txt"), "b");
    // The containers are still on disk and the setting still stands, so the file can only be out
    // of reach because the client is gone.
    rig.destroy();
    EXPECT_EQ(readThroughQt("vfs:/Loops/Only/b.txt"), "<closed>") << "the handler goes with the client";
}

TEST(ClientNodeContent, AnAbsoluteLocationIsWatchedAsItIs)
{
    const QString tmp = qEnvironmentVariable("ZORVANE_TEST_TMP", QDir::tempPath());
    QDir().mkpath(tmp);
    QTemporaryDir folders(tmp + QStringLiteral("/client-content-XXXXXX"));
    ASSERT_TRUE(folders.isValid());
    const QString loops = folders.path() + QStringLiteral("/Absolute");
    ASSERT_TRUE(writeContainer(loops, "Mine.vfsb", {{"Mine/Here/a.txt", "absolute"}}));
    // No user folder is set in this test, so the file can only be found through this location.
    ContentLocation location(loops);

    ClientNodeRig rig;
    rig.start(rig.addOutput("Out", 2));
    rig.client->initContent();
    EXPECT_EQ(readThroughQt("vfs:/Mine/Here/a.txt"), "absolute");
}

// --- The engine root behind the client --------------------------------------------------------

TEST(ClientNodeEngine, TheMasterRendersIntoTheSelectedPairWrappedToTheBlocksPairs)
{
    enginetest::TestFolder folder;
    const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 6.0);
    const juce::File file = folder.file("client.wav");
    ASSERT_TRUE(enginetest::writeWav(file, track.left, track.right));

    ClientNodeRig rig;
    const AudioObjectID quad = rig.addOutput("Quad", 4);
    const AudioObjectID mono = rig.addOutput("Mono", 1);
    rig.start(quad);
    FakeCycles cycles(rig, quad, 4);
    // Four silent channels and a counted block: the host already calls the client, which has no
    // engine to render with.
    ASSERT_TRUE(cycles.run(2)) << "the host runs the device before the engine exists";
    EXPECT_EQ(cycles.peaks, std::vector<double>(4, 0.0));
    EXPECT_EQ(rig.client->profiler()->frames.load(), cycles.frames) << "the profiler runs without engine";

    ASSERT_NE(rig.initEngine(), nullptr);
    ASSERT_NO_FATAL_FAILURE(apptest::playDeckOne(rig, cycles, file));

    // Master on pair 0, cue on pair 1.
    cycles.clearPeaks();
    EXPECT_TRUE(cycles.runUntilLoud(0, 1)) << "the master plays on channels 0-1";

    // A selection beyond the block's two pairs: 3 modulo 2 is pair 1.
    ASSERT_TRUE(rig.property(kMaster)->replace(StringListTranslator::createInitialState(3, 0, pairs(4)), false));
    ASSERT_EQ(rig.client->masterPair(), 3);
    // Lets the move to the other pair take effect before the peaks are cleared, so that sound
    // still on channels 0-1 is not counted.
    cycles.run(2);
    cycles.clearPeaks();
    EXPECT_TRUE(cycles.runUntilLoud(2, 3)) << "the master plays on channels 2-3";
    EXPECT_EQ(cycles.peaks[0], 0.0);
    EXPECT_EQ(cycles.peaks[1], 0.0);

    // A block of one channel has no pair: nothing reaches the engine root, the profiler runs.
    ASSERT_TRUE(rig.selectHost("AudioDevices", "Mono"));
    // One channel makes 1 / 2 = 0 pairs, so the list is empty and there is no number of pairs to
    // wrap a selection by.
    EXPECT_EQ(rig.entries(kMaster), QStringList());
    FakeCycles single(rig, mono, 1);
    EngineEntries entries;
    entries.expectOne(rig.client->timer());
    // Zeroed so that the frame count checked below must come from the one-channel blocks and not
    // from the earlier ones.
    rig.client->profiler()->frames.store(0);
    ASSERT_TRUE(single.run(3));
    EXPECT_EQ(entries.count.load(), 0);
    EXPECT_EQ(single.peaks[0], 0.0);
    EXPECT_EQ(rig.client->profiler()->frames.load(), single.frames);

    ASSERT_TRUE(rig.selectHost("AudioDevices", "Quad"));
    FakeCycles back(rig, quad, 4);
    ASSERT_TRUE(back.run(1));
    EXPECT_EQ(entries.count.load(), 1) << "a block with a pair reaches it again";
}

/** Records progress and, at the first report, what the test wants to do in the middle of the
    engine root's assembly. */
class ProgressDuringAssembly : public apptest::RecordingProgress
{
public:
    void setProgress(float value, const QString& message) override
    {
        RecordingProgress::setProgress(value, message);
        // The base class has already added this report, so a size of 1 means the first one. The
        // callback therefore runs once, inside initEngine, which does not go on until it returns.
        if (reports.size() == 1 && during)
            during();
    }
    std::function<void()> during;
};

/** Waits until the audio thread has delivered n more blocks to the client. */
bool waitForBlocks(PellorClient* client, int n)
{
    // A changed callbackEntry counts as a block. It is polled about once a millisecond, and
    // several blocks between two polls count as one, so at least n - 1 full blocks follow the
    // first change seen. After ten seconds without enough changes the result is false.
    const zemUtils::AudioRenderingProfilier* profiler = client->profiler();
    double last = profiler->callbackEntry.load();
    QElapsedTimer waited;
    waited.start();
    while (n > 0 && waited.elapsed() < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double now = profiler->callbackEntry.load();
        if (now != last) {
            last = now;
            --n;
        }
    }
    return n == 0;
}

TEST(ClientNodeEngine, BlocksOfTheVirtualOutputReachTheEngineRootOnlyOnceItIsBuilt)
{
    ClientNodeRig rig;
    // The virtual output delivers its blocks on a thread of its own, so this test waits for them
    // and does not run cycles by hand.
    rig.start(rig.addVirtualOutput(2));
    ASSERT_TRUE(waitForBlocks(rig.client.get(), 3)) << "the virtual output runs before the engine exists";
    EXPECT_EQ(rig.client->engine(), nullptr);

    EngineEntries entries;
    // Stays false if the callback never runs, so an assembly without any progress report fails the
    // test as well.
    bool quietWhileBuilding = false;
    ProgressDuringAssembly progress;
    progress.during = [&] {
        // The clock exists, the root is being built: blocks still go past it.
        entries.expectOne(rig.client->timer());
        // Waiting for four blocks proves that audio kept running during the assembly; without it a
        // count of 0 could just mean that no block came.
        quietWhileBuilding = waitForBlocks(rig.client.get(), 4) && entries.count.load() == 0;
    };
    rig.client->initEngine(&progress, rig.views.get());
    EXPECT_TRUE(quietWhileBuilding) << "no block reached the root while it was being built";
    ASSERT_NE(rig.client->engine(), nullptr);
    EXPECT_TRUE(waitForBlocks(rig.client.get(), 3));
    // At least three blocks have passed and the count is still 1, so it tells that the root was
    // reached, not how many blocks it got.
    EXPECT_EQ(entries.count.load(), 1) << "the built root gets the blocks";
}

TEST(ClientNodeEngine, TheSampleRateReachesTheEngineAndATextThatIsNoNumberKeepsThePreviousOne)
{
    ClientNodeRig rig;
    rig.start(rig.addOutput("Out", 2));
    // Opened before initEngine, so that the set-up message logged on the way is caught.
    LogCapture log;
    rig.initEngine();
    EXPECT_EQ(rig.client->audioInfo().sampleRate, 44100u);
    EXPECT_EQ(int(rig.client->audioInfo().bufferSize), rig.bufferSize());
    EXPECT_EQ(log.count(QStringLiteral("Engine set up for 44100 Hz, %1 frames").arg(rig.bufferSize())), 1)
        << "initContent hands the format on";

    ASSERT_TRUE(rig.selectHost("AudioDeviceSampleRates", "48000"));
    EXPECT_EQ(rig.client->audioInfo().sampleRate, 48000u);
    // The frame count is left out of the text, so the match rests on the rate alone.
    EXPECT_EQ(log.count(QStringLiteral("Engine set up for 48000 Hz")), 1);

    // A rate text that is no rate: the client keeps the rate it had.
    Property* rates = rig.property("/Host/AudioDeviceSampleRates");
    // A word, a zero and an empty text: none gives a usable rate, so 48000 has to survive all
    // three.
    for (const char* text : {"fast", "0", ""}) {
        rates->replace(StringListTranslator::createInitialState(0, 0, QStringList {text}), false);
        EXPECT_EQ(rig.client->audioInfo().sampleRate, 48000u) << text;
    }
    // Hands the format on once more while the rate text is still empty, which is when a rate of 0
    // could reach the engine.
    rig.client->initContent();
    EXPECT_EQ(rig.client->audioInfo().sampleRate, 48000u);
    // The leading space matters: "48000 Hz" also ends in "0 Hz", but only a rate of exactly 0 has
    // a space before that digit.
    EXPECT_EQ(log.count(QStringLiteral(" 0 Hz")), 0);
}

} // namespace ClientNodeTest_cpp

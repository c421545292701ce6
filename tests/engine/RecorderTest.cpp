// The master recorder on its own: 16-bit conversion read back by two readers, every frame
// in the file when the stop returns, replacing an existing file, failures reported once
// on the idle thread, the recorded-samples count, a full ring, restarts and teardown,
// and commands, idle ticks and the audio thread all at once.
#include "engine/master/BackgroundRecorder.h"
#include "engine/master/CircularBuffer.h"
#include "engine/master/Recorder.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/DeckModelHarness.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/RecordingObserver.h"
#include "tests/engine/support/WavReadBack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>

namespace RecorderTest_cpp {

using namespace enginetest;

// A signal whose 16-bit values count: reading a frame back tells which frame it was.
// (m + 0.5) / 32768 is written as exactly m.
constexpr int period = 60000;
// Values run from -30000 to 29999, so each fits in 16 bits without clipping: frame 0 gives -30000,
// frame 30000 gives 0 and frame 60000 gives -30000 again. Frames a whole period apart share a
// value, so a value tells the frame modulo 60000.
int counterValue(long long frame)
{
    return int(frame % period) - period / 2;
}
// The added half puts the sample in the middle of a 16-bit step, clear of the edges where rounding
// down would tip it into the value below.
double counterSample(long long frame)
{
    return (counterValue(frame) + 0.5) / 32768.0;
}

/** Passes counting frames to a recorder, block by block, from frame 0 on. */
struct CounterFeed
{
    explicit CounterFeed(int largestBlock)
        : left(size_t(largestBlock))
        , right(size_t(largestBlock))
    {
    }

    /** Puts the next n frames in left and right; allocates only when n exceeds the block
        size given at construction. */
    void fill(int n)
    {
        // A feed made with size 0 grows here on its first block. A feed used on a real-time thread
        // has to be built with its largest block, or this resize shows up in the allocation
        // counts.
        if (size_t(n) > left.size()) {
            left.resize(size_t(n));
            right.resize(size_t(n));
        }
        // The right channel runs half a period ahead of the left: frame 0 carries -30000 on the
        // left and 0 on the right. Swapped channels therefore fail a check whose first frame is
        // given.
        for (int i = 0; i < n; ++i) {
            left[size_t(i)] = counterSample(next + i);
            right[size_t(i)] = counterSample(next + i + period / 2);
        }
        // The numbering moves on whether or not the target accepts the frames. Frames that a
        // recorder drops or ignores leave a gap that the file check can see.
        next += n;
    }

    template <typename Target>
    void pass(Target& target, int n)
    {
        // The target needs a process(left, right, n) call. The ring test has a write call to feed
        // instead, so it uses fill alone and passes the arrays on itself.
        fill(n);
        target.process(left.data(), right.data(), n);
    }

    long long next = 0;
    std::vector<double> left;
    std::vector<double> right;
};

/** The file holds the counting frames first, first + 1, ... (first -1: wherever its first
    frame is), frames of them (-1: any number but none). */
::testing::AssertionResult holdsCounterRun(const ReadBack& file, long long first, int frames)
{
    if (!file.ok())
        return ::testing::AssertionFailure() << file.error;
    if (file.channels != 2 || file.bits != 16)
        return ::testing::AssertionFailure() << file.channels << " channels of " << file.bits << " bits";
    // With frames at -1 an empty file is refused, which also guarantees that left[0] exists for
    // the search of the first frame below.
    if (frames >= 0 ? file.frames() != frames : file.frames() == 0)
        return ::testing::AssertionFailure() << file.frames() << " frames, expected " << frames;
    // Inverts counterValue: a first left value of -29000 gives frame 1000. The result is the frame
    // number modulo the period, which is enough because the comparison below is periodic too.
    if (first < 0)
        first = file.left[0] + period / 2;
    // Both channels must advance by one count per frame. A lost or repeated frame shifts what
    // follows it, and the message names the first place where the run breaks.
    for (int i = 0; i < file.frames(); ++i)
        if (file.left[size_t(i)] != counterValue(first + i)
            || file.right[size_t(i)] != counterValue(first + i + period / 2))
            return ::testing::AssertionFailure() << "frame " << i << " is (" << file.left[size_t(i)] << ", "
                                                 << file.right[size_t(i)] << "), expected frame " << first + i;
    return ::testing::AssertionSuccess();
}

/** Records the engine's notifications; stops the recorder when told of an abort, as the
    master-section control does. */
class AbortObserver : public RecordingObserver
{
public:
    void abortingRecording() override
    {
        // The call is recorded before the stop, so a test polling callsNamed finds the abort even
        // though the recorder is switched off within the same notification.
        RecordingObserver::abortingRecording();
        if (Recorder* target = stopOnAbort.load())
            target->stopRecording();
    }

    std::vector<std::string> callsNamed(const std::string& name) const
    {
        // Returns the matching calls whole, with their arguments, in the order recorded. Including
        // the opening bracket in the comparison keeps a name from matching a longer one that
        // begins the same way.
        std::vector<std::string> found;
        for (const std::string& call : calls())
            if (call.compare(0, name.size() + 1, name + "(") == 0)
                found.push_back(call);
        return found;
    }

    // Null by default, so an abort is then just recorded and the recorder stays switched on until
    // the test stops it.
    std::atomic<Recorder*> stopOnAbort {nullptr};
};

// Holds a recorder wired to a listener with one observer, a folder for its files and a capture of
// the log. No idle thread runs here: the tests call idle() themselves, so notifications expected
// on the idle thread must come on the thread that calls it.
class RecorderTest : public ::testing::Test
{
protected:
    RecorderTest()
        : map(makeStateMap())
        , listener(new EngineListener(map.get()))
    {
        // The observer is attached before the recorder exists, so it misses nothing the recorder
        // reports from its construction on.
        listener->addObserver(&observer);
        recorder.reset(new Recorder(listener.get()));
    }

    ~RecorderTest() override
    {
        // The recorder goes first, while its listener and observer are still connected and the
        // folder still exists. The observer is then detached before it is destroyed as a member. A
        // test may already have reset the recorder; a second reset does nothing.
        recorder.reset();
        listener->removeObserver(&observer);
    }

    /** Starts a recording to file and has the idle tick open it. */
    void startTo(const juce::File& file)
    {
        // The order matters: the file is chosen, the start is requested, and the idle tick does
        // the opening. A failed assertion here leaves this helper but not the calling test, which
        // carries on after it.
        recorder->setOutputFile(file);
        recorder->startRecording();
        recorder->idle();
        ASSERT_TRUE(recorder->isFileOpen()) << log.text().toStdString();
    }

    JuceLogCapture log;
    // The map is declared before the listener because members are initialised in declaration order
    // and the listener is built from map.get().
    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    AbortObserver observer;
    TestFolder folder;
    std::unique_ptr<Recorder> recorder;
};

TEST_F(RecorderTest, SamplesBecomeSixteenBitValuesThatTwoReadersReadBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double sample;
        int written;
    };
    // The expected values round down, not towards zero: -1e-9 becomes -1 while 1e-9 becomes 0.
    // Full scale is slightly less than 32768 steps, since 0.25 gives 8191 and not 8192. Samples
    // beyond full scale and the infinities clamp to the end values, and NaN becomes silence.
    const Case cases[] = {
        {1.0, 32767}, {-1.0, -32768}, {0.5, 16383}, {-0.5, -16384}, {0.0, 0},
        {1.5, 32767}, {-3.0, -32768}, {1e-9, 0},    {-1e-9, -1},    {nan, 0},
        {inf, 32767}, {-inf, -32768}, {0.25, 8191}, {-0.25, -8192}, {0.99999, 32767},
    };
    const int n = int(std::size(cases));
    // The right channel takes the cases in reverse order.
    std::vector<double> left, right;
    for (int i = 0; i < n; ++i) {
        left.push_back(cases[i].sample);
        right.push_back(cases[n - 1 - i].sample);
    }
    // Set before the start, because the header of the file is expected to carry this rate.
    recorder->setSampleRate(48000.0);
    const juce::File file = folder.file("conversion.wav");
    startTo(file);
    recorder->process(left.data(), right.data(), n);
    recorder->stopRecording();

    EXPECT_EQ(riffProblem(file), "");
    const ReadBack juce = readWithJuce(file);
    const ReadBack sox = soxProgram().isEmpty() ? ReadBack() : readWithSox(file);
    // JUCE's result comes first on purpose: the skip for a missing sox leaves the test, and by
    // then the first reader's checks have all run.
    for (const ReadBack* read : {&juce, &sox}) {
        if (read == &sox && soxProgram().isEmpty())
            GTEST_SKIP() << "sox is not installed: the second reader is missing (scripts/packages.txt lists it)";
        SCOPED_TRACE(read == &juce ? "JUCE" : "sox");
        ASSERT_TRUE(read->ok()) << read->error;
        EXPECT_EQ(read->sampleRate, 48000.0);
        EXPECT_EQ(read->channels, 2);
        EXPECT_EQ(read->bits, 16);
        ASSERT_EQ(read->frames(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(read->left[size_t(i)], cases[i].written) << "sample " << cases[i].sample;
            EXPECT_EQ(read->right[size_t(i)], cases[n - 1 - i].written) << "sample " << cases[n - 1 - i].sample;
        }
    }
}

TEST_F(RecorderTest, EveryFramePassedOnIsInTheFileWhenTheStopReturns)
{
    // The stop comes straight after the last block, while the writer is still behind; the
    // file must be complete, header and all, before any idle tick.
    struct Case
    {
        int block;
        int total;
    };
    // No total exceeds the 44100 frames the ring holds, so nothing is dropped however late the
    // writer runs. 40000 frames in blocks of 512 end with a short block of 64, single frames
    // exercise many tiny passes, and 44100 in one pass fills the ring exactly.
    for (const Case c : {Case {512, 40000}, Case {1, 3000}, Case {44100, 44100}}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << c.block << ", " << c.total << " frames");
        const juce::File file = folder.file(QString("all%1.wav").arg(c.block));
        startTo(file);
        CounterFeed feed(c.block);
        for (int done = 0; done < c.total; done += c.block)
            feed.pass(*recorder, std::min(c.block, c.total - done));
        recorder->stopRecording();
        // Checked with no idle tick since the stop: the stop itself must have emptied the ring,
        // completed the header and closed the file.
        EXPECT_FALSE(recorder->isFileOpen());

        EXPECT_EQ(riffProblem(file), "");
        EXPECT_TRUE(holdsCounterRun(readWithJuce(file), 0, c.total));
        if (!soxProgram().isEmpty()) {
            EXPECT_TRUE(holdsCounterRun(readWithSox(file), 0, c.total));
        }
    }
    // An empty log also shows that no frames were reported as dropped in any of the three
    // recordings.
    EXPECT_EQ(log.text().toStdString(), "");
    if (soxProgram().isEmpty())
        GTEST_SKIP() << "sox is not installed: only JUCE's reader read the files back";
}

TEST_F(RecorderTest, AnExistingFileIsReplaced)
{
    const juce::File file = folder.file("existing.wav");
    struct Case
    {
        const char* what;
        std::function<void()> make;
    };
    // Both older contents are far larger than the new recording, whose 512 frames take 2048 bytes
    // of sample data: one is 1048576 bytes, the other 30000 frames or 120000 bytes. Writing over
    // them without cutting the file would leave a tail behind.
    const Case cases[] = {
        {"a larger file of other bytes",
         [&] { ASSERT_TRUE(file.replaceWithText(juce::String::repeatedString("x", 1 << 20))); }},
        {"a longer recording",
         [&] {
             startTo(file);
             CounterFeed(0).pass(*recorder, 30000);
             recorder->stopRecording();
         }},
        {"a symbolic link to another file",
         [&] {
             const juce::File target = folder.file("target.txt");
             ASSERT_TRUE(target.replaceWithText("keep me"));
             ASSERT_TRUE(target.createSymbolicLink(file, true));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file.deleteFile();
        c.make();
        // An assertion that fails inside a case's lambda leaves just the lambda, so this confirms
        // that there really is something to replace.
        ASSERT_TRUE(file.existsAsFile() || file.isSymbolicLink());
        startTo(file);
        CounterFeed feed(512);
        // Starting at frame 1000 tells the new recording from the earlier one, which began at
        // frame 0: the first left value has to be -29000, not -30000.
        feed.next = 1000;
        feed.pass(*recorder, 512);
        recorder->stopRecording();
        EXPECT_EQ(riffProblem(file), "");
        EXPECT_TRUE(holdsCounterRun(readWithJuce(file), 1000, 512));
    }
    EXPECT_EQ(folder.file("target.txt").loadFileAsString(), "keep me") << "a link is replaced, not its target";
}

TEST_F(RecorderTest, AFileThatCannotBeOpenedIsLoggedAndReportedOnceOnTheIdleThread)
{
    const juce::File busyFolder = folder.file("folder.wav");
    // The file inside makes this folder one that a plain delete cannot remove. The empty folder
    // below is the opposite case, where a delete would succeed and the recorder must still refuse
    // to replace it.
    ASSERT_TRUE(busyFolder.getChildFile("inside.txt").create().wasOk());
    const juce::File emptyFolder = folder.file("empty.wav");
    ASSERT_TRUE(emptyFolder.createDirectory().wasOk());
    const juce::File nowhere = folder.file("missing/take.wav");
    struct Case
    {
        juce::File path;
        juce::String logged;
    };
    const Case cases[] = {
        {busyFolder, "Couldn't open the file for recording"},
        {emptyFolder, "Couldn't open the file for recording"},
        {nowhere, "Couldn't create output file: " + nowhere.getFullPathName()},
        {juce::File(), "Couldn't create output file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.getFullPathName().toStdString());
        log.clear();
        observer.clear();
        recorder->setOutputFile(c.path);
        recorder->startRecording();
        recorder->idle();
        EXPECT_FALSE(recorder->isFileOpen());
        // Exactly two lines are expected, the cause and then the abort. Any further message in
        // this tick fails the comparison.
        EXPECT_EQ(log.text().toStdString(), (c.logged + "\nAborting recording").toStdString());
        EXPECT_EQ(observer.callsNamed("abortingRecording"), std::vector<std::string> {"abortingRecording()"});
        for (const std::thread::id& thread : observer.threads())
            EXPECT_EQ(thread, std::this_thread::get_id()) << "reported on the idle thread";

        // Still switched on until its owner stops it: the frames are counted, not written.
        EXPECT_TRUE(recorder->isRecording());
        observer.clear();
        CounterFeed(0).pass(*recorder, 700);
        recorder->idle();
        recorder->idle();
        // The whole list of calls is compared, not just the aborts: two ticks after one block of
        // 700 frames give a single count and no second abort.
        EXPECT_EQ(observer.calls(), std::vector<std::string> {"recordedSamples(700u)"}) << "the abort reported once";
        recorder->stopRecording();
        recorder->idle();
        // Neither the stop nor the tick after it adds to the two messages of the failed start.
        EXPECT_EQ(log.messages().size(), 2);
    }
    EXPECT_TRUE(busyFolder.getChildFile("inside.txt").existsAsFile());
    EXPECT_TRUE(emptyFolder.isDirectory()) << "a folder is never replaced";
    EXPECT_FALSE(nowhere.exists());
}

TEST_F(RecorderTest, AFailedWriteIsReportedOnceAndTheListenerMayStopTheRecordingThen)
{
    // The owner answers an abort by stopping the recording from inside the notification;
    // raised on the writer thread, that stop would join the very thread it runs on.
    observer.stopOnAbort = recorder.get();
    const juce::File file = folder.file("full.wav");
    {
        // 204800 bytes hold at most 51200 frames of 4 bytes, more than the ring's 44100. One
        // filling of the ring cannot reach the limit, so the loop below has to keep feeding while
        // the writer drains.
        testsupport::FileSizeLimit limit(200 * 1024);
        ASSERT_TRUE(limit.active());
        startTo(file);
        CounterFeed feed(512);
        // Feeding pauses at 20000 pending frames, so at most 20511 wait and the ring does not
        // overflow. The ticks go on regardless, because the failure is met on the writer's side
        // and reaches the observer through idle().
        while (observer.callsNamed("abortingRecording").empty()) {
            if (recorder->pendingFrames() < 20000)
                feed.pass(*recorder, 512);
            recorder->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(recorder->isRecording()) << "stopped from the notification";
        EXPECT_FALSE(recorder->isFileOpen());
        // Blocks and ticks after the stop must not bring a second report; the counts below are
        // taken after these.
        for (int i = 0; i < 3; ++i) {
            feed.pass(*recorder, 512);
            recorder->idle();
        }
    }
    EXPECT_EQ(log.count("Error writing to recorder file"), 1) << log.text().toStdString();
    EXPECT_EQ(log.count("Aborting recording"), 1);
    EXPECT_EQ(observer.callsNamed("abortingRecording").size(), 1u);
    for (const std::thread::id& thread : observer.threads())
        EXPECT_EQ(thread, std::this_thread::get_id()) << "reported on the idle thread";

    // The next recording works again.
    observer.stopOnAbort = nullptr;
    startTo(file);
    CounterFeed(0).pass(*recorder, 4000);
    recorder->stopRecording();
    // The new take replaces the cut-off file of the same name, so exactly 4000 frames are left,
    // starting at frame 0.
    EXPECT_TRUE(holdsCounterRun(readWithJuce(file), 0, 4000));
}

TEST_F(RecorderTest, TheRecordedCountReachesTheListenerAtMostOncePerTickWhenItChanged)
{
    startTo(folder.file("count.wav"));
    CounterFeed feed(512);
    struct Step
    {
        int blocks;  // blocks of 256 frames passed on before the tick
        int command; // 0 none, 1 stop before the blocks, 2 start before the blocks
        const char* reported;
    };
    // Each block is 256 frames and the count is the running total of one recording: two blocks
    // make 512, three more make 1280. The blocks passed while stopped are not counted, and the
    // restart puts the total back to 0, which is itself a change to report.
    const Step steps[] = {
        {0, 0, nullptr},                 // started: still 0, as reported at the start
        {2, 0, "recordedSamples(512u)"}, // two blocks, one notification
        {0, 0, nullptr},                 // nothing new
        {3, 0, "recordedSamples(1280u)"},
        {2, 1, nullptr},               // stopped: nothing is passed on
        {0, 2, "recordedSamples(0u)"}, // a new start counts from 0 again
        {1, 0, "recordedSamples(256u)"},
    };
    for (const Step& step : steps) {
        // Clearing before each step means the check below sees just this step's tick; a null
        // expectation stands for no notification at all.
        observer.clear();
        if (step.command == 1)
            recorder->stopRecording();
        if (step.command == 2)
            recorder->startRecording();
        for (int b = 0; b < step.blocks; ++b)
            feed.pass(*recorder, 256);
        recorder->idle();
        EXPECT_EQ(observer.callsNamed("recordedSamples"),
                  step.reported ? std::vector<std::string> {step.reported} : std::vector<std::string> {});
    }
    recorder->stopRecording();
}

TEST_F(RecorderTest, PassingOnAllocatesNothingAndAFullRingDropsTheNewestFramesCounted)
{
    // Blocks as the device passes them; then, in a new recording, a single pass of more
    // than the ring's second at 44.1 kHz: the oldest frames are kept, and the writer
    // thread, never the audio thread, logs how many were dropped.
    const juce::File blocks = folder.file("blocks.wav");
    const juce::File overflow = folder.file("overflow.wav");
    recorder->setBufferSize(512);
    startTo(blocks);
    // Built outside the measured function, so that its arrays are not counted. The 50 blocks make
    // 25600 frames, which fit in the ring even if the writer does not run at all meanwhile.
    CounterFeed feed(512);
    AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        for (int i = 0; i < 50; ++i)
            feed.pass(*recorder, 512);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
    recorder->stopRecording();

    startTo(overflow);
    CounterFeed big(100000);
    // Of the 100000 frames in this one pass the first 44100 are kept and the other 55900 dropped,
    // which are the figures checked below.
    counts = testsupport::runOnRealTimeThread([&] { big.pass(*recorder, 100000); });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees";
    recorder->stopRecording();

    EXPECT_TRUE(holdsCounterRun(readWithJuce(blocks), 0, 50 * 512));
    EXPECT_TRUE(holdsCounterRun(readWithJuce(overflow), 0, 44100));
    // One message for both recordings together: the first one dropped nothing.
    EXPECT_EQ(log.messages().size(), 1) << log.text().toStdString();
    // The leading space keeps the number from matching the tail of a longer one.
    EXPECT_TRUE(log.contains(" 55900 frames dropped")) << log.text().toStdString();
    EXPECT_EQ(recorder->getRecordedSamples(), 100000u) << "counted as passed on";
}

TEST_F(RecorderTest, StartingAgainFinishesTheRecordingUnderWayFirst)
{
    const juce::File first = folder.file("first.wav");
    const juce::File second = folder.file("second.wav");
    startTo(first);
    CounterFeed feed(512);
    for (int i = 0; i < 30; ++i)
        feed.pass(*recorder, 512);
    // Naming the next file while the first is still recording must not redirect the frames already
    // passed on.
    recorder->setOutputFile(second);
    recorder->startRecording();
    EXPECT_EQ(riffProblem(first), "") << "complete before the next idle tick";
    EXPECT_TRUE(holdsCounterRun(readWithJuce(first), 0, 30 * 512));

    recorder->idle();
    ASSERT_TRUE(recorder->isFileOpen());
    for (int i = 0; i < 10; ++i)
        feed.pass(*recorder, 512);
    recorder->stopRecording();
    // The feed numbers its frames straight on, so the second file has to begin at frame 15360,
    // where the first one ended.
    EXPECT_TRUE(holdsCounterRun(readWithJuce(second), 30 * 512, 10 * 512));
    EXPECT_TRUE(holdsCounterRun(readWithJuce(first), 0, 30 * 512)) << "left alone";
}

TEST_F(RecorderTest, AStopBeforeTheIdleTickOpenedTheFileCancelsTheStart)
{
    const juce::File file = folder.file("never.wav");
    recorder->setOutputFile(file);
    // The start is just a request until an idle tick acts on it. The stop withdraws it, so the
    // tick neither creates a file nor reports an abort.
    recorder->startRecording();
    recorder->stopRecording();
    recorder->idle();
    EXPECT_FALSE(recorder->isFileOpen());
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(log.text().toStdString(), "");
    EXPECT_TRUE(observer.callsNamed("abortingRecording").empty());
}

TEST_F(RecorderTest, DestroyingTheRecorderWhileItRecordsCompletesTheFile)
{
    const juce::File file = folder.file("quit.wav");
    startTo(file);
    CounterFeed feed(512);
    for (int i = 0; i < 50; ++i)
        feed.pass(*recorder, 512);
    // Up to 25600 frames may still be waiting in the ring here; destroying the recorder has to
    // write them and complete the header, just as a stop does.
    recorder.reset();
    EXPECT_EQ(riffProblem(file), "");
    EXPECT_TRUE(holdsCounterRun(readWithJuce(file), 0, 50 * 512));
}

TEST_F(RecorderTest, CommandsIdleTicksAndTheAudioThreadAtOnce)
{
    // The audio thread passes counting frames on all along; a controller thread starts
    // and stops five recordings while the main thread runs the idle ticks. Each file must
    // be a gapless run of frames.
    std::atomic<bool> stopAudio {false};
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        CounterFeed feed(256);
        // At most 20256 frames wait at once, well below the ring's capacity, so no frames are
        // dropped and the log can be required to stay empty. Blocks keep coming between recordings
        // too, when the recorder must ignore them.
        while (!stopAudio.load()) {
            // The device's clock paces a real audio thread; this one waits for the writer.
            if (recorder->pendingFrames() > 20000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                feed.pass(*recorder, 256);
        }
    });
    std::vector<juce::File> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(folder.file(QString("take%1.wav").arg(i)));
    std::atomic<bool> controllerDone {false};
    // Each round needs the main thread's ticks, since the requested file is opened there. The
    // baseline count is read after the opening, so the 30000 frames waited for are passed on while
    // the file is open.
    std::thread controller([&] {
        for (const juce::File& file : files) {
            recorder->setOutputFile(file);
            recorder->startRecording();
            waitUntil([&] { return recorder->isFileOpen(); });
            const std::uint32_t from = recorder->getRecordedSamples();
            waitUntil([&] { return recorder->getRecordedSamples() >= from + 30000; });
            recorder->stopRecording();
        }
        controllerDone = true;
    });
    // The ticks must continue until the controller has finished; joining it first would leave it
    // waiting for a file that no thread opens.
    while (!controllerDone.load()) {
        recorder->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    controller.join();
    stopAudio = true;
    audio.join();

    for (const juce::File& file : files) {
        SCOPED_TRACE(file.getFileName().toStdString());
        EXPECT_EQ(riffProblem(file), "");
        const ReadBack read = readWithJuce(file);
        // Which frame a take starts with depends on how the threads interleave, so the check finds
        // the start from the file and then demands an unbroken run.
        EXPECT_TRUE(holdsCounterRun(read, -1, -1));
        EXPECT_GE(read.frames(), 30000);
    }
    EXPECT_EQ(log.text().toStdString(), "");
    EXPECT_TRUE(observer.callsNamed("abortingRecording").empty());
}

TEST(CircularBufferTest, AFullRingKeepsItsFramesInOrderAndCountsTheNewOnesDropped)
{
    // The ring alone, written and read in turn; the frames count, so each read shows which
    // frames it got.
    CircularBuffer ring(nullptr);
    ring.allocate(44100);
    // The ring has to be allocated and then opened before it accepts frames; the end of the test
    // shows what a closed one does.
    ring.open();
    struct Step
    {
        int write;
        int read;
        int count;            // frames held afterwards
        std::int64_t dropped; // by this step's write
    };
    // Traced: 30000 held plus 20000 leaves room for 14100, so 5900 are dropped. After 10000 are
    // read, 15000 more find room for 10000 and lose 5000. Asking for 50000 then returns the 44100
    // there are, not an error.
    const Step steps[] = {
        {30000, 0, 30000, 0}, {20000, 0, 44100, 5900}, {512, 0, 44100, 512},
        {0, 10000, 34100, 0}, {15000, 0, 44100, 5000}, // round the end of the arrays
        {0, 50000, 0, 0},     {1000, 700, 300, 0},     {0, 300, 0, 0},
    };
    std::deque<long long> held; // the frames the ring should hold, oldest first
    long long next = 0;
    CounterFeed feed(20000);
    std::vector<double> left(50000), right(50000);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "write " << step.write << ", read " << step.read);
        // The model of the ring: a frame is kept while there is room, but its number is used up
        // either way. This keeps next in step with the feed, whose numbering also runs on over
        // dropped frames.
        for (int i = 0; i < step.write; ++i, ++next)
            if (held.size() < 44100)
                held.push_back(next);
        feed.fill(step.write);
        ring.write(feed.left.data(), feed.right.data(), step.write);
        // Taking the count also resets it: the expected figures are those of each step alone, not
        // a running total.
        EXPECT_EQ(ring.takeDroppedCount(), step.dropped);
        const int got = ring.read(left.data(), right.data(), step.read);
        ASSERT_EQ(got, std::min<int>(step.read, int(held.size())));
        // Frames leave the model as they are compared, so the next step starts with the oldest
        // frame the ring should still hold.
        for (int i = 0; i < got; ++i, held.pop_front())
            ASSERT_EQ(left[size_t(i)], counterSample(held.front())) << "frame " << i;
        EXPECT_EQ(ring.count(), step.count);
    }

    // Closed, it takes nothing and drops nothing.
    ring.close();
    // The last step left the ring empty, so a count of 0 after this write means that none of the
    // 100 frames was taken.
    feed.fill(100);
    ring.write(feed.left.data(), feed.right.data(), 100);
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.takeDroppedCount(), 0);
}

TEST(BackgroundRecorderTest, FloatSamplesKeepEveryValue)
{
    JuceLogCapture log;
    TestFolder folder;
    const juce::File file = folder.file("float.wav");
    // With true as the first argument the samples are stored as 32-bit floats, so -1.5 and 2.0
    // must come back unclipped, unlike in the 16-bit recordings.
    BackgroundRecorder writer(true, nullptr);
    writer.setSampleRate(96000.0);
    writer.setOutputFile(file);
    writer.startRecording();
    writer.idle();
    const std::vector<double> left = {0.25, -1.5, 1e-3, 0.123456789, 2.0};
    const std::vector<double> right = {-0.75, 0.0, -1e-6, 1.0, -2.0};
    writer.process(left.data(), right.data(), int(left.size()));
    writer.stopRecording();

    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true argument has JUCE delete it if no reader can
    // be made.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    ASSERT_NE(reader, nullptr) << log.text().toStdString();
    EXPECT_TRUE(reader->usesFloatingPointData);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_EQ(reader->sampleRate, 96000.0);
    ASSERT_EQ(reader->lengthInSamples, juce::int64(left.size()));
    juce::AudioBuffer<float> read(2, int(left.size()));
    ASSERT_TRUE(reader->read(&read, 0, int(left.size()), 0, true, true));
    for (size_t i = 0; i < left.size(); ++i) {
        // The input is double and the file is float, so the expectation is the value rounded to
        // float: 0.123456789, for one, has no exact float form.
        EXPECT_EQ(read.getSample(0, int(i)), float(left[i]));
        EXPECT_EQ(read.getSample(1, int(i)), float(right[i]));
    }
}

TEST(BackgroundRecorderTest, StopAndLoadPutsTheFinishedRecordingOnADeck)
{
    // Declared before the writer and so destroyed after it: the deck that the writer is given
    // outlives it.
    DeckModelHarness harness;
    TimeStretchableAudioSource& deck = harness.makeDeck(Deck2);
    const juce::File file = harness.folder.file("take.wav");
    BackgroundRecorder writer(false, nullptr);
    writer.setOutputFile(file);
    writer.startRecording();
    writer.idle();
    std::vector<double> left(44100), right(44100);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / 44100.0);
    writer.process(left.data(), right.data(), int(left.size()));
    // This call finishes the file but leaves the deck untouched; the load is carried out by the
    // next idle tick and may go on after that tick returns, hence the wait below.
    writer.stopRecordingAndLoad(&deck, false, 0.0);
    EXPECT_TRUE(deck.getFile() == juce::File()) << "loaded on the idle tick";
    writer.idle();
    waitUntil([&] { return deck.isFullyLoaded(); });
    EXPECT_TRUE(deck.getFile() == file);
    EXPECT_TRUE(deck.getLock());
    EXPECT_FALSE(deck.getLoopActive());
}

} // namespace RecorderTest_cpp

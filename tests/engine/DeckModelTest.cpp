// The deck model over a generated track, block by block: loading and its
// notifications, transport, speed, pitch and key lock, the end of the track, nudges,
// and the real-time path.
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/support/DeckModelHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>

namespace DeckModelTest_cpp {

using namespace enginetest;

/** A notification's text as the recording observer writes it. */
std::string speedCall(double speed, bool notify)
{
    // The leading 0 is Deck1's index, so the text fits calls from that deck only. The number goes
    // through put() to be spelled as in the recorded calls.
    std::ostringstream out;
    out << "setSpeed(0, ";
    put(out, speed);
    out << ", " << (notify ? "true" : "false") << ", 1)";
    return out.str();
}

class DeckModelTest : public ::testing::Test
{
protected:
    DeckModelTest()
        : m_track(SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 8.0))
    {
    }

    // Leaves the analysed grid and the recorded loading calls in place. Tests that compare grid
    // frames call regularGrid() themselves, and those that compare calls clear the observer first.
    TimeStretchableAudioSource& loadedDeck(EDeck which = Deck1)
    {
        TimeStretchableAudioSource& deck = h.makeDeck(which);
        h.load(h.write(m_track));
        return deck;
    }

    /** Renders blocks until the position moved by at least frames; returns the blocks' left channel. */
    std::vector<double> play(int frames, int count = 512)
    {
        std::vector<double> out;
        // Counts rendered frames, not the deck's movement, so the loop also ends for a stopped
        // deck or one at its end. Blocks are rendered whole: asking for 1000 frames gives 1024.
        while (int(out.size()) < frames) {
            h.block(count);
            out.insert(out.end(), h.left.begin(), h.left.end());
        }
        return out;
    }

    // Lets the tests see how a speed is split into pitch, stretch ratio and tune, where
    // getCurrentSpeed() gives only the overall tempo factor. Needs a deck made before.
    const ScratchDeck& core() const { return h.deck->playbackCore(); }

    DeckModelHarness h;
    SyntheticTracks::Track m_track;
};

TEST_F(DeckModelTest, LoadingTellsTheDeckAndEndsWithTheWholeTrackLooped)
{
    // The second deck, so that the calls must carry index 1 and a fixed 0 would be noticed.
    TimeStretchableAudioSource& deck = h.makeDeck(Deck2);
    EXPECT_EQ(deck.getQuickCue(0), -1);
    EXPECT_EQ(deck.getQuickCue(4), -1);
    EXPECT_EQ(deck.getCuePosition(), 0);
    const juce::File file = h.write(m_track);
    // Cleared before the load: the loader thread may report before loadFile() returns.
    h.observer.clear();
    deck.loadFile(file, false, -1.0, true, 0);
    // Loading goes on in another thread after loadFile() returns; nothing below may be read before
    // it has reported the end.
    waitUntil([&] { return !h.calls("fileLoaded").empty(); });
    deck.stopLoadingFile();

    EXPECT_TRUE(deck.isFullyLoaded());
    EXPECT_EQ(deck.getFile(), file);
    EXPECT_EQ(deck.getTotalLength(), m_track.length());
    EXPECT_EQ(deck.getSourceSampleRate(), 44100.0);
    const std::string length = std::to_string(m_track.length());
    EXPECT_EQ(h.calls("loadingFile"),
              std::vector<std::string> {"loadingFile(1, \"" + file.getFullPathName().toStdString() + "\", false)"});
    EXPECT_EQ(h.calls("setwaveformInfo"), std::vector<std::string> {"setwaveformInfo(1, " + length + ", 44100)"});
    EXPECT_EQ(h.calls("setGranularity"), std::vector<std::string> {"setGranularity(256)"});
    EXPECT_EQ(h.calls("setLoopIn"), std::vector<std::string> {"setLoopIn(1, 0)"});
    EXPECT_EQ(h.calls("setLoopOut"), std::vector<std::string> {"setLoopOut(1, " + length + ")"});
    EXPECT_EQ(h.calls("resetQuickCues"), std::vector<std::string> {"resetQuickCues(1)"});
    EXPECT_FALSE(h.calls("setProgressValueWhileAnalysing").empty());
    EXPECT_FALSE(h.calls("sendWaveformData(1").empty());
    EXPECT_EQ(h.calls("sendBeatMarkersData").size(), 1u);
    EXPECT_EQ(h.calls("fileLoaded"), std::vector<std::string> {"fileLoaded(1)"});
    EXPECT_EQ(deck.getLoopIn(), 0);
    EXPECT_EQ(deck.getLoopOut(), m_track.length());
    EXPECT_FALSE(deck.getLoopActive());
    // The click track's tempo is found.
    EXPECT_NEAR(deck.getAverageTempo(), 120.0, 0.5);
    EXPECT_TRUE(deck.beatDetectorAvailabel());
}

TEST_F(DeckModelTest, AMissingFileIsRefusedWithoutStartingTheLoader)
{
    TimeStretchableAudioSource& deck = h.makeDeck(Deck1);
    JuceLogCapture log;
    deck.loadFile(h.folder.file("missing.wav"), false, -1.0, true, 0);
    // Compares the complete list of calls: the abort is reported alone, with no loadingFile before
    // it. No waiting is needed, as the refusal happens inside loadFile().
    EXPECT_EQ(h.observer.calls(), std::vector<std::string> {"abortingFileLoading(0)"});
    EXPECT_FALSE(deck.loader()->isThreadRunning());
    EXPECT_EQ(deck.getTotalLength(), 0);
    EXPECT_EQ(log.count("no such file"), 1);
}

/**
    Takes a counted reference to the deck model when its loader reports the aborted load,
    as the controls do when they command the deck from that report, and keeps it until the
    test let go of its own: the reference dropped on the loader thread is the last one.
*/
class LastHolderOnTheLoader : public EngineObserver
{
public:
    explicit LastHolderOnTheLoader(TimeStretchableAudioSource* deck)
        : m_deck(deck)
    {
    }

    void abortingFileLoading(int) override
    {
        // Destroyed after hold: reports that the loader's reference is gone.
        struct Returned
        {
            // Locals are destroyed in reverse order: first the lock, then hold, then this one. So
            // the destructor runs after the reference is dropped, and it can take m_lock again in
            // set() because the lock is already released.
            LastHolderOnTheLoader& self;
            ~Returned() { self.set(self.m_returned); }
        } returned {*this};
        // Taken before m_entered is set. The test keeps its own reference until then, so the plain
        // pointer is still good here, and afterwards this reference alone keeps the deck alive.
        zem::refptr<TimeStretchableAudioSource> hold(m_deck);
        set(m_entered);
        std::unique_lock<std::mutex> lock(m_lock);
        // Waiting releases m_lock, which lets letGo() set the flag from the test's thread.
        m_changed.wait(lock, [&] { return m_letGo; });
    }

    void waitUntilEntered() { waitFor(m_entered); }
    void letGo() { set(m_letGo); }
    void waitUntilReturned() { waitFor(m_returned); }

private:
    void set(bool& flag)
    {
        // The flag changes under the same mutex the waiters check it with, so a signal given
        // before the wait begins is not missed. The flags are not set back, so an object serves
        // for one load only.
        std::lock_guard<std::mutex> lock(m_lock);
        flag = true;
        m_changed.notify_all();
    }
    void waitFor(const bool& flag)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return flag; });
    }

    // Deliberately not counted: a reference kept here would outlive the one in the callback, which
    // then could not be the last.
    TimeStretchableAudioSource* const m_deck;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_letGo = false;
    bool m_returned = false;
};

TEST_F(DeckModelTest, TheLastReferenceDroppedOnTheLoaderLeavesTheDeckModelToTheIdleTick)
{
    // The file exists, so it gets past the check that refuses a missing file and fails on the
    // loader's thread, where the abort has to be reported for this test.
    const juce::File broken = h.folder.file("broken.wav");
    ASSERT_TRUE(broken.replaceWithText("not a wave file at all"));
    // Built directly and not with makeDeck(), because the harness would keep a reference of its
    // own.
    zem::refptr<TimeStretchableAudioSource> deck(
        new TimeStretchableAudioSource(DeckModelHarness::rate, Deck1, false, h.listener.get(), h.device.get()));
    zem::weakptr<TimeStretchableAudioSource> watched(deck.get());
    LastHolderOnTheLoader holder(deck.get());
    h.listener->addObserver(&holder);
    LogCapture log;
    JuceLogCapture juceLog;

    deck->loadFile(broken, false, -1.0, true, 0);
    holder.waitUntilEntered();
    // The order decides who drops last. The test's reference goes while the callback still holds
    // one; only then is the callback let go, and its return is awaited before the checks.
    deck = nullptr;
    holder.letGo();
    holder.waitUntilReturned();

    // Gone for everybody at once, but destroyed (its loader joined) by the idle tick.
    EXPECT_EQ(watched.get(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("cannot stop itself")), 0) << log.messages().join('\n').toStdString();
    // Runs the postponed destruction on this thread. The log is checked before and after it, since
    // the loader thread could be told to stop at either point.
    zem::RetireList::releaseRetired();
    EXPECT_EQ(log.count(QStringLiteral("cannot stop itself")), 0) << log.messages().join('\n').toStdString();
    // The holder is a local of this test and must be taken off the list before it goes.
    h.listener->removeObserver(&holder);
}

TEST_F(DeckModelTest, PlaysPausesAndReportsTheEndOnEveryBlock)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    deck.setNextReadPosition(44100);
    // The streaming thread fills the buffer in its own time. Blocks rendered before the frames are
    // there would not hold the track's samples.
    h.waitUntilResident(m_track.left, m_track.right, 44100, 4096);
    deck.start();
    EXPECT_TRUE(deck.isPlaying());
    const std::vector<double> out = play(4096);
    EXPECT_EQ(deck.getNextReadPosition(), 44100 + 4096);
    // Once the jump's cross-fade is over the deck plays the track's own frames.
    for (int i = 256; i < 4096; ++i)
        ASSERT_NEAR(out[size_t(i)], double(m_track.left[size_t(44100 + i)]), 1e-6) << "frame " << i;

    deck.stop();
    // Blocks go on being rendered after the stop, but the position must stay at 48196.
    play(2048);
    EXPECT_FALSE(deck.isPlaying());
    EXPECT_EQ(deck.getNextReadPosition(), 44100 + 4096);

    // At the end: one endOfFile per block while the position stays there.
    h.observer.clear();
    // Ten frames past the end is clamped to the last frame. The first of the four blocks below
    // still plays that frame, which leaves at most three to report the end.
    deck.setNextReadPosition(m_track.length() + 10);
    EXPECT_EQ(deck.getNextReadPosition(), m_track.length() - 1);
    deck.start();
    play(512 * 4);
    EXPECT_GE(h.calls("endOfFile").size(), 2u);
    EXPECT_EQ(h.calls("endOfFile")[0], "endOfFile(0)");
    // The last frame itself was played first.
    EXPECT_LE(h.calls("endOfFile").size(), 3u);
}

TEST_F(DeckModelTest, ADeckStillLoadingHasNoEndYet)
{
    TimeStretchableAudioSource& deck = h.makeDeck(Deck1);
    // Nothing is loaded, so the length is 0 and the position would already count as the end if the
    // deck did not make an exception.
    deck.start();
    play(2048);
    EXPECT_TRUE(h.calls("endOfFile").empty());
}

TEST_F(DeckModelTest, SpeedIsAppliedAsPitchWithoutKeyLockAndAsStretchWithIt)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    // The argument reads the wrong way round: true turns key lock off and false turns it on.
    deck.setLock(true);
    h.observer.clear();

    // Unchanged speed: nothing, unless forced.
    deck.setSpeed(1.0, true, false, true);
    // The second argument of setSpeed() comes back as the flag in the reported call, and the third
    // forces a report although the speed is the same.
    EXPECT_TRUE(h.calls("setSpeed").empty());
    deck.setSpeed(1.0, true, true, true);
    EXPECT_EQ(h.calls("setSpeed"), std::vector<std::string> {"setSpeed(0, 1, true, 1)"});

    // Key lock off: the tempo factor is the pitch.
    h.observer.clear();
    deck.setSpeed(1.5, false, false, true);
    EXPECT_EQ(h.calls("setSpeed"), std::vector<std::string> {"setSpeed(0, 1.5, false, 1)"});
    EXPECT_EQ(core().getPitch(), 1.5);
    EXPECT_EQ(core().getStretchRatio(), 1.0);
    EXPECT_EQ(deck.getCurrentSpeed(), 1.5);
    deck.setNextReadPosition(0);
    deck.start();
    play(1024);
    // 1024 rendered frames at pitch 1.5 use up 1024 * 1.5 = 1536 frames of the track.
    EXPECT_EQ(deck.getNextReadPosition(), 1536);

    // With key lock off, setPitch changes tempo and pitch together and says so.
    h.observer.clear();
    deck.setPitch(1.06);
    EXPECT_EQ(core().getPitch(), 1.06);
    EXPECT_EQ(h.calls("setSpeed"), std::vector<std::string> {speedCall(1.06, true)});

    // Key lock on at 1.08: the factor becomes the stretch ratio, the pitch 1.
    deck.setSpeed(1.08, false, false, true);
    deck.setLock(false);
    EXPECT_EQ(core().getPitch(), 1.0);
    EXPECT_DOUBLE_EQ(core().getStretchRatio(), 1.08);
    EXPECT_EQ(deck.getCurrentSpeed(), 1.08);
    // setPitch now shifts the key and leaves the tempo.
    h.observer.clear();
    deck.setPitch(1.06);
    EXPECT_EQ(core().getTune(), 1.06);
    // The key shift of 1.06 already speeds the sound up by that much, so the stretch only supplies
    // the rest, about 1.0189. Their product stays 1.08, which is why no new speed is reported.
    EXPECT_DOUBLE_EQ(core().getStretchRatio(), 1.08 / 1.06);
    EXPECT_EQ(deck.getCurrentSpeed(), 1.08);
    EXPECT_TRUE(h.calls("setSpeed").empty());
    // Key lock off again: pitch 1.08, no stretch (from the next block), no key shift.
    deck.setLock(true);
    // The stretch ratio changes when a block is rendered; without this one the old ratio would
    // still be seen.
    play(512);
    EXPECT_EQ(core().getPitch(), 1.08);
    EXPECT_EQ(core().getStretchRatio(), 1.0);
    EXPECT_EQ(core().getTune(), 1.0);
    EXPECT_EQ(deck.getCurrentSpeed(), 1.08);

    deck.resetParameters();
    EXPECT_EQ(deck.getCurrentSpeed(), 1.0);
}

TEST_F(DeckModelTest, SpeedZeroIsEnteredAndLeftAndAvoidedDuringTheReverseEffect)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    // Both modes are tried because the speed reaches the playback core by different ways, as pitch
    // or as stretch ratio.
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "key lock off" : "key lock on");
        deck.setLock(locked);
        deck.setSpeed(0.0, true, false, true);
        EXPECT_TRUE(core().isSpeedZero());
        deck.setSpeed(1.0, true, false, true);
        EXPECT_FALSE(core().isSpeedZero());
    }
    deck.setLock(true);
    deck.start();
    deck.startReverseEffect();
    ASSERT_TRUE(deck.isReverseEffectActive());
    deck.setSpeed(0.0, true, false, true);
    EXPECT_FALSE(core().isSpeedZero());
    // While the reverse effect runs, a speed of zero is replaced by 0.01, so the core does not
    // enter its zero state.
    EXPECT_EQ(deck.getCurrentSpeed(), 0.01);
    deck.stopReverseEffect();
}

TEST_F(DeckModelTest, AHeldMidiNudgeMovesTheGridThirteenFramesABlock)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    h.regularGrid();
    // The frames expected below are absolute, so the grid has to start from 0.
    ASSERT_EQ(deck.getFirstBarPosition(), 0);
    deck.startNudge(true, true);
    play(512 * 3);
    h.device->clear();
    deck.idle();
    // Three blocks of 13 frames each. One block the other way then takes 13 off again, which
    // leaves 26.
    EXPECT_EQ(deck.getFirstBarPosition(), 39);
    EXPECT_EQ(h.calls("markersChanged").size(), 3u);
    deck.startNudge(false, true);
    play(512);
    deck.stopNudge();
    deck.idle();
    EXPECT_EQ(deck.getFirstBarPosition(), 26);
    EXPECT_EQ(h.device->calls().back(), "needSync(0)");
}

TEST_F(DeckModelTest, NudgeButtonsUseTheRatiosFromTheirConstants)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    // Set after the deck was made and loaded, so the test also shows that the ratio is looked up
    // later than that.
    setText(h.map.get(), "/Constants/PositiveNudgeRatio", "1.5");
    // Key lock on, so that the nudge shows up in the stretch ratio and not in the pitch.
    deck.setLock(false);
    deck.start();
    deck.startNudge(true, false);
    play(512);
    EXPECT_DOUBLE_EQ(core().getStretchRatio(), 1.5);
    deck.stopNudge();
    // The ratio is back as soon as the nudge stops, without another block being rendered.
    EXPECT_DOUBLE_EQ(core().getStretchRatio(), 1.0);
    EXPECT_EQ(h.device->calls().back(), "needSync(0)");
}

TEST_F(DeckModelTest, IdleMarksTimingDirtyWhenThePositionMoved)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    h.regularGrid();
    // Uses up what loading left to report, so the second call has nothing new and must stay
    // silent.
    deck.updateTimingInfo(120.0, -1.0);
    h.observer.clear();
    deck.updateTimingInfo(120.0, -1.0);
    EXPECT_TRUE(h.observer.calls().empty());

    // One and a half beats into the bar: phase 33075 / 88200 = 0.375, reported together with the
    // beat length of 22050.
    deck.setNextReadPosition(33075);
    deck.idle();
    deck.updateTimingInfo(120.0, -1.0);
    // Tempo unchanged since the last report: position and phase only.
    EXPECT_EQ(h.observer.calls(), std::vector<std::string> {"setNextReadPosition(0, 33075, 0.375, 22050)"});
    h.observer.clear();
    deck.setTempoAndBeatPosition(60.0, 0, false);
    deck.idle();
    deck.setNextReadPosition(1000);
    deck.idle();
    // The grid now says 60 and the first argument 61, but a second argument other than -1 wins:
    // both tempos in the report are 200.
    deck.updateTimingInfo(61.0, 200.0);
    EXPECT_EQ(h.calls("setTempo"), std::vector<std::string> {"setTempo(0, 200, false, 200)"});
}

TEST_F(DeckModelTest, WithoutABeatDetectorThePhaseIsZeroAndNothingIsReported)
{
    TimeStretchableAudioSource& deck = h.makeDeck(Deck1);
    EXPECT_FALSE(deck.beatDetectorAvailabel());
    EXPECT_EQ(deck.getBarPhase(true, nullptr), 0.0);
    // The position moves and idle() runs, as in the test before, where this led to a report.
    // Without a grid to give a phase there must be none.
    deck.setNextReadPosition(100);
    deck.idle();
    deck.updateTimingInfo(120.0, -1.0);
    EXPECT_TRUE(h.observer.calls().empty());
}

TEST_F(DeckModelTest, TheBlockPathAllocatesNothingAndLocksNothing)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    h.regularGrid();
    // The loop is one beat long, so the 102400 frames rendered below also go through its wrap
    // several times.
    deck.setLoopPosition(22050, 44100, false);
    deck.setLoopActive(true, true, false);
    deck.start();
    deck.startNudge(true, true);
    std::vector<double> left(512);
    std::vector<double> right(512);
    // A recorded call is kept as text, which would allocate and be counted against the deck. The
    // vectors are created up here for the same reason.
    h.device->setRecording(false);
    zem::thread::RealTimeThread::Scope realTime;
    bool tooShort = false;
    EXPECT_NO_ALLOCATION({
        for (int i = 0; i < 200; ++i) {
            deck.process(left.data(), right.data(), 512);
            deck.getBarPhase(true, &tooShort);
            // A new speed on each pass after the first, so that the call is not skipped as
            // unchanged.
            deck.setSpeed(1.0 + i * 0.001, true, false, false);
            deck.setSpeedNotLocally(1.0);
        }
        deck.setLoopActive(false, false, false);
        deck.setNextReadPosition(m_track.length());
        for (int i = 0; i < 4; ++i)
            deck.process(left.data(), right.data(), 512);
    });
    deck.stopNudge();
}

} // namespace DeckModelTest_cpp

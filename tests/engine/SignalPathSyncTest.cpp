// The deck channel's tempo answers and synchronisation over a real deck model with a
// known grid: alignment to a master's tempo and bar or beat, loops too short to align,
// flattening a varying grid, master and slave states, the speed and tempo commands and
// the line-in clock.
#include "engine/deck/DeckModelSource.h"
#include "engine/deck/SignalPath.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/mixer/Device.h"
#include "foundation/base/RetireList.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/LogCapture.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/RecordingObserver.h"
#include "tests/engine/support/SignalPathProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace SignalPathSyncTest_cpp {

using namespace enginetest;

constexpr double rate = 44100.0;
constexpr int bufferSize = 512;
// 44100 frames a second times 60, divided by 120 beats a minute, gives 22050 frames a beat, so a
// bar is 88200 frames. Both divide evenly, which lets the tests compare most positions exactly.
constexpr int beat = 22050; // 120 BPM
constexpr int bar = 4 * beat;
// This is 507150 frames, or 11.5 seconds. A sixth bar begins at 5 * bar, but the next bar start, 6
// * bar = 529200, lies past the end; the alignment test uses that to force a jump backwards.
constexpr int trackLength = 5 * bar + 3 * beat; // ends inside its sixth bar

/** A render device that notes the deck events it hears and answers the edit mode set. */
class EventDevice : public zem::refcounted, public ChannelDevice
{
public:
    bool getEngineQuality() const override { return true; }
    // A fixed answer that setSyncMode() does not change. The tests hand the mode they want
    // straight to synchronizeTo() and loopNeedTempoOnly().
    ESyncMode getSyncMode() const override { return SyncBar; }
    void setSyncMode(ESyncMode) override {}
    void suspendResumeSynchronization(bool, EDeck) override {}
    void setRelativeVinylMode(EDeck, bool) override {}
    bool getSchaffelMode() const override { return false; }
    void addToCue(EDeck) override {}
    void removeFromCue(EDeck) override {}
    void sendToCue(EDeck, bool, const double*, const double*, int, int, double, bool) override {}
    int getTimeStretchMode() const override { return 0; }
    bool getEditAnchorMode() const override { return editAnchors.load(); }
    void deckChanged(EDeck deck, bool first, bool second) override
    {
        // The switch is tested before the text is put together, because building the string may
        // allocate even if it were then thrown away.
        if (recording.load())
            record("deckChanged(" + std::to_string(deck) + ", " + flag(first) + ", " + flag(second) + ")");
    }
    void needSync(EDeck deck) override
    {
        if (recording.load())
            record("needSync(" + std::to_string(deck) + ")");
    }

    // Returns a copy taken under the lock, so a test can compare it while calls may still arrive
    // from another thread.
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
    }

    std::atomic<bool> editAnchors {false};
    /** Off for allocation checks: writing a call down allocates. */
    std::atomic<bool> recording {true};

private:
    static std::string flag(bool on) { return on ? "true" : "false"; }
    void record(std::string call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

/** The deck model behind the channel, with a switch that makes it report a grid tempo of
    0 and one that makes it report a scratch. */
class ModelSource : public DeckModelSource
{
public:
    using DeckModelSource::DeckModelSource;

    // This acts on callers that go through the ModelSource. model() hands out the wrapped
    // TimeStretchableAudioSource, whose own getCurrentTempo() does not see the switch.
    double getCurrentTempo() override { return zeroTempo ? 0.0 : DeckModelSource::getCurrentTempo(); }
    // The switch can add a scratch but cannot hide one that the real model reports.
    bool isScratching() const override { return scratching || DeckModelSource::isScratching(); }

    std::atomic<bool> zeroTempo {false};
    std::atomic<bool> scratching {false};
};

// Drives a real channel, m_path, over a real deck model. A test usually calls load(), puts the
// deck into a state through model() or SignalPathProbe, gives m_path a command and then reads the
// outcome back from the model, the channel, m_observer (engine notifications) or m_device (reports
// to the channel's device).
class SignalPathSyncTest : public ::testing::Test
{
protected:
    SignalPathSyncTest()
        : m_map(makeStateMap())
    {
        OfflineRender::prepareMap(m_map.get());
        m_listener = new EngineListener(m_map.get());
        m_listener->addObserver(&m_observer);
        m_timer = new PellorTimer(m_map.get());
        m_device = new EventDevice();
        // The channel creates its deck source through this function, which also keeps the newest
        // one in m_source. The tests can so reach the model that the channel is really playing.
        m_path = new SignalPath(
            Deck2, m_listener.get(), m_device.get(), nullptr, m_timer.get(),
            [this](double outputRate, EDeck deck, bool timeStretch, EngineListener* listener, ChannelDevice* device) {
                // The deck model reports its own changes elsewhere, so that
                // the channel's device hears the channel's reports alone.
                (void)device;
                m_source = new ModelSource(
                    new TimeStretchableAudioSource(outputRate, deck, timeStretch, listener, m_modelDevice.get()));
                return zem::refptr<SignalPathSource>(m_source.get());
            });
        m_path->setBufferSize(bufferSize);
        m_path->setOutputSampleRate(rate);
    }
    ~SignalPathSyncTest() override
    {
        // The channel goes before the source it plays. The observer has to be taken off by hand:
        // members are destroyed in reverse order, so m_observer would be gone while m_listener
        // still pointed at it. Retired objects are released last, once the references held here
        // have been dropped.
        m_path = nullptr;
        m_source = nullptr;
        m_listener->removeObserver(&m_observer);
        zem::RetireList::releaseRetired();
    }

    // Asks m_source afresh at each call. A reference kept from before load() would belong to the
    // previous deck source, so call this again instead of storing the result.
    TimeStretchableAudioSource& model() { return *m_source->getTimeStretchableAudioSource(); }

    /** Loads a click track at 120 BPM with a regular grid from frame 0 into a fresh deck
        source, standing at frame. */
    void load(int frame = 0)
    {
        // Replaces m_source with a new ModelSource whose zeroTempo and scratching switches are
        // off. Set those switches after load(), not before.
        m_path->resetDeckSource(false);
        const SyntheticTracks::Track track =
            SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, double(trackLength) / rate);
        const juce::File file = m_folder.file("track.wav");
        ASSERT_TRUE(writeWav(file, track.left, track.right, rate));
        model().loadFile(file, false, -1.0, false, 0);
        ASSERT_TRUE(model().isFullyLoaded());
        // The grid is given by hand, so the tests do not depend on a tempo or bar start being
        // detected. With the first bar at frame 0, bar starts fall on the multiples of bar.
        model().setOriginalTempo(120.0);
        model().setFirstBarPosition(0);
        model().setNextReadPosition(frame);
        // Loading and placing the deck may report events of their own; they are dropped here so
        // that a test counts what its own commands cause.
        m_observer.clear();
        m_device->clear();
    }

    /** Stretches the eight beats after bar 1 to 110.25 BPM (24000 frames a beat). */
    void slowSecondBar()
    {
        // The first anchor pins the grid at the end of the first bar, so the part before it stays
        // at 120 BPM. The second is set eight beats later and then moved from bar + 176400 to bar
        // + 192000, which spreads the same eight beats over 15600 more frames: 44100 * 60 / 24000
        // = 110.25 BPM. The slow stretch therefore runs from frame 88200 to 280200.
        model().setAnchor(bar, true);
        model().setAnchor(bar + 8 * beat, true);
        model().setAnchorPosition(bar + 8 * beat, bar + 8 * 24000);
    }

    // Pass the opening bracket as part of the prefix, as in "setSpeed(", so that a longer call
    // name with the same beginning is not counted.
    int notifications(const std::string& prefix) const { return int(m_observer.calls(prefix).size()); }

    TestFolder m_folder;
    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    RecordingObserver m_observer;
    zem::refptr<PellorTimer> m_timer;
    zem::refptr<EventDevice> m_device;
    // Given its value here because the factory in the constructor needs it, and declared before
    // m_source and m_path so that it is destroyed after them.
    zem::refptr<FakeDevice> m_modelDevice {new FakeDevice(true)};
    zem::refptr<ModelSource> m_source;
    zem::refptr<SignalPath> m_path;
};

TEST_F(SignalPathSyncTest, AlignsToTheMastersBarOrBeatByTheNearestWay)
{
    struct Case
    {
        const char* name;
        ESyncMode mode;
        bool tempoOnly;
        int position;
        // A fraction of the master's bar in beat mode too: 0.25 is one beat in, 0.5 two. A
        // negative value means that no phase is known.
        double masterPhase;
        int expected;
    };
    // In bar mode the shift is the difference of the bar phases, taken the shorter way. At bar +
    // beat the deck's phase is 0.25, so a master at 0.5 moves it one beat on. At 5 * bar + 2.5
    // beats the nearest bar start is 1.5 beats ahead but past the track's end, so the deck goes to
    // 5 * bar. Beat mode drops whole beats: 0.3 against 2.0 beats is 1.7 ahead, which becomes 0.3
    // back. An exact half goes forward in bar mode and back in beat mode.
    const Case cases[] = {
        {"bar: a beat behind moves on", SyncBar, false, bar + beat, 0.5, bar + 2 * beat},
        {"bar: half a bar ahead takes the later bar start", SyncBar, false, bar + 2 * beat, 0.0, 2 * bar},
        {"bar: a phase past 1 wraps", SyncBar, false, bar + 2 * beat, 1.5, bar + 2 * beat},
        {"bar: beyond the end pulled back a bar", SyncBar, false, 5 * bar + 5 * beat / 2, 0.0, 5 * bar},
        {"beat: 1.7 beats ahead moves 0.3 back", SyncBeat, false, bar + 3 * beat / 10, 0.5, bar},
        {"beat: half a beat ahead moves half back", SyncBeat, false, bar + beat / 2, 0.25, bar},
        {"beat: half a beat behind moves half back", SyncBeat, false, bar + 3 * beat / 2, 0.25, bar + beat},
        {"tempo mode leaves the position", SyncTempo, false, bar + beat, 0.5, bar + beat},
        {"tempo only leaves the position", SyncBar, true, bar + beat, 0.5, bar + beat},
        {"no master phase leaves the position", SyncBar, false, bar + beat, -1.0, bar + beat},
    };
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().setNextReadPosition(c.position);
        m_path->synchronizeTo(120.0, c.masterPhase, c.mode, c.tempoOnly, false);
        EXPECT_EQ(model().getNextReadPosition(), c.expected);
        EXPECT_EQ(model().getCurrentSpeed(), 1.0) << "same tempo: the speed stays";
    }
}

TEST_F(SignalPathSyncTest, TakesTheMastersTempoAndOnlySetsASpeedThatDiffers)
{
    load(bar);
    m_path->synchronizeTo(128.0, -1.0, SyncTempo, true, false);
    EXPECT_DOUBLE_EQ(model().getCurrentSpeed(), 128.0 / 120.0);
    // The new speed is kept as the channel's normal speed, while the tempo ratio stays at 1: that
    // ratio is the correction for flattening a varying grid and has no part in following a master.
    EXPECT_DOUBLE_EQ(SignalPathProbe::normalSpeed(*m_path), 128.0 / 120.0);
    EXPECT_DOUBLE_EQ(m_path->getTempoRatio(), 1.0);
    EXPECT_DOUBLE_EQ(m_path->getCurrentTempo(), 128.0);
    EXPECT_EQ(notifications("setSpeed("), 1);

    m_path->synchronizeTo(128.0, -1.0, SyncTempo, true, false);
    EXPECT_EQ(notifications("setSpeed("), 1) << "already at the speed: none sent";

    // A master tempo of 0 or less would stop the deck or play it backwards.
    for (double tempo : {0.0, -1.0, std::nan("")}) {
        // NaN is among the values because every ordered comparison with it is false, so a guard
        // written as tempo <= 0 would let it through.
        m_path->synchronizeTo(tempo, 0.0, SyncBar, false, false);
        EXPECT_DOUBLE_EQ(model().getCurrentSpeed(), 128.0 / 120.0);
        EXPECT_EQ(model().getNextReadPosition(), bar);
    }
}

TEST_F(SignalPathSyncTest, ADeckWithoutAGridIsNeverMoved)
{
    // Nothing loaded: no beat length, no tempo.
    const int position = model().getNextReadPosition();
    // With no grid there is neither a tempo to divide the master's by nor a bar to align to, so
    // both forms of the call must leave speed and position as they were.
    for (bool tempoOnly : {false, true}) {
        m_path->synchronizeTo(128.0, 0.5, SyncBar, tempoOnly, true);
        EXPECT_EQ(model().getCurrentSpeed(), 1.0);
        EXPECT_EQ(model().getNextReadPosition(), position);
    }
}

TEST_F(SignalPathSyncTest, AGridTempoOf0KeepsSpeed1AndStillAlignsThePhase)
{
    load(bar + beat);
    // Starts away from 1, so that the speed of 1.0 found below must come from the synchronisation
    // and not from the deck's initial state.
    model().setSpeed(1.1, false, false, true);
    m_source->zeroTempo = true;
    m_path->synchronizeTo(128.0, 0.5, SyncBar, false, false);
    // The normal speed records 0 because no ratio to the master's 128 BPM can be formed, yet the
    // deck itself is set to play at 1. The phase is still aligned: from 0.25 to 0.5 of a bar, one
    // beat on.
    EXPECT_EQ(SignalPathProbe::normalSpeed(*m_path), 0.0);
    EXPECT_EQ(model().getCurrentSpeed(), 1.0);
    // The playback core keeps its position as a fraction: a frame either way.
    EXPECT_NEAR(model().getNextReadPosition(), bar + 2 * beat, 1);
}

TEST_F(SignalPathSyncTest, LoopsTooShortToAlignBy)
{
    struct Case
    {
        const char* name;
        int loopLength;
        ESyncMode mode;
        bool shortened;
        int expected;
    };
    // The answer is the loop's length in frames when it is too short to align by, and -1 when it
    // is not. Bar sync reports 3 beats (66150 frames) but not 5. Beat sync needs a whole beat,
    // with up to 10 frames forgiven if the loop was shortened: 22040 frames pass and 22039 are
    // reported. Without that flag 22040 is reported as well. Tempo sync does not report a loop of
    // one beat.
    const Case cases[] = {
        {"3 beats under bar sync", 3 * beat, SyncBar, false, 3 * beat},
        {"5 beats under bar sync", 5 * beat, SyncBar, false, -1},
        {"a beat less 10 under beat sync, shortened", beat - 10, SyncBeat, true, -1},
        {"a beat less 11 under beat sync, shortened", beat - 11, SyncBeat, true, beat - 11},
        {"a beat less 10 under beat sync", beat - 10, SyncBeat, false, beat - 10},
        {"a whole beat under tempo sync", beat, SyncTempo, false, -1},
    };
    load(bar + 100);
    EXPECT_EQ(m_path->loopNeedTempoOnly(SyncBar, false), -1) << "no loop";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model().setLoopPosition(bar, bar + c.loopLength, false);
        model().setLoopActive(true, true, false);
        // Every loop in the table is longer than 100 frames, so this position is inside each of
        // them. The answer depends on that, as the last check of this test shows.
        model().setNextReadPosition(bar + 100);
        EXPECT_EQ(m_path->loopNeedTempoOnly(c.mode, c.shortened), c.expected);
    }
    model().setLoopPosition(bar, bar + beat, false);
    // The one-beat loop is too short for bar sync and was activated above, but the deck now stands
    // at frame 264600, far behind the loop's end at 110250.
    model().setNextReadPosition(3 * bar);
    EXPECT_EQ(m_path->loopNeedTempoOnly(SyncBar, false), -1) << "played outside the loop";
}

TEST_F(SignalPathSyncTest, FlatteningKeepsAVaryingGridAtItsAverageTempo)
{
    load(bar + 2 * beat);
    slowSecondBar();
    const double average = model().getAverageTempo();
    const double here = model().getTempoAt(bar + 2 * beat);
    ASSERT_NEAR(here, 110.25, 1e-9);
    // Makes sure that the average really differs from the tempo at the play position; otherwise
    // the checks below would hold without any correction.
    ASSERT_GT(average, here + 1.0);

    m_path->synchronizeToOwnBPM(m_path->getAverageTempo(), true);
    EXPECT_NEAR(m_path->getCurrentTempo(), average, 1e-9);
    // The correction is the wanted tempo over the grid's tempo at the play position. Playing the
    // 110.25 BPM stretch at average / 110.25 brings it out at the average.
    EXPECT_NEAR(m_path->getTempoRatio(), average / here, 1e-12);
    // This value is fed back into synchronizeToOwnBPM() below. If it contained the correction, the
    // target would shift with each call and the speed would never settle.
    EXPECT_NEAR(m_path->getAverageTempo(), average, 1e-9) << "the correction does not count";
    EXPECT_TRUE(m_path->isSyncedToOwnBPM());
    const int sent = notifications("setSpeed(");
    m_path->synchronizeToOwnBPM(m_path->getAverageTempo(), true);
    EXPECT_EQ(notifications("setSpeed("), sent) << "settled: nothing sent again";

    // Into the regular part: the speed follows the grid again.
    model().setNextReadPosition(4 * bar);
    // The grid has 120 BPM at this position, so the same target now needs a speed of average /
    // 120. The correction is worked out again for the position at each call, not once for the
    // track.
    m_path->synchronizeToOwnBPM(m_path->getAverageTempo(), true);
    EXPECT_NEAR(m_path->getCurrentTempo(), average, 1e-9);
    EXPECT_NEAR(model().getCurrentSpeed(), average / 120.0, 1e-12);

    // Becoming master drops the correction: the deck plays at its controls' speed.
    m_path->setSlave(true);
    m_path->setMasterDeck(true);
    EXPECT_FALSE(m_path->isSlave());
    EXPECT_TRUE(m_path->isMasterDeck());
    EXPECT_DOUBLE_EQ(m_path->getTempoRatio(), 1.0);
    EXPECT_NEAR(model().getCurrentSpeed(), 1.0, 1e-12);
}

TEST_F(SignalPathSyncTest, FlatteningIsHeldBackWhileTheDeckCannotFollow)
{
    struct Case
    {
        const char* name;
        double tempo;
        bool enable;
        std::function<void()> hold;
    };
    // The deck stands in the 110.25 BPM stretch, where a request for 120 BPM that went through
    // would set a speed of 120 / 110.25, about 1.088. A speed of exactly 1 therefore shows that
    // the request was held back.
    const Case cases[] = {
        {"not asked", 120.0, false, [] {}},
        {"no tempo given", -1.0, true, [] {}},
        {"a tempo of 0", 0.0, true, [] {}},
        {"scratching", 120.0, true, [this] { m_source->scratching = true; }},
        {"free-wheeling", 120.0, true, [this] { SignalPathProbe::setFreeWheeling(*m_path, true); }},
        {"a skip suspected", 120.0, true, [this] { SignalPathProbe::setSkipSuspected(*m_path, true); }},
    };
    load(bar + 2 * beat);
    slowSecondBar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.hold();
        m_path->synchronizeToOwnBPM(c.tempo, c.enable);
        EXPECT_EQ(model().getCurrentSpeed(), 1.0);
        EXPECT_EQ(m_path->getTempoRatio(), 1.0);
        // The deck is not reloaded between cases, so each hold is lifted here; otherwise it would
        // also hold back the next case and hide what that one tests.
        m_source->scratching = false;
        SignalPathProbe::setFreeWheeling(*m_path, false);
        SignalPathProbe::setSkipSuspected(*m_path, false);
    }
}

TEST_F(SignalPathSyncTest, SyncedToOwnBpmNeedsTheRequestAndNoSlaveLineInOrAnchorEditing)
{
    struct Case
    {
        bool requested;
        bool slave;
        bool lineIn;
        bool editing;
        bool synced;
    };
    // No track is loaded, as the flag depends on the channel's state and not on a grid. The first
    // row is the single combination that counts as synced; each of the last three adds one
    // obstacle to it.
    const Case cases[] = {
        {true, false, false, false, true}, {false, false, false, false, false}, {true, true, false, false, false},
        {true, false, true, false, false}, {true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << c.slave << c.lineIn << c.editing);
        m_device->editAnchors = c.editing;
        SignalPathProbe::setLineIn(*m_path, c.lineIn, 120.0, 0.0);
        // A tempo of -1 records the request without asking for a correction, so this test concerns
        // the flag alone.
        m_path->synchronizeToOwnBPM(-1.0, c.requested);
        m_path->setSlave(c.slave);
        // The slave state was set after the request, so the flag is worked out again from all the
        // states as they now stand.
        m_path->refreshFlagSyncedToOwnBpm();
        EXPECT_EQ(m_path->isSyncedToOwnBPM(), c.synced);
    }
}

TEST_F(SignalPathSyncTest, AnchorEditingDropsTheTempoCorrection)
{
    load(bar + 2 * beat);
    slowSecondBar();
    m_path->synchronizeToOwnBPM(m_path->getAverageTempo(), true);
    // There has to be a correction in place, or the later checks could not tell dropping it from
    // never having had one.
    ASSERT_NE(m_path->getTempoRatio(), 1.0);
    m_path->editModeChanged(false);
    EXPECT_NE(m_path->getTempoRatio(), 1.0) << "ending the edit changes nothing";
    m_path->editModeChanged(true);
    EXPECT_EQ(m_path->getTempoRatio(), 1.0);
    EXPECT_NEAR(model().getCurrentSpeed(), 1.0, 1e-12);
}

TEST_F(SignalPathSyncTest, TrackTimesRunAtTheDecksSpeed)
{
    struct Case
    {
        double speed;
        double scale; // what the frame counts are divided by besides the rate
    };
    // Times are in seconds of playing, not of track. Frame 44100 is 1 second at speed 1, 0.5 at
    // speed 2 and 2 at speed 0.5; the 463050 frames left take 10.5, 5.25 and 21 seconds. A stopped
    // deck is answered as if at speed 1, which avoids a division by 0.
    const Case cases[] = {{1.0, 1.0}, {2.0, 2.0}, {0.5, 0.5}, {0.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        load(44100);
        model().setSpeed(c.speed, false, true, true);
        EXPECT_NEAR(m_path->getCurrentPositionInSeconds(), 1.0 / c.scale, 1e-9);
        EXPECT_NEAR(m_path->getRemainingTime(), (trackLength - 44100) / rate / c.scale, 1e-9);
    }
}

TEST_F(SignalPathSyncTest, AnAbsoluteNeedleDropsTheTempoCorrectionOnlyWhileAnchorsAreEdited)
{
    load(bar + 2 * beat);
    slowSecondBar();
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing anchors" : "not editing");
        // The correction is put in place before editing is switched on, because a deck whose
        // anchors are being edited does not count as synced to its own tempo.
        m_path->synchronizeToOwnBPM(m_path->getAverageTempo(), true);
        ASSERT_NE(m_path->getTempoRatio(), 1.0);
        m_device->editAnchors = editing;
        // Goes to relative first so that the next call is a real change from relative to absolute
        // control.
        m_path->setRelativeVynilControl(true);
        m_path->setRelativeVynilControl(false);
        // Compares two truth values: the ratio is back at 1 exactly when anchors are being edited.
        EXPECT_EQ(m_path->getTempoRatio() == 1.0, editing);
        m_device->editAnchors = false;
    }
}

TEST_F(SignalPathSyncTest, SpeedCommand)
{
    struct Case
    {
        const char* name;
        bool requestFlatten;
        bool editing;
        bool vinyl;
        bool fromControl;
        double expectedSpeed; // of a command of 1.05 at the slow stretch
        bool reported;
    };
    // No case expects a speed of 0, so this value can stand for an expectation that is known only
    // after the grid has been loaded and slowed.
    const double atAverage = 0.0; // marker: 1.05 times average / 110.25
    const Case cases[] = {
        {"from the control of a flattened deck: at the average tempo", true, false, false, true, atAverage, true},
        {"from the device: as given", true, false, false, false, 1.05, true},
        {"not flattened: as given", false, false, false, true, 1.05, true},
        {"while editing anchors: as given", true, true, false, true, 1.05, true},
        {"under vinyl control: ignored", true, false, true, true, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(bar + 2 * beat);
        slowSecondBar();
        // Notes the wish to flatten but gives no tempo, so no correction is applied yet. What the
        // deck plays afterwards comes from the speed command under test.
        m_path->synchronizeToOwnBPM(-1.0, c.requestFlatten);
        m_device->editAnchors = c.editing;
        if (c.vinyl)
            m_path->setVinylControlMode(true, false, false);
        m_device->clear();
        m_path->zem_setSpeed(1.05, c.fromControl, false);
        // The model's average is that of the grid and leaves the playing speed out, so it can be
        // read after the command. At 110.25 BPM, 1.05 * average / 110.25 makes the deck sound at
        // 1.05 times its average tempo.
        const double expected =
            c.expectedSpeed == atAverage ? 1.05 * model().getAverageTempo() / 110.25 : c.expectedSpeed;
        EXPECT_NEAR(model().getCurrentSpeed(), expected, 1e-12);
        // Deck2 is written as 1 because decks count from 0. The first flag repeats whether the
        // command came from the control.
        EXPECT_EQ(m_device->calls(),
                  c.reported ? std::vector<std::string> {std::string("deckChanged(1, ")
                                                         + (c.fromControl ? "true" : "false") + ", false)"}
                             : std::vector<std::string> {});
        // load() renews the deck source but not the device, and the vinyl mode belongs to the
        // channel, so both are put back before the next case.
        m_path->setVinylControlMode(false, false, false);
        m_device->editAnchors = false;
    }

    // The master's speed is also its normal speed.
    load(bar);
    m_path->setMasterDeck(true);
    m_path->zem_setSpeed(0.9, false, false);
    EXPECT_DOUBLE_EQ(SignalPathProbe::normalSpeed(*m_path), 0.9);
}

TEST_F(SignalPathSyncTest, TempoAnswersFollowSpeedVinylAndLineIn)
{
    // Nothing loaded: no tempo, whatever the speed (not -1 times the speed).
    model().setSpeed(1.1, false, false, true);
    EXPECT_EQ(m_path->getCurrentTempo(), -1.0);
    EXPECT_EQ(m_path->getAverageTempo(), -1.0);
    EXPECT_EQ(m_path->getCurrentTempoAverage(), -1.0);

    load(bar);
    // 120 BPM at speed 1.1 is 132, and all three answers agree because the grid is regular.
    model().setSpeed(1.1, false, false, true);
    EXPECT_DOUBLE_EQ(m_path->getCurrentTempo(), 132.0);
    EXPECT_DOUBLE_EQ(m_path->getAverageTempo(), 132.0);
    EXPECT_DOUBLE_EQ(m_path->getCurrentTempoAverage(), 132.0);

    // Under vinyl control the record's speeds count; the average keeps the deck's own.
    m_path->setVinylControlMode(true, false, false);
    // The first speed drives getSpeed() and the current tempo, 120 * 1.05 = 126; the second drives
    // the averaged one, 120 * 1.02 = 122.4. getAverageTempo() stays with the deck's 1.1 and so at
    // 132.
    SignalPathProbe::setVinylSpeeds(*m_path, 1.05, 1.02);
    EXPECT_DOUBLE_EQ(m_path->getSpeed(), 1.05);
    EXPECT_DOUBLE_EQ(m_path->getCurrentTempo(), 126.0);
    EXPECT_DOUBLE_EQ(m_path->getCurrentTempoAverage(), 122.4);
    EXPECT_DOUBLE_EQ(m_path->getAverageTempo(), 132.0);
    m_path->setVinylControlMode(false, false, false);

    // Line-in answers with its own clock.
    SignalPathProbe::setLineIn(*m_path, true, 97.0, juce::Time::getMillisecondCounterHiRes());
    // The deck still has its track and its speed of 1.1, but neither enters the answer: 97 is
    // returned unscaled.
    EXPECT_EQ(m_path->getCurrentTempo(), 97.0);
    EXPECT_EQ(m_path->getAverageTempo(), 97.0);
    EXPECT_EQ(m_path->getCurrentTempoAverage(), 97.0);
    // Started at 0 so that the -1 found below proves that the call wrote both values.
    double tempo = 0.0;
    double position = 0.0;
    m_path->getNext16TempoAndPosition(tempo, position);
    EXPECT_EQ(tempo, -1.0);
    EXPECT_EQ(position, -1.0);
}

TEST_F(SignalPathSyncTest, TheNextSixteenthComesFromTheGrid)
{
    double tempo = -1.0;
    double position = -1.0;
    m_path->getNext16TempoAndPosition(tempo, position);
    EXPECT_EQ(tempo, -1.0) << "no grid: no sixteenth";
    EXPECT_EQ(position, -1.0);

    load(bar + 1000);
    model().setSpeed(1.25, false, false, true);
    m_path->getNext16TempoAndPosition(tempo, position);
    // The position is a distance in frames from the play position, not a place in the track, and
    // it is not scaled by the speed. A sixteenth is 22050 / 4 = 5512.5 frames, so from 1000 frames
    // into the bar about 4512 remain.
    EXPECT_EQ(position, double(TimeStretchableAudioSource::getNextSixteenth(bar + 1000, bar, beat) - (bar + 1000)));
    EXPECT_GT(position, 0.0);
    // The integer division gives 5512; the extra frame leaves room for the half frame being
    // rounded up.
    EXPECT_LE(position, beat / 4 + 1);
    EXPECT_DOUBLE_EQ(tempo, 150.0);
}

TEST_F(SignalPathSyncTest, TheLineInClockRunsABarOf4BeatsFromItsOrigin)
{
    // 2500 ms after the origin at 120 BPM (a bar of 2000 ms): a quarter bar, plus the
    // time this takes, which is measured around the call.
    const double before = juce::Time::getMillisecondCounterHiRes();
    // The clock reads the time itself, somewhere between before and after. Of the 2500 ms elapsed
    // one whole bar of 2000 falls away, and the remaining 500 are a quarter of a bar.
    SignalPathProbe::setLineIn(*m_path, true, 120.0, before - 2500.0);
    const double phase = m_path->getBarPhase(false, nullptr);
    const double after = juce::Time::getMillisecondCounterHiRes();
    EXPECT_GE(phase, 0.25 - 1e-9);
    EXPECT_LE(phase, 0.25 + (after - before) / 2000.0 + 1e-9);

    // A clock without a tempo stands at 0 instead of dividing by it.
    SignalPathProbe::setLineIn(*m_path, true, 0.0, before);
    EXPECT_EQ(m_path->getBarPhase(false, nullptr), 0.0);
}

TEST_F(SignalPathSyncTest, TempoCommandsOnTheGridAndOnTheLineInClock)
{
    load(bar);
    const std::vector<std::string> reported {"deckChanged(1, false, false)", "needSync(1)"};
    m_path->zem_setTempo(126.0);
    EXPECT_EQ(m_device->calls(), reported);

    m_device->clear();
    m_path->zem_tempoMultiplier(2.0);
    // Twice the track's 120 BPM, not twice the 126 set just before: the multiplier does not build
    // on the tempo last commanded.
    EXPECT_NEAR(model().getCurrentTempo(), 240.0, 1e-9);
    EXPECT_EQ(m_device->calls(), reported);
    m_path->zem_tempoMultiplier(-1.0); // back to the grid's own
    EXPECT_NEAR(model().getCurrentTempo(), 120.0, 1e-9);

    m_observer.clear();
    m_path->zem_resetToInitialTempo();
    const std::vector<std::string> calls = m_observer.calls();
    // Stops the test here if nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(calls.empty());
    const double reset = model().getCurrentTempo();
    char expected[96];
    // Seventeen significant digits identify a double exactly, so comparing the text is as strict
    // as comparing the numbers.
    std::snprintf(expected, sizeof(expected), "setTempo(1, %.17g, true, %.17g)", reset, reset);
    EXPECT_EQ(calls.back(), expected);

    {
        // The capture lives in its own block and so covers the three refused commands alone. Each
        // must be logged once, reach no device and leave the grid's tempo as it was.
        LogCapture log;
        m_device->clear();
        for (double bad : {0.0, -3.0, std::nan("")})
            m_path->zem_setTempo(bad);
        EXPECT_EQ(log.count("zem_setTempo"), 3);
        EXPECT_TRUE(m_device->calls().empty());
        EXPECT_NEAR(model().getCurrentTempo(), reset, 1e-9);
    }

    // Line-in: the clock's tempo, the grid stays.
    SignalPathProbe::setLineIn(*m_path, true, 120.0, 0.0);
    m_observer.clear();
    m_path->zem_setTempo(90.0);
    EXPECT_EQ(m_path->getCurrentTempo(), 90.0);
    m_path->zem_tempoMultiplier(2.0);
    // The multiplier has no effect on the line-in clock. A reset does: it brings the clock back to
    // 120 and is the one command here that the observer hears about.
    EXPECT_EQ(m_path->getCurrentTempo(), 90.0);
    EXPECT_TRUE(m_observer.calls().empty());
    m_path->zem_resetToInitialTempo();
    EXPECT_EQ(m_path->getCurrentTempo(), 120.0);
    EXPECT_EQ(m_observer.calls(), std::vector<std::string> {"setTempo(1, 120, true, 120)"});
    EXPECT_NEAR(model().getCurrentTempo(), reset, 1e-9);
}

TEST_F(SignalPathSyncTest, SynchronisingAllocatesNothingOnTheAudioThread)
{
    load(bar + 2 * beat);
    slowSecondBar();
    model().start();
    // Both devices stop writing calls down, as their own strings would otherwise be counted
    // against the channel.
    m_device->recording = false;
    m_modelDevice->setRecording(false);
    // Runs the channel through flattening, following a master by bar and by beat, the loop and
    // sixteenth queries, and becoming master. Frees are counted as well as allocations, since
    // either may wait for the allocator and delay the audio.
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        m_path->synchronizeToOwnBPM(m_path->getAverageTempo(), true);
        m_path->setSlave(true);
        m_path->synchronizeTo(128.0, 0.3, SyncBar, false, false);
        m_path->synchronizeTo(124.0, 0.6, SyncBeat, false, false);
        m_path->loopNeedTempoOnly(SyncBar, false);
        double tempo = 0.0;
        double position = 0.0;
        m_path->getNext16TempoAndPosition(tempo, position);
        m_path->setMasterDeck(true);
        m_path->zem_setSpeed(1.02, false, false);
    });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    // Checked back on the test's own thread; it shows that the sequence really took effect and was
    // not measured as doing nothing.
    EXPECT_TRUE(m_path->isMasterDeck());
}

} // namespace SignalPathSyncTest_cpp

// The deck channel's commands: the thread each runs on, what it does to the deck model,
// the mixer channel and the rack, and what it tells the render device.
#include "engine/deck/DeckModelSource.h"
#include "engine/deck/SignalPath.h"
#include "tests/engine/support/SignalPathProbe.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectsRack.h"
#include "foundation/base/RetireList.h"
#include "foundation/utils/SharedUtils.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"
#include "tests/engine/support/OfflineRender.h"
#include "tests/engine/support/RecordingObserver.h"
#include "tests/engine/support/StubDeckSource.h"
#include "tests/engine/support/TestEffects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SignalPathCommandsTest_cpp {

using namespace enginetest;

// Drives one deck channel through its commands and checks the results in the deck model, the
// equaliser, the rack, the device's call record and the observer's notifications. A test first
// builds the channel, over real deck models, a constant signal or no source at all; those that
// need audio then call loadTrack, which empties both records. The thread that runs the test counts
// as the idle thread, so commands posted from a worker wait until the test calls process on the
// timer. Table rows often share one channel and build on the state the row before left, so their
// order matters.
constexpr double rate = 44100.0;
constexpr int bufferSize = 512;
// 44100 * 60 / 120 = 22050, so this holds only while the rate above and the 120 BPM that loadTrack
// sets stay as they are.
constexpr int beat = 22050;          // frames per beat at 120 BPM
constexpr EffectType reverbType = 1; // "Reverb": the test unit stands in for it

/** A render device that writes down what the channel tells it, with the calling thread. */
class RecordingDevice : public zem::refcounted, public ChannelDevice
{
public:
    bool getEngineQuality() const override { return true; }
    ESyncMode getSyncMode() const override { return syncMode.load(); }
    void setSyncMode(ESyncMode mode) override { syncMode = mode; }
    // This call, setRelativeVinylMode and sendToCue leave no record, so a test that compares the
    // whole call list cannot notice them.
    void suspendResumeSynchronization(bool, EDeck) override {}
    void setRelativeVinylMode(EDeck, bool) override {}
    bool getSchaffelMode() const override { return false; }
    void sendToCue(EDeck, bool, const double*, const double*, int, int, double, bool) override {}
    int getTimeStretchMode() const override { return 0; }

    // The deck is written as its enum number: the fixture's Deck2 appears as 1 in the expected
    // strings.
    void deckChanged(EDeck deck, bool a, bool b) override
    {
        record("deckChanged(" + std::to_string(deck) + ", " + flag(a) + ", " + flag(b) + ")");
    }
    void needSync(EDeck deck) override { record("needSync(" + std::to_string(deck) + ")"); }
    void addToCue(EDeck deck) override { record("addToCue(" + std::to_string(deck) + ")"); }
    void removeFromCue(EDeck deck) override { record("removeFromCue(" + std::to_string(deck) + ")"); }
    void resyncDecks() override { record("resyncDecks()"); }
    void mirrorClearQuickCuesIfNeeded(EDeck deck) override
    {
        record("mirrorClearQuickCuesIfNeeded(" + std::to_string(deck) + ")");
    }
    void mirrorQuickCueAddedIfNeeded(EDeck deck, int index, int frame) override
    {
        record("mirrorQuickCueAddedIfNeeded(" + std::to_string(deck) + ", " + std::to_string(index) + ", "
               + std::to_string(frame) + ")");
    }
    void syncDeckInstantDouble(unsigned from, unsigned to) override
    {
        record("syncDeckInstantDouble(" + std::to_string(from) + ", " + std::to_string(to) + ")");
    }

    // Returns a copy made under the lock, so a test can compare the list while another thread
    // still records.
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads;
    }
    // Empties both lists under one lock, so that calls and threads keep matching by index.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
        m_threads.clear();
    }

    // Atomic because a test sets it directly while the channel may ask for it from another thread.
    std::atomic<ESyncMode> syncMode {SyncBar};

private:
    static std::string flag(bool on) { return on ? "true" : "false"; }
    // Adds the call and its thread under one lock, so entry i of m_threads is the thread that made
    // entry i of m_calls, whichever threads record at once.
    void record(std::string call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(std::move(call));
        m_threads.push_back(std::this_thread::get_id());
    }

    // Mutable because the const getters lock it too.
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<std::thread::id> m_threads;
};

/** A real deck model behind the channel's source interface; notes the save flag it gets. */
class ModelSource : public DeckModelSource
{
public:
    using DeckModelSource::DeckModelSource;

    // Notes the flag and passes it on, so the real model still acts on it.
    void setSavePeaksOnUnload(bool save) override
    {
        savePeaks = save;
        DeckModelSource::setSavePeaksOnUnload(save);
    }

    // Starts true, so a false read later can only come from a call that passed false.
    std::atomic<bool> savePeaks {true};
};

/** A deck source that plays a constant on both channels. */
class ConstantSource : public StubDeckSource
{
public:
    // With an input of 1.0 on every sample, what leaves the channel shows directly which gains
    // were applied to it.
    void process(double* left, double* right, int frames) override
    {
        for (int i = 0; i < frames; ++i)
            left[i] = right[i] = 1.0;
    }
};

// Owns all that a channel needs and hands it out by reference. Nothing is built in the constructor
// but the surroundings: each test picks its source through build or buildWithDeckModels before it
// touches m_path.
class SignalPathCommandsTest : public ::testing::Test
{
protected:
    // The state map is prepared before the listener and the timer are made from it. Registering
    // the creator under the reverb's type makes a later request for "Reverb" yield a
    // MultiplyEffect.
    SignalPathCommandsTest()
        : m_map(makeStateMap())
    {
        OfflineRender::prepareMap(m_map.get());
        m_listener = new EngineListener(m_map.get());
        m_listener->addObserver(&m_observer);
        m_timer = new PellorTimer(m_map.get());
        m_device = new RecordingDevice();
        EffectFactory::registerEffect(reverbType, &createEffectUnit<MultiplyEffect>);
    }
    // The channel goes first, while the listener, timer and device it was given still exist, and
    // the idle calls still scheduled run after it. The effect registration outlives the fixture,
    // so it is set back to null for the tests that follow. Retired objects are released last, to
    // include what the earlier steps retired.
    ~SignalPathCommandsTest() override
    {
        m_path = nullptr;
        m_timer->processScheduledIdleCalls();
        m_listener->removeObserver(&m_observer);
        EffectFactory::registerEffect(reverbType, nullptr);
        zem::RetireList::releaseRetired();
    }

    /** The channel of deck 2 over sources made by factory. */
    void build(SignalPath::SourceFactory factory)
    {
        // The factory is moved into the channel, which calls it for its first source and again for
        // a load. Whatever a factory captures must therefore live as long as the channel.
        m_path = new SignalPath(Deck2, m_listener.get(), m_device.get(), nullptr, m_timer.get(), std::move(factory));
        m_path->setBufferSize(bufferSize);
        m_path->setOutputSampleRate(rate);
    }

    /** The channel over real deck models. */
    void buildWithDeckModels()
    {
        build([this](double outputRate, EDeck deck, bool timeStretch, EngineListener* listener, ChannelDevice* device) {
            // Counts how often the channel asked for a source: 1 once it is built, 2 after one
            // load. The load tests tell from this whether a load really ran.
            ++m_sourcesMade;
            // Holds a reference to the newest model only. A test that wants to look at a model
            // after a load has replaced it must copy this pointer beforehand.
            m_lastSource =
                new ModelSource(new TimeStretchableAudioSource(outputRate, deck, timeStretch, listener, device));
            return zem::refptr<SignalPathSource>(m_lastSource.get());
        });
    }

    /** The deck model the channel plays now. */
    TimeStretchableAudioSource* model()
    {
        // The local reference ends with this method, so the raw pointer returned stays valid only
        // while the channel keeps the source. Fetch it again after a load; it is null when the
        // channel has no source.
        zem::refptr<SignalPathSource> source = m_path->getDeckSource();
        return source ? source->getTimeStretchableAudioSource() : nullptr;
    }

    /** A four-second track, written once per test. */
    juce::File track()
    {
        // A default File marks that nothing is written yet; later calls return the same file. Four
        // seconds at 44100 Hz are 176400 frames, or eight beats, which bounds the positions a test
        // can use.
        if (m_track == juce::File()) {
            const SyntheticTracks::Track generated =
                SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 4.0);
            m_track = m_folder.file("track.wav");
            EXPECT_TRUE(writeWav(m_track, generated.left, generated.right, rate));
        }
        return m_track;
    }

    /** Loads the track through the command and gives it a regular 120 BPM grid from 0. */
    void loadTrack()
    {
        // The loader's last step announces the track's tempo in this setting: after it
        // the loader thread leaves the deck model to the test.
        setText(m_map.get(), "/Engine/Master/ChangedMetaDataFile", "");
        // Called on the test's own thread, so the load starts at once instead of waiting for an
        // idle tick.
        m_path->zem_loadFile(track().getFullPathName(), true);
        // A failing ASSERT leaves loadTrack alone and not the test that called it, which then runs
        // on and reports further failures.
        ASSERT_NE(model(), nullptr);
        waitUntil([this] { return !textOf(m_map.get(), "/Engine/Master/ChangedMetaDataFile").isEmpty(); });
        ASSERT_TRUE(model()->isFullyLoaded());
        // The tempo and first bar are set by hand so that beats lie at exact multiples of 22050,
        // whatever an analysis of the audio would find.
        model()->setOriginalTempo(120.0);
        model()->setFirstBarPosition(0);
        // Loading and setting the grid may leave calls behind; clearing both records here lets
        // tests compare whole lists against their own commands.
        m_device->clear();
        m_observer.clear();
    }

    /** Runs f on a thread of its own, as a controller's worker thread would, and waits. */
    static void onWorkerThread(const std::function<void()>& f)
    {
        // The join makes all the worker did visible to the caller, so tests read plain variables
        // and channel state afterwards without a lock. It also keeps references captured by f
        // valid for the whole run.
        std::thread worker(f);
        worker.join();
    }

    std::vector<std::string> notifications(const std::string& prefix) const { return m_observer.calls(prefix); }

    TestFolder m_folder;
    juce::File m_track;
    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    // Members are destroyed in reverse order, so this one goes before m_listener, which knows it
    // by address. That is why the destructor removes it from the listener first.
    RecordingObserver m_observer;
    zem::refptr<PellorTimer> m_timer;
    zem::refptr<RecordingDevice> m_device;
    zem::refptr<ModelSource> m_lastSource;
    int m_sourcesMade = 0;
    zem::refptr<SignalPath> m_path;
};

TEST_F(SignalPathCommandsTest, IdleThreadCommandsCalledElsewhereRunAtTheNextIdleTick)
{
    buildWithDeckModels();
    struct Case
    {
        const char* name;
        std::function<void(SignalPath&)> command;
        std::function<bool(SignalPath&)> applied;
    };
    // The rows run in order on slot 0. The last one needs the slot enabled by the second:
    // otherwise its check would already hold before the tick and the test for a posted command
    // would fail.
    const Case cases[] = {
        {"setEffect", [](SignalPath& p) { p.zem_setEffect(0, "Reverb"); },
         [](SignalPath& p) { return bool(p.getEffectsRack().slotValues(0).effect); }},
        {"setEnableEffect", [](SignalPath& p) { p.zem_setEnableEffect(0, true); },
         [](SignalPath& p) { return p.getEffectsRack().slotValues(0).enabled; }},
        {"setEffectSendMode", [](SignalPath& p) { p.zem_setEffectSendMode(0, true); },
         [](SignalPath& p) { return p.getEffectsRack().slotValues(0).sendMode; }},
        {"setEnableEffect off", [](SignalPath& p) { p.zem_setEnableEffect(0, false); },
         [](SignalPath& p) { return !p.getEffectsRack().slotValues(0).enabled; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onWorkerThread([&] { c.command(*m_path); });
        EXPECT_FALSE(c.applied(*m_path)) << "a worker thread only posts it";
        // One pass of the timer stands for the idle tick and runs what the worker posted.
        m_timer->process();
        EXPECT_TRUE(c.applied(*m_path)) << "the idle tick runs it";
    }

    // On the idle thread itself they take effect at once.
    m_path->zem_setEffect(1, "Reverb");
    m_path->zem_setEnableEffect(1, true);
    m_path->zem_setEffectSendMode(1, true);
    const EffectsRack::EffectSlot slot = m_path->getEffectsRack().slotValues(1);
    EXPECT_TRUE(slot.effect);
    EXPECT_TRUE(slot.enabled);
    EXPECT_TRUE(slot.sendMode);
}

TEST_F(SignalPathCommandsTest, ALoadFromAWorkerThreadLoadsAtTheNextIdleTickWithTheArgumentsOfTheCall)
{
    buildWithDeckModels();
    // Keeps the replaced model alive, so that its savePeaks flag can still be read after the
    // channel has let it go.
    const zem::refptr<ModelSource> before = m_lastSource;
    onWorkerThread([&] {
        juce::String path = track().getFullPathName();
        m_path->zem_loadFile(path, false);
        path = "/somewhere/else.wav"; // the caller's string changes after the call
    });
    // The source made with the channel is still in place, and the count of 1 says no other was
    // even asked for.
    EXPECT_EQ(m_path->getDeckSource().get(), static_cast<SignalPathSource*>(before.get())) << "not loaded yet";
    EXPECT_EQ(m_sourcesMade, 1);

    m_timer->process();
    EXPECT_EQ(m_sourcesMade, 2);
    EXPECT_FALSE(before->savePeaks.load()) << "the replaced deck saves no peak data: the flag of the call";
    ASSERT_NE(model(), nullptr);
    // The tick only starts the load; the file is read on the loader's thread, so the test has to
    // wait before it asks for the result.
    waitUntil([this] { return model()->isFullyLoaded(); });
    EXPECT_EQ(model()->getFile(), track());
    // One posted call leads to exactly one load.
    EXPECT_EQ(notifications("loadingFile").size(), 1u);
}

TEST_F(SignalPathCommandsTest, ALoadPostedForAChannelThatIsGoneDoesNothing)
{
    buildWithDeckModels();
    onWorkerThread([&] { m_path->zem_loadFile(track().getFullPathName(), true); });
    // Drops the fixture's reference while the load is still waiting in the timer.
    m_path = nullptr;
    m_timer->process(); // finds no channel: neither runs nor touches the freed one
    // The single source is the one made when the channel was built.
    EXPECT_EQ(m_sourcesMade, 1);
    EXPECT_TRUE(notifications("loadingFile").empty());
}

TEST_F(SignalPathCommandsTest, OtherCommandsRunOnTheCallersThread)
{
    buildWithDeckModels();
    loadTrack();
    // Done here and not on the worker, where setEffect would only be posted; slot 0 must hold its
    // unit before the knob command below reaches it.
    m_path->zem_setEffect(0, "Reverb");
    std::thread::id worker;
    onWorkerThread([&] {
        worker = std::this_thread::get_id();
        m_path->zem_setChannelVolume(0.25);
        m_path->zem_setGain(-6.0);
        m_path->zem_setEqHighGain(3.0);
        m_path->zem_cueSelect(true);
        m_path->zem_play();
        m_path->zem_setNextReadPosition(2 * beat);
        m_path->zem_setEffectParameterKnobValue(0, 0, 0.7);
        m_path->zem_setEffectRackSendLevel(0.4);
    });
    // Nothing waits for the idle tick.
    EXPECT_EQ(m_path->getChannelVolume(), 0.25);
    EXPECT_DOUBLE_EQ(SignalPathProbe::targetGain(*m_path), dBtoDouble(-6.0));
    EXPECT_EQ(m_path->getEqualizer().getHighGain(), 3.0);
    EXPECT_TRUE(m_path->isCueSelected());
    EXPECT_TRUE(model()->isPlaying());
    // No block is processed in this test, so the playing deck stays exactly where the command put
    // it.
    EXPECT_EQ(model()->getNextReadPosition(), 2 * beat);
    EXPECT_EQ(m_path->getEffectsRack().slotValues(0).knobValue, 0.7);
    // And the device heard of them on that thread.
    const std::vector<std::thread::id> threads = m_device->threads();
    // Without this check an empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(threads.empty());
    for (const std::thread::id& thread : threads)
        EXPECT_EQ(thread, worker);
}

TEST_F(SignalPathCommandsTest, TransportCueAndLoopCommandsTellTheDeviceWhatChanged)
{
    buildWithDeckModels();
    loadTrack();
    // No row loads a file, so this pointer stays good for the whole table.
    TimeStretchableAudioSource* deck = model();
    // The pair most transport commands send: the deck's state has changed, then a request to sync
    // it, in that order.
    const std::vector<std::string> report = {"deckChanged(1, false, false)", "needSync(1)"};
    struct Case
    {
        const char* name;
        std::function<void(SignalPath&)> command;
        std::vector<std::string> told;
        std::function<bool()> done;
    };
    // The rows form one session. Pause needs the play before it, and each seek that ends needs the
    // one that starts. The device's jump leaves the deck at 22050, which is the frame the quick
    // cue then stores and the mirror call reports. Clearing turns cue 2 into -1. In the sync rows
    // 3 is a valid deck, sent on with the channel's own number 1, while 4 is out of range and
    // reaches nobody.
    const Case cases[] = {
        {"play", [](SignalPath& p) { p.zem_play(); }, report, [&] { return deck->isPlaying(); }},
        {"pause asks for no resync",
         [](SignalPath& p) { p.zem_pause(); },
         {"deckChanged(1, false, false)"},
         [&] { return !deck->isPlaying(); }},
        {"fast forward starts",
         [](SignalPath& p) { p.zem_seekForward(true); },
         {},
         [&] { return deck->isFastReading(); }},
        {"fast forward ends", [](SignalPath& p) { p.zem_seekForward(false); }, report,
         [&] { return !deck->isFastReading(); }},
        {"fast backward starts",
         [](SignalPath& p) { p.zem_seekBackward(true); },
         {},
         [&] { return deck->isFastReading(); }},
        {"fast backward ends", [](SignalPath& p) { p.zem_seekBackward(false); }, report,
         [&] { return !deck->isFastReading(); }},
        {"jump", [](SignalPath& p) { p.zem_setNextReadPosition(3 * beat); }, report,
         [&] { return deck->getNextReadPosition() == 3 * beat; }},
        {"the device's jump", [](SignalPath& p) { p.setNextReadPosition(beat); }, report,
         [&] { return deck->getNextReadPosition() == beat; }},
        {"release", [](SignalPath& p) { p.zem_releaseDeck(); }, report, [] { return true; }},
        {"quick cue saved",
         [](SignalPath& p) { p.zem_saveQuickCue(2, false); },
         {"mirrorQuickCueAddedIfNeeded(1, 2, " + std::to_string(beat) + ")"},
         [&] { return deck->getQuickCue(2) == beat; }},
        {"quick cue pressed",
         [](SignalPath& p) {
             // Moves away first, so that returning to the cue shows. This jump already accounts
             // for deckChanged and needSync in the expected list, as in the jump row; the press
             // itself adds resyncDecks.
             p.zem_setNextReadPosition(5 * beat);
             p.zem_quickCuePressed(2);
         },
         {"deckChanged(1, false, false)", "needSync(1)", "resyncDecks()"},
         [&] { return deck->getNextReadPosition() == beat && m_path->cueOrOffsetWasTriggered(); }},
        {"quick cues cleared",
         [](SignalPath& p) { p.zem_clearAssignements(true); },
         {"mirrorClearQuickCuesIfNeeded(1)"},
         [&] { return deck->getQuickCue(2) == -1; }},
        {"sync to another deck",
         [](SignalPath& p) { p.zem_syncDeckInstantDouble(3); },
         {"syncDeckInstantDouble(3, 1)"},
         [] { return true; }},
        {"no such deck to sync to", [](SignalPath& p) { p.zem_syncDeckInstantDouble(4); }, {}, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record and the trigger flag are emptied before each row, so what is compared below
        // comes from this row's command alone.
        m_device->clear();
        m_path->clearCueOrOffsetWasTriggered();
        c.command(*m_path);
        EXPECT_EQ(m_device->calls(), c.told);
        EXPECT_TRUE(c.done());
    }
}

TEST_F(SignalPathCommandsTest, OffsetsMoveThePositionOrTheGridByOneBeat)
{
    buildWithDeckModels();
    loadTrack();
    TimeStretchableAudioSource* deck = model();
    struct Case
    {
        const char* name;
        bool forward;
        bool moveGrid;
        ESyncMode mode;
        bool slave;
        int moved;    // frames the play position moves
        int firstBar; // the grid's first bar afterwards (from 0, in a bar of four beats)
    };
    // A grid move takes the play position with it only for a slave under beat sync; in the other
    // grid rows the position stays. The first bar is kept within one bar: back by a beat from 0
    // gives -22050, which in a bar of 88200 frames is 66150, or 3 * beat.
    const Case cases[] = {
        {"position on", true, false, SyncBar, false, beat, 0},
        {"position back", false, false, SyncBeat, true, -beat, 0},
        {"grid of a slave under beat sync, with the position", true, true, SyncBeat, true, beat, beat},
        {"grid back for a slave under beat sync", false, true, SyncBeat, true, -beat, 3 * beat},
        {"grid of the master under beat sync", true, true, SyncBeat, false, 0, beat},
        {"grid of a slave under bar sync", true, true, SyncBar, true, 0, beat},
        {"grid of a slave following the tempo only", false, true, SyncTempo, true, 0, 3 * beat},
    };
    // Frame 133300 lies 1000 past a beat, so a command that snapped to the beat instead of adding
    // one would be noticed. A beat either way gives 111250 or 155350, both inside the track.
    const int start = 6 * beat + 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the same grid and position. The jump reports to the device itself,
        // so the records are cleared only after this setup.
        deck->setFirstBarPosition(0);
        m_path->zem_setNextReadPosition(start);
        m_device->syncMode = c.mode;
        SignalPathProbe::setSlave(*m_path, c.slave);
        m_path->clearCueOrOffsetWasTriggered();
        m_device->clear();
        m_observer.clear();

        if (c.forward)
            m_path->zem_forwardOffset(c.moveGrid);
        else
            m_path->zem_backwardOffset(c.moveGrid);

        EXPECT_EQ(deck->getNextReadPosition(), start + c.moved);
        EXPECT_EQ(deck->getFirstBarPosition(), c.firstBar);
        EXPECT_TRUE(m_path->cueOrOffsetWasTriggered());
        EXPECT_EQ(notifications("markersChanged"), std::vector<std::string> {"markersChanged(1)"});
        const std::vector<std::string> calls = m_device->calls();
        // Guards the unsigned index below: with fewer than two entries, size minus 2 would wrap to
        // a huge number.
        ASSERT_GE(calls.size(), 2u);
        // Only the last two calls are compared, which leaves room for others that a move may send
        // before them.
        EXPECT_EQ(calls[calls.size() - 2], "deckChanged(1, false, false)");
        EXPECT_EQ(calls.back(), "needSync(1)");
    }
}

TEST_F(SignalPathCommandsTest, GridCommandsMoveTheGridAndSayTheMarkersChanged)
{
    buildWithDeckModels();
    loadTrack();
    TimeStretchableAudioSource* deck = model();
    struct Case
    {
        const char* name;
        std::function<void(SignalPath&)> command;
        std::function<bool()> done;
    };
    // The rows follow on from each other. Offset puts the first bar at 22050, which reset must
    // then leave. The third row makes one anchor at 88250, and the fourth moves it to 88300, so
    // the count stays 1 instead of growing to 2.
    const Case cases[] = {
        {"offset", [](SignalPath& p) { p.zem_offsetPhase(beat); }, [&] { return deck->getFirstBarPosition() == beat; }},
        {"reset", [](SignalPath& p) { p.zem_resetPhase(); }, [&] { return deck->getFirstBarPosition() != beat; }},
        {"anchor set and moved", [](SignalPath& p) { p.zem_setToAnchorAndPosition(4 * beat, 4 * beat + 50); },
         [&] { return deck->getAnchorCount() == 1; }},
        {"anchor moved", [](SignalPath& p) { p.zem_setAnchorPosition(4 * beat + 50, 4 * beat + 100); },
         [&] { return deck->getAnchorCount() == 1; }},
        {"anchor", [](SignalPath& p) { p.zem_setAnchor(8 * beat, true); }, [&] { return deck->getAnchorCount() >= 1; }},
        {"tempo with beat position", [](SignalPath& p) { p.zem_setTempoAndBeatPosition(128.0, 0, false); },
         [&] { return std::abs(deck->getAverageTempo() - 128.0) < 0.01; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_observer.clear();
        c.command(*m_path);
        EXPECT_TRUE(c.done());
        EXPECT_EQ(notifications("markersChanged"), std::vector<std::string> {"markersChanged(1)"});
    }
}

TEST_F(SignalPathCommandsTest, MuteReturnsToTheGainLastSet)
{
    // Muting stores nothing: the gain to return to is the one the gain command set last,
    // whatever the channel applied when the mute came.
    build([](double, EDeck, bool, EngineListener*, ChannelDevice*) {
        return zem::refptr<SignalPathSource>(new ConstantSource());
    });
    const double half = dBtoDouble(-6.0);
    const double quarter = dBtoDouble(-12.0);
    struct Step
    {
        enum Kind
        {
            Gain,
            Mute,
            Unmute,
            Block
        } kind;
        // Read for Gain steps only; the default lets the other kinds be written without a value.
        double dB = 0.0;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        double muted;   // target gain after the steps
        double unmuted; // target gain after an unmute that follows
    };
    // In the row "gain while muted" the -12 dB arrives during the mute: the target stays 0, and
    // the later unmute goes to the new gain and not to the -6 dB in force when the mute came. In
    // the last row nothing was muted, so both unmutes change nothing.
    const Case cases[] = {
        {"mute and unmute", {{Step::Gain, -6.0}, {Step::Block}, {Step::Mute}, {Step::Block}}, 0.0, half},
        {"a second mute",
         {{Step::Gain, -6.0}, {Step::Block}, {Step::Mute}, {Step::Block}, {Step::Mute}, {Step::Block}},
         0.0,
         half},
        {"gain and mute in one block", {{Step::Gain, -6.0}, {Step::Mute}, {Step::Block}}, 0.0, half},
        {"gain while muted",
         {{Step::Gain, -6.0}, {Step::Mute}, {Step::Block}, {Step::Gain, -12.0}, {Step::Block}},
         0.0,
         quarter},
        {"unmute without a mute", {{Step::Gain, -12.0}, {Step::Block}, {Step::Unmute}}, quarter, quarter},
    };
    // The samples are not compared here; a block only gives the channel the chance to take over
    // the gain set before it, which the rows place before or after the mute.
    std::vector<double> left(bufferSize), right(bufferSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one channel, so each begins unmuted and at 0 dB.
        m_path->zem_setKillGain(false);
        m_path->zem_setGain(0.0);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Gain: m_path->zem_setGain(step.dB); break;
            case Step::Mute: m_path->zem_setKillGain(true); break;
            case Step::Unmute: m_path->zem_setKillGain(false); break;
            case Step::Block: m_path->process(left.data(), right.data(), nullptr, nullptr, bufferSize); break;
            }
        }
        EXPECT_DOUBLE_EQ(SignalPathProbe::targetGain(*m_path), c.muted);
        m_path->zem_setKillGain(false);
        EXPECT_DOUBLE_EQ(SignalPathProbe::targetGain(*m_path), c.unmuted);
    }
}

TEST_F(SignalPathCommandsTest, AMuteRampsToSilenceOverOneBlockAndTheUnmuteBack)
{
    build([](double, EDeck, bool, EngineListener*, ChannelDevice*) {
        return zem::refptr<SignalPathSource>(new ConstantSource());
    });
    // The channel's equaliser is linear: the same one run over the expected gains gives
    // the expected output.
    std::unique_ptr<Equalizer> reference(new Equalizer());
    // The reference must match the channel's equaliser in frequencies and rate, or the same input
    // would give other output.
    reference->setHighFrequency(m_path->getEqualizer().getHighFrequency());
    reference->setLowFrequency(m_path->getEqualizer().getLowFrequency());
    reference->setSampleRate(rate);
    const int n = 4;
    // Runs one block through both the reference and the channel. Filters carry state from block to
    // block, so the two stay comparable only if every channel block in this test goes through
    // here.
    auto block = [&](double from, double to) {
        std::vector<double> expected(n), expectedRight(n);
        // The ramp starts at the old gain and stops one step short of the new one: from half to 0
        // over four samples it gives half, then 0.75, 0.5 and 0.25 of half. The next block starts
        // at the target itself.
        for (int i = 0; i < n; ++i)
            expected[size_t(i)] = expectedRight[size_t(i)] = from + i * (to - from) / n + 1e-30;
        reference->process(expected.data(), expectedRight.data(), n);
        std::vector<double> left(n), right(n);
        m_path->process(left.data(), right.data(), nullptr, nullptr, n);
        for (int i = 0; i < n; ++i)
            EXPECT_DOUBLE_EQ(left[size_t(i)], expected[size_t(i)]) << "sample " << i;
    };
    const double half = dBtoDouble(-6.0);
    m_path->zem_setGain(-6.0);
    // A new channel starts at a gain of 1.0, so even the first gain command ramps.
    block(1.0, half);
    m_path->zem_setKillGain(true);
    block(half, 0.0);
    // The input is silent now, but the filters may still ring out; the reference does the same, so
    // the outputs have to agree here too.
    block(0.0, 0.0);
    m_path->zem_setGain(-12.0); // muted: silent still
    block(0.0, 0.0);
    m_path->zem_setKillGain(false);
    // The ramp ends at the gain set during the mute, not at the -6 dB from before it.
    block(0.0, dBtoDouble(-12.0));
}

TEST_F(SignalPathCommandsTest, EqKillsTakeTheirDepthFromTheMasterAndKeepTheKnob)
{
    build([](double, EDeck, bool, EngineListener*, ChannelDevice*) {
        return zem::refptr<SignalPathSource>(new ConstantSource());
    });
    Equalizer& eq = m_path->getEqualizer();
    struct Band
    {
        const char* name;
        const char* depth;
        void (SignalPath::*knob)(double);
        void (SignalPath::*kill)(bool);
        double (Equalizer::*gain)() const;
    };
    // Each band has its own depth setting, so the change made for one leaves the next at its
    // default of -70 dB.
    const Band bands[] = {
        {"low", "LowKillAttenuation", &SignalPath::zem_setEqLowGain, &SignalPath::zem_setKillLowEq,
         &Equalizer::getLowGain},
        {"medium", "MediumKillAttenuation", &SignalPath::zem_setEqMediumGain, &SignalPath::zem_setKillMedEq,
         &Equalizer::getMedGain},
        {"high", "HighKillAttenuation", &SignalPath::zem_setEqHighGain, &SignalPath::zem_setKillHighEq,
         &Equalizer::getHighGain},
    };
    for (const Band& band : bands) {
        SCOPED_TRACE(band.name);
        SignalPath& p = *m_path;
        (p.*band.knob)(-3.0);
        EXPECT_EQ((eq.*band.gain)(), -3.0);
        (p.*band.kill)(true);
        EXPECT_EQ((eq.*band.gain)(), -70.0) << "the default depth";
        (p.*band.kill)(false);
        // Set while the kill is off: the next kill has to pick it up, which shows that the depth
        // is not fixed when the channel is built.
        setMasterFloat(m_map.get(), band.depth, 1.0f); // the shallowest depth, 20 dB
        (p.*band.kill)(true);
        EXPECT_EQ((eq.*band.gain)(), -20.0) << "the depth set now";
        (p.*band.knob)(4.0);
        EXPECT_EQ((eq.*band.gain)(), -20.0) << "the knob moves while killed";
        (p.*band.kill)(false);
        EXPECT_EQ((eq.*band.gain)(), 4.0) << "and counts once the kill is released";
    }
}

TEST_F(SignalPathCommandsTest, LineInRunsA120BpmClockAndTheDeckOnUnheard)
{
    buildWithDeckModels();
    loadTrack();
    TimeStretchableAudioSource* deck = model();
    // Starts from a speed other than 1.0, so that the check below shows the line-in resetting it.
    deck->setSpeed(1.25, false, false, false);

    m_path->zem_activateLineIn(true);
    EXPECT_TRUE(m_path->isLineInActive());
    EXPECT_TRUE(m_path->lineInWasTriggered());
    EXPECT_EQ(deck->getCurrentSpeed(), 1.0) << "the deck runs on at its normal speed";
    EXPECT_EQ(notifications("setTempo"), std::vector<std::string> {"setTempo(1, 120, true, 120)"});
    EXPECT_EQ(notifications("enableBPMLabel"), std::vector<std::string> {"enableBPMLabel(1, true)"});

    // The grid commands set the line-in clock, not the track's grid.
    m_observer.clear();
    m_path->zem_setTempoAndBeatPosition(126.0, -1, false);
    EXPECT_EQ(notifications("setTempo"), std::vector<std::string> {"setTempo(1, 126, true, 126)"});
    EXPECT_TRUE(notifications("markersChanged").empty());
    // The track keeps its 120 BPM, although the same command without line-in would have changed
    // its grid.
    EXPECT_EQ(deck->getAverageTempo(), 120.0);

    m_observer.clear();
    m_path->zem_activateLineIn(false);
    EXPECT_FALSE(m_path->isLineInActive());
    EXPECT_EQ(notifications("setTempo"), std::vector<std::string> {"setTempo(1, 120, true, 120)"})
        << "the deck's own tempo again";
    EXPECT_EQ(notifications("enableBPMLabel"), std::vector<std::string> {"enableBPMLabel(1, false)"});

    // A second activation keeps the clock as it was set.
    m_observer.clear();
    m_path->zem_activateLineIn(true);
    // The 126 BPM set during the first activation has survived the time the line-in was off.
    EXPECT_EQ(notifications("setTempo"), std::vector<std::string> {"setTempo(1, 126, true, 126)"});
}

TEST_F(SignalPathCommandsTest, CueSelectionAndRackCommandsReachTheDeviceAndTheSlots)
{
    buildWithDeckModels();
    m_path->zem_cueSelect(true);
    EXPECT_TRUE(m_path->isCueSelected());
    m_path->zem_cueSelect(false);
    EXPECT_FALSE(m_path->isCueSelected());
    // The list is compared as a whole, so each selection must send one call and nothing more.
    EXPECT_EQ(m_device->calls(), (std::vector<std::string> {"addToCue(1)", "removeFromCue(1)"}));

    m_path->zem_setEffect(2, "Reverb");
    m_path->zem_setEffectParameterKnobValue(2, 0, 0.7);
    m_path->zem_setEffectParameterButtonState(2, 0, true);
    m_path->zem_setEffectExtraParameterValue(2, 0.3);
    m_path->zem_setEffectSendLevel(2, 0.6);
    // This is a copy of the slot as it is now; the bypass check further down therefore asks the
    // rack again.
    const EffectsRack::EffectSlot slot = m_path->getEffectsRack().slotValues(2);
    EXPECT_EQ(slot.knobValue, 0.7);
    EXPECT_TRUE(slot.buttonState);
    EXPECT_EQ(slot.extraParameterValue, 0.3);
    EXPECT_EQ(slot.sendLevel, 0.6);
    m_path->zem_bypassEffects(true);
    EXPECT_TRUE(m_path->getEffectsRack().slotValues(2).bypassed);
    m_path->zem_setEffectDefaultMode(false);
    EXPECT_FALSE(m_path->getEffectsRack().defaultMode());
}

TEST_F(SignalPathCommandsTest, WithoutADeckSourceDeckCommandsDoNothingAndMixerCommandsStillWork)
{
    // The factory hands back an empty pointer, so every deck command below meets a channel with no
    // source.
    build([](double, EDeck, bool, EngineListener*, ChannelDevice*) { return zem::refptr<SignalPathSource>(); });
    SignalPath& p = *m_path;
    p.zem_play();
    p.zem_pause();
    // Ending a seek is the half that reports to the device when there is a deck, so it is the one
    // that could show up in the record.
    p.zem_seekForward(false);
    p.zem_setNextReadPosition(100);
    p.zem_forwardOffset(true);
    p.zem_backwardOffset(false);
    p.zem_releaseDeck();
    p.zem_saveQuickCue(0, true);
    p.zem_quickCuePressed(0);
    p.zem_clearAssignements(false);
    p.zem_offsetPhase(10);
    p.zem_setTempoAndBeatPosition(120.0, 0, true);
    p.zem_setDownBeat(true);
    p.zem_activateLineIn(true);
    // With no grid to search, the answer is frame 0.
    EXPECT_EQ(p.zem_getNearestBeat(), 0);
    EXPECT_FALSE(p.zem_restorePeakData());
    // With a source, several of the commands above would have reported here, play and the jump
    // among them.
    EXPECT_TRUE(m_device->calls().empty());
    EXPECT_TRUE(notifications("markersChanged").empty());
    // Line-in needs a deck source: the request to activate it has not taken hold.
    EXPECT_FALSE(p.isLineInActive());

    p.zem_setChannelVolume(0.5);
    EXPECT_EQ(p.getChannelVolume(), 0.5);
    p.zem_setEqLowGain(-2.0);
    EXPECT_EQ(p.getEqualizer().getLowGain(), -2.0);
}

TEST_F(SignalPathCommandsTest, GainsAndLevelsThatAreNoNumberAreIgnored)
{
    build([](double, EDeck, bool, EngineListener*, ChannelDevice*) {
        return zem::refptr<SignalPathSource>(new ConstantSource());
    });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    m_path->zem_setGain(-6.0);
    m_path->zem_setEqLowGain(-3.0);
    m_path->zem_setChannelVolume(0.5);
    // Good values are set first, so a bad one that got through would show as a change. The medium
    // band is never given a good value and has to stay at its initial 0 dB.
    for (double bad : {nan, infinity}) {
        m_path->zem_setGain(bad);
        m_path->zem_setEqLowGain(bad);
        m_path->zem_setEqMediumGain(bad);
        m_path->zem_setEqHighGain(bad);
        m_path->zem_setChannelVolume(bad);
        // Minus infinity is refused as a volume, which is a plain factor, while the gain command
        // at the end accepts it, since there it is a level in decibels.
        m_path->zem_setChannelVolume(-infinity);
        m_path->zem_setEffectRackSendLevel(bad);
    }
    EXPECT_DOUBLE_EQ(SignalPathProbe::targetGain(*m_path), dBtoDouble(-6.0));
    EXPECT_EQ(m_path->getEqualizer().getLowGain(), -3.0);
    EXPECT_EQ(m_path->getEqualizer().getMedGain(), 0.0);
    EXPECT_EQ(m_path->getChannelVolume(), 0.5);
    std::vector<double> left(bufferSize), right(bufferSize);
    // Twenty blocks are 10240 frames, about 0.23 seconds, so that the gain ramps and filters have
    // settled before the last sample is read. It should be near 0.5 * 0.5 * 0.708 = 0.177.
    for (int i = 0; i < 20; ++i)
        m_path->process(left.data(), right.data(), nullptr, nullptr, bufferSize);
    // A constant passes the low band alone: gain, volume and the low band's gain.
    EXPECT_NEAR(left.back(), 0.25 * dBtoDouble(-3.0), 0.01) << "the channel still plays";

    // Minus infinity decibels is silence, which the channel can play.
    m_path->zem_setGain(-infinity);
    EXPECT_EQ(SignalPathProbe::targetGain(*m_path), 0.0);
}

TEST_F(SignalPathCommandsTest, ALoadOfAPathThatIsNoFileTellsTheControlsItWasAborted)
{
    buildWithDeckModels();
    // The first path is relative and the second is absolute but names a file that was never
    // written. Both calls come from the idle thread, so each abort is announced before the call
    // returns.
    m_path->zem_loadFile("track.wav", true);
    m_path->zem_loadFile(m_folder.file("missing.wav").getFullPathName(), true);
    EXPECT_EQ(notifications("abortingFileLoading"),
              (std::vector<std::string> {"abortingFileLoading(1)", "abortingFileLoading(1)"}));
    EXPECT_FALSE(m_path->isFullyLoaded());
}

} // namespace SignalPathCommandsTest_cpp

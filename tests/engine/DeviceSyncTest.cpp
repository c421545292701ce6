// The render device's choice of the master deck and its bookkeeping of the slaves, over
// test decks whose play state, tempo and bar phase the tests set: automatic and manual
// choice, the master tempo and beat reports, the resync triggers, the sync buttons, and
// commands from another thread while the audio thread renders.
#include "engine/mixer/Device.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/LogCapture.h"
#include "tests/engine/support/RecordingObserver.h"
#include "tests/engine/support/StubDeckSource.h"
#include "tests/engine/support/SyncedRender.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace DeviceSyncTest_cpp {

using namespace enginetest;

constexpr double rate = 44100.0;
constexpr int block = 441; // 10 ms: audible times move in hundredths of a second
// Lies outside the possible results, since -1 is itself an expected value: it stands for no
// master.
constexpr int noCheck = -9;

/** What a test deck plays and reports; set by the tests, read by its source. */
struct TestDeck
{
    // The fields are atomic so that a source can be called on a rendering thread while another
    // thread reads or sets the same deck.
    std::atomic<bool> playing {false};
    std::atomic<double> tempo {120.0}; // the grid tempo, -1 for no grid
    std::atomic<double> phase {0.0};
    std::atomic<double> detected {120.0};
    std::atomic<int> speeds {0}; // setSpeed calls: one per resync of a slave
    std::atomic<double> lastSpeed {1.0};

    // Atomics cannot be copied, so a fresh TestDeck cannot simply be assigned over an old one and
    // each field is stored by itself. A field added above needs its line here too, or its value
    // leaks from one scenario into the next.
    void reset()
    {
        playing = false;
        tempo = 120.0;
        phase = 0.0;
        detected = 120.0;
        speeds = 0;
        lastSpeed = 1.0;
    }
};
// Global because the factory below is passed as a plain function pointer and cannot carry a
// fixture with it. A source finds its entry by deck index, and the decks keep their settings when
// the render and its sources are rebuilt.
std::array<TestDeck, 4> testDecks;

class TestSource : public StubDeckSource
{
public:
    explicit TestSource(EDeck deck)
        : m_deck(testDecks[size_t(deck)])
    {
    }

    bool isPlaying() const override { return m_deck.playing; }
    double getCurrentTempo() override { return m_deck.tempo; }
    double getAverageTempo() override { return m_deck.tempo; }
    double getBarPhase(bool, bool*) override { return m_deck.phase; }
    double getDetectedTempo() const override { return m_deck.detected; }
    // Frames per beat: at 120 BPM, 60 / 120 * 44100 = 22050. A tempo of -1 or 0 gives 0, which
    // avoids a negative length and a division by zero.
    double getCurrentBeatLength(bool*) override { return m_deck.tempo > 0.0 ? 60.0 / m_deck.tempo * rate : 0.0; }
    // Only records the call. The deck's tempo and phase stay as the test set them, so a slave goes
    // on reporting 120 however often it is realigned, and the expected speed stays the master
    // tempo divided by 120.
    void setSpeed(double speed, bool, bool, bool) override
    {
        ++m_deck.speeds;
        m_deck.lastSpeed = speed;
    }

private:
    TestDeck& m_deck;
};

// Has the signature that OfflineRender takes as its source factory; the deck index is the one
// argument the test source needs.
zem::refptr<SignalPathSource> makeTestSource(double, EDeck deck, bool, EngineListener*, ChannelDevice*)
{
    return zem::refptr<SignalPathSource>(new TestSource(deck));
}

class DeviceSyncTest : public ::testing::Test
{
protected:
    // Runs before each test and is called again inside the loops of several tests, so it must also
    // work when a render already exists. Each call gives a new device and default decks, which
    // means that deck settings made before the call are lost.
    void SetUp() override
    {
        for (TestDeck& deck : testDecks)
            deck.reset();
        // The observer outlives the render that is about to be replaced, so it is detached from
        // the old listener first. On the first call there is no render yet.
        if (r)
            r->listener->removeObserver(&observer);
        r.reset(new OfflineRender(rate, block, &makeTestSource));
        // Built over the new render, so it has to follow the line that replaces r.
        s.reset(new SyncedRender(*r));
        r->listener->addObserver(&observer);
        // The same recorder serves every scenario, so calls left from the one before are dropped
        // here.
        observer.clear();
    }
    // The observer is declared after the render and therefore destroyed before it. Without this
    // the listener would still hold a destroyed observer while the render is torn down.
    void TearDown() override { r->listener->removeObserver(&observer); }

    Device& device() { return *r->device; }
    SignalPath& path(int d) { return *device().getSignalPath(EDeck(d)); }
    void run(double seconds) { s->render(seconds, block); }
    // 441 / 44100 = 0.01 s, exactly one block. Commands that wait for the audio thread take effect
    // here.
    void oneBlock() { run(block / rate); }
    int master() { return device().getMasterDeck(); }

    std::vector<std::string> notifications(const std::string& prefix) const { return observer.calls(prefix); }

    std::unique_ptr<OfflineRender> r;
    std::unique_ptr<SyncedRender> s;
    RecordingObserver observer;
};

// Each scenario is a list of actions with the master expected after them. Decks are counted from 0
// in the steps, so 2 means the third deck, while the failure messages count from 1.
TEST_F(DeviceSyncTest, AutomaticMasterChoice)
{
    struct Step
    {
        std::function<void()> act;
        int master; // expected after the step, or noCheck
    };
    // These helpers do nothing when called: they return the action for a step to run later. The
    // deck number is captured by value because the helper has returned by then.
    auto play = [](int d, bool on) { return [d, on] { testDecks[size_t(d)].playing = on; }; };
    auto sync = [this](int d) { return [this, d] { device().zem_setDeckSynchronized(d, true); }; };
    auto automatic = [this] { return [this] { device().zem_setAutoMasterDeck(true); }; };
    auto seconds = [this](double t) { return [this, t] { run(t); }; };
    auto request = [this](int d) { return [this, d] { device().zem_setMasterDeck(d); }; };
    // Joins several actions into one step, so that no block is rendered between them and the
    // device meets them together.
    auto all = [](std::vector<std::function<void()>> acts) {
        return [acts] {
            for (const auto& act : acts)
                act();
        };
    };
    struct Scenario
    {
        const char* name;
        std::vector<Step> steps;
    };
    // In the third scenario deck 1 plays 0.5 s alone and then 10.4 s with deck 0, giving 10.9 s
    // against 10.4 s. The fourth swaps the two. Both times count as 10 whole seconds and the later
    // deck wins the tie, even when it was heard for less time. Automatic choice is switched on
    // only at the end there, so no earlier master sways the result, and time heard before the
    // switch still counts. Limits are tested from both sides, such as 4.9 s and then 5.1 s of
    // silence.
    const Scenario scenarios[] = {
        {"nothing plays: no master", {{automatic(), noCheck}, {seconds(1.0), -1}}},
        {"the first deck heard leads at once", {{automatic(), noCheck}, {play(2, true), noCheck}, {seconds(0.01), 2}}},
        {"10.4 s against 10.9 s: the later deck beats the earlier one",
         {{all({sync(0), sync(1), play(1, true)}), noCheck},
          {seconds(0.5), -1},
          {play(0, true), noCheck},
          {seconds(10.4), -1},
          {automatic(), noCheck},
          {seconds(0.01), 1}}},
        {"10.9 s against 10.4 s: the later deck beats the earlier one's whole seconds",
         {{all({sync(0), sync(1), play(0, true)}), noCheck},
          {seconds(0.5), -1},
          {play(1, true), noCheck},
          {seconds(10.4), -1},
          {automatic(), noCheck},
          {seconds(0.01), 1}}},
        {"an unsynchronised deck takes over from a synchronised master at once",
         {{all({automatic(), sync(0), play(0, true)}), noCheck},
          {seconds(20.0), 0},
          {play(1, true), noCheck},
          {seconds(0.01), 1}}},
        {"a synchronised master past 30 s keeps the lead until the other deck has 30 s too",
         {{all({automatic(), sync(0), play(0, true)}), noCheck},
          {seconds(31.0), 0},
          {play(1, true), noCheck},
          {seconds(29.5), 0},
          {seconds(1.0), 1}}},
        {"two decks starting together: the later one wins the truncated tie",
         {{all({automatic(), play(0, true), play(1, true)}), noCheck}, {seconds(2.0), 1}}},
        {"a stopped master yields at the next block",
         {{all({automatic(), play(0, true)}), noCheck},
          {seconds(2.0), 0},
          {play(1, true), noCheck},
          {seconds(0.5), 0},
          {play(0, false), noCheck},
          {seconds(0.01), 1}}},
        {"a stopped master alone leaves no master",
         {{all({automatic(), play(2, true)}), noCheck},
          {seconds(2.0), 2},
          {play(2, false), noCheck},
          {seconds(0.01), -1}}},
        {"a closed fader keeps the lead through 5 s of silence",
         {{all({automatic(), play(2, true)}), noCheck},
          {seconds(10.0), 2},
          {all({[this] { path(2).zem_setChannelVolume(0.0); }, play(3, true)}), noCheck},
          {seconds(4.9), 2},
          {seconds(0.2), 3}}},
        {"a deck on a closed crossfader side is not heard",
         {{all({automatic(), [this] { device().zem_crossFade(1.0); }, play(0, true)}), noCheck},
          {seconds(1.0), -1},
          {[this] { device().zem_crossFade(0.5); }, noCheck},
          {seconds(0.01), 0}}},
        {"a master within 5 s of the most audible deck keeps the lead",
         {{play(1, true), noCheck},
          {seconds(3.0), -1},
          {play(0, true), noCheck},
          {seconds(8.0), -1},
          {request(0), noCheck},
          {seconds(0.01), 0},
          {automatic(), noCheck},
          {seconds(0.01), 0}}},
        {"a master more than 5 s behind the most audible deck gives way",
         {{play(1, true), noCheck},
          {seconds(7.0), -1},
          {play(0, true), noCheck},
          {seconds(2.0), -1},
          {request(0), noCheck},
          {seconds(0.01), 0},
          {automatic(), noCheck},
          {seconds(0.01), 1}}},
        {"a requested master not yet heard gives way in the same block under automatic choice",
         {{all({automatic(), play(1, true)}), noCheck},
          {seconds(5.0), 1},
          {all({play(0, true), request(0)}), noCheck},
          {seconds(0.01), 1}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Audible times, sync states and the master carry over from block to block, so each
        // scenario needs a new device.
        SetUp();
        int index = 0;
        for (const Step& step : scenario.steps) {
            step.act();
            if (step.master != noCheck) {
                EXPECT_EQ(master(), step.master) << "after step " << index;
            }
            // Counts the unchecked steps too, so the number in a failure message is the position
            // in the scenario's list.
            ++index;
        }
        // The flag on each path must agree with the device's answer. With no master, -1 matches no
        // deck and all four flags must be false.
        for (int d = 0; d < 4; ++d)
            EXPECT_EQ(path(d).isMasterDeck(), d == master()) << "deck " << d + 1;
    }
}

TEST_F(DeviceSyncTest, AutomaticChoiceTellsTheControlsRequestsDoNot)
{
    testDecks[1].playing = true;
    oneBlock();
    device().zem_setAutoMasterDeck(true);
    EXPECT_EQ(master(), -1) << "the choice is the audio thread's, at the next block";
    oneBlock();
    EXPECT_EQ(master(), 1);
    // The automatic choice is reported to the observers, because the controls did not ask for it.
    // The request further down must leave this list empty.
    EXPECT_EQ(notifications("setMasterDeck("), std::vector<std::string> {"setMasterDeck(EDeck(1))"});

    // Switched off first, or the automatic choice could replace the requested deck in the same
    // block.
    device().zem_setAutoMasterDeck(false);
    observer.clear();
    device().zem_setMasterDeck(Deck3);
    EXPECT_EQ(master(), 1) << "applied by the next block, not the command";
    oneBlock();
    EXPECT_EQ(master(), 2);
    EXPECT_TRUE(notifications("setMasterDeck(").empty());

    device().zem_setMasterDeck(DeckNone);
    oneBlock();
    EXPECT_EQ(master(), -1);
    for (int d = 0; d < 4; ++d)
        EXPECT_FALSE(path(d).isMasterDeck());

    LogCapture log;
    // One past the last deck. Unlike DeckNone, which is a valid request, it is logged once and
    // changes nothing, even after a block.
    device().zem_setMasterDeck(4);
    oneBlock();
    EXPECT_EQ(log.count("zem_setMasterDeck"), 1);
    EXPECT_EQ(master(), -1);
}

TEST_F(DeviceSyncTest, ARequestForTheCurrentMasterStillUpdatesTheSlaves)
{
    testDecks[0].playing = testDecks[2].playing = true;
    testDecks[2].tempo = 128.0;
    device().zem_setDeckSynchronized(Deck1, true);
    device().zem_setMasterDeck(Deck3);
    oneBlock();
    ASSERT_TRUE(path(0).isSlave());
    // Taken after the first alignment, so that only the effect of the repeated request is counted.
    const int resyncs = testDecks[0].speeds;
    observer.clear();
    device().zem_setMasterDeck(Deck3);
    oneBlock();
    EXPECT_EQ(testDecks[0].speeds, resyncs + 1) << "the slave is realigned";
    // The arguments are the deck, whether it is a slave and whether it is the master. Deck 0 is
    // missing from the list because it is the slave.
    const std::vector<std::string> changes = notifications("synchroChange(");
    EXPECT_EQ(changes,
              (std::vector<std::string> {"synchroChange(1, false, false)", "synchroChange(2, false, true)",
                                         "synchroChange(3, false, false)"}))
        << "every deck that is not a slave is told again";
}

TEST_F(DeviceSyncTest, ASynchronisedDeckMadeMasterKeepsTheMasterTempo)
{
    struct Case
    {
        const char* name;
        double detected;
        bool scaled;
    };
    const Case cases[] = {
        {"analysed: played at the master tempo", 120.0, true},
        {"empty: no tempo to scale from, left alone", -1.0, false},
        {"not analysed: left alone", 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        testDecks[2].playing = true;
        testDecks[2].tempo = 128.0;
        device().zem_setMasterDeck(Deck3);
        run(0.1);
        ASSERT_EQ(s->sequencerTempo, 128.0);
        // The grid tempo and the detected tempo are set alike, so the outcome does not depend on
        // which of the two is read.
        testDecks[0].tempo = c.detected;
        testDecks[0].detected = c.detected;
        // Its own flattening would set its speed too.
        device().zem_flattenTempo(Deck1, false);
        device().zem_setDeckSynchronized(Deck1, true);
        oneBlock();
        // Drops the calls made while deck 0 was a slave, leaving only what the change of master
        // causes.
        observer.clear();
        device().zem_setMasterDeck(Deck1);
        oneBlock();
        EXPECT_EQ(master(), 0);
        char expected[80];
        // Seventeen significant digits identify a double exactly, so comparing the text compares
        // the value. A deck of 120 has to run at 128 / 120, about 1.067, to be heard at 128.
        std::snprintf(expected, sizeof(expected), "setSpeed(0, 1, false, %.17g)", 128.0 / 120.0);
        EXPECT_EQ(notifications("setSpeed("),
                  c.scaled ? std::vector<std::string> {expected} : std::vector<std::string> {});
        // 1.0 is the value from reset(), so in the unscaled cases no other speed was set at any
        // time.
        EXPECT_DOUBLE_EQ(testDecks[0].lastSpeed, c.scaled ? 128.0 / 120.0 : 1.0);
    }
}

TEST_F(DeviceSyncTest, BeatCodesFromTheMastersBarPhase)
{
    struct Case
    {
        double from;
        double to;
        int beat; // -1: no report
    };
    // A beat is reported when the phase enters another quarter of the bar. From 0.2 to 0.3 it
    // passes 0.25 and gives beat 1, from 0.9 to 0.1 it wraps round and gives beat 0, and from 0.3
    // to 0.4 it stays within one quarter and gives no report.
    const Case cases[] = {{0.9, 0.1, 0}, {0.2, 0.3, 1}, {0.45, 0.55, 2}, {0.7, 0.8, 3}, {0.3, 0.4, -1}};
    testDecks[0].playing = true;
    testDecks[0].tempo = 128.0;
    device().zem_setMasterDeck(Deck1);
    oneBlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        double tempo = 90.0;
        double phase = 0.6; // the sequencer's, not taken while the deck leads
        testDecks[0].phase = c.from;
        // The first call gives the device a phase to compare with; the clear below discards
        // whatever the jump from the previous case reported. The tempo goes in as 90 and comes
        // back as the master's 128.
        device().setMasterSyncInfo(tempo, phase);
        EXPECT_EQ(tempo, 128.0);
        observer.clear();
        testDecks[0].phase = c.to;
        device().setMasterSyncInfo(tempo, phase);
        char expected[80];
        std::snprintf(expected, sizeof(expected), "setMasterSyncInfo(0, %d, 128, %.17g)", c.beat, c.to);
        EXPECT_EQ(notifications("setMasterSyncInfo("),
                  c.beat == -1 ? std::vector<std::string> {} : std::vector<std::string> {expected});
    }
}

TEST_F(DeviceSyncTest, ASkippingMasterReportsNoTempoAndNoPhase)
{
    testDecks[0].playing = true;
    testDecks[0].tempo = 128.0;
    testDecks[0].phase = 0.25;
    device().zem_setMasterDeck(Deck1);
    oneBlock();
    r->prepare(block);
    r->block(block);
    EXPECT_EQ(r->report.masterDeck, 0);
    // Checked before the skip, so that the -1 below can only come from the skip. The deck stays
    // master throughout.
    EXPECT_EQ(r->report.tempo, 128.0);

    // A needle jump with no measured speed yet is taken for a skip.
    path(0).skipDetection(1.0, 0.0);
    ASSERT_TRUE(path(0).isSkipping());
    r->block(block);
    EXPECT_EQ(r->report.masterDeck, 0);
    EXPECT_EQ(r->report.tempo, -1.0);
}

TEST_F(DeviceSyncTest, TheSequencerLeadsWithoutAMasterThatHasATempo)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        double expected; // master tempo returned for a sequencer at 125
    };
    const Case cases[] = {
        {"no master ever chosen", [] { testDecks[0].tempo = 128.0; }, 125.0},
        {"a master with a tempo", [this] { device().zem_setMasterDeck(Deck1); }, 128.0},
        {"an empty master",
         [this] {
             testDecks[0].tempo = -1.0;
             device().zem_setMasterDeck(Deck1);
         },
         125.0},
        {"no master any more",
         [this] {
             device().zem_setMasterDeck(Deck1);
             oneBlock();
             device().zem_setMasterDeck(DeckNone);
         },
         125.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        testDecks[0].playing = true;
        testDecks[0].tempo = 128.0;
        c.arrange();
        // Differs from the 125 passed later, so a device that held on to the sequencer's first
        // tempo would be noticed.
        double tempo = 120.0;
        double phase = 0.0;
        device().setMasterSyncInfo(tempo, phase);
        oneBlock(); // applies a request
        tempo = 125.0;
        device().setMasterSyncInfo(tempo, phase);
        EXPECT_EQ(tempo, c.expected);
        // A sequencer tempo of 0 is no tempo either: the last one stays.
        tempo = 0.0;
        device().setMasterSyncInfo(tempo, phase);
        EXPECT_EQ(tempo, c.expected);
    }
}

TEST_F(DeviceSyncTest, ResyncTriggersRealignOnlySlaves)
{
    // Deck 1 leads at 128 BPM, deck 2 follows; each resync of the slave sets its speed.
    s->idleTicks = false;
    testDecks[0].playing = testDecks[1].playing = true;
    testDecks[0].tempo = 128.0;
    device().zem_setMasterDeck(Deck1);
    device().zem_setDeckSynchronized(Deck2, true);
    oneBlock();
    oneBlock();
    ASSERT_TRUE(path(1).isSlave());
    ASSERT_DOUBLE_EQ(testDecks[1].lastSpeed, 128.0 / 120.0);

    struct Case
    {
        const char* name;
        std::function<void()> trigger;
        int resyncs;
    };
    // The cases share one device and depend on their order. The clock ticks build on each other:
    // 0.25 resyncs, 0.4 is only 0.15 later and does not, and 0.46 is 0.21 later and does. The last
    // two rows leave the sync mode at SyncTempo and the master at 130.
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"a clock tick within the period", [this] { device().timeUpdate(0.1, 0.1, nullptr); }, 0},
        {"a clock tick past the period", [this] { device().timeUpdate(0.25, 0.15, nullptr); }, 1},
        {"the next tick within the period again", [this] { device().timeUpdate(0.4, 0.15, nullptr); }, 0},
        {"and past it", [this] { device().timeUpdate(0.46, 0.06, nullptr); }, 1},
        {"the slave needs sync", [this] { device().needSync(Deck2); }, 1},
        {"the master needs sync", [this] { device().needSync(Deck1); }, 0},
        {"no deck needs sync", [this] { device().needSync(EDeck(7)); }, 0},
        {"a new master tempo", [this] { device().resyncToMaster(); }, 1},
        {"a quick cue", [this] { device().resyncDecks(); }, 1},
        {"everything", [this] { device().resyncAll(); }, 1},
        {"a deck event", [this] { device().deckChanged(Deck4, false, false); }, 1},
        {"an event of no deck", [this] { device().deckChanged(DeckNone, false, false); }, 0},
        {"a sync mode", [this] { device().zem_setSyncMode(SyncBeat); }, 1},
        {"the playback core's sync mode", [this] { device().setSyncMode(SyncTempo); }, 1},
        {"the master's tempo moves", [] { testDecks[0].tempo = 130.0; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = testDecks[1].speeds;
        c.trigger();
        // One block would be enough for the resync itself; the second would reveal a trigger that
        // fires again, so a count of 1 means exactly once.
        oneBlock();
        oneBlock();
        EXPECT_EQ(testDecks[1].speeds - before, c.resyncs);
    }

    // Anchor editing stops the flattening, not the resyncs.
    device().zem_enableEditAnchors(true);
    const int before = testDecks[1].speeds;
    device().resyncDecks();
    oneBlock();
    EXPECT_EQ(testDecks[1].speeds - before, 1);

    // Suspension holds a resync back without forgetting it.
    device().zem_suspendSynchronization(Deck2);
    device().resyncDecks();
    // Read after the command, so the 50 blocks that follow must add nothing. On resuming, the held
    // request gives one resync.
    const int held = testDecks[1].speeds;
    run(0.5);
    EXPECT_EQ(testDecks[1].speeds, held);
    device().zem_resumeSynchronization(Deck2);
    oneBlock();
    EXPECT_EQ(testDecks[1].speeds, held + 1);

    LogCapture log;
    device().zem_setSyncMode(ESyncMode(7));
    device().zem_suspendSynchronization(-1);
    device().zem_resumeSynchronization(4);
    EXPECT_EQ(log.count("zem_setSyncMode"), 1);
    EXPECT_EQ(log.count("zem_suspendSynchronization"), 1);
    EXPECT_EQ(log.count("zem_resumeSynchronization"), 1);
    // Still the mode set by the case table above, so the rejected value 7 did not replace it.
    EXPECT_EQ(device().getSyncMode(), SyncTempo);
}

TEST_F(DeviceSyncTest, SyncButtonsTakeEffectAtTheNextBlock)
{
    testDecks[0].playing = testDecks[1].playing = true;
    testDecks[0].tempo = 126.0;
    device().zem_setMasterDeck(Deck1);
    oneBlock();
    observer.clear();

    device().zem_setDeckSynchronized(Deck2, true);
    EXPECT_FALSE(path(1).isSlave()) << "the audio thread changes slave states";
    oneBlock();
    EXPECT_TRUE(path(1).isSlave());
    EXPECT_EQ(notifications("synchroChange(1"), std::vector<std::string> {"synchroChange(1, true, false)"});
    EXPECT_DOUBLE_EQ(testDecks[1].lastSpeed, 126.0 / 120.0) << "aligned at once";

    // The master's own button makes it no slave.
    device().zem_setDeckSynchronized(Deck1, true);
    oneBlock();
    EXPECT_FALSE(path(0).isSlave());

    observer.clear();
    device().zem_setDeckSynchronized(Deck2, false);
    oneBlock();
    EXPECT_FALSE(path(1).isSlave());
    EXPECT_EQ(notifications("synchroChange(1"), std::vector<std::string> {"synchroChange(1, false, false)"});
    // Counted after the release has been applied, so a last resync during the release would not
    // disturb the check.
    const int speeds = testDecks[1].speeds;
    device().resyncDecks();
    oneBlock();
    EXPECT_EQ(testDecks[1].speeds, speeds) << "released: no more resyncs";

    LogCapture log;
    device().zem_setDeckSynchronized(4, true);
    device().zem_flattenTempo(EDeck(-1), true);
    EXPECT_EQ(log.count("zem_setDeckSynchronized"), 1);
    EXPECT_EQ(log.count("zem_flattenTempo"), 1);
}

TEST_F(DeviceSyncTest, ASlaveFollowsTheSequencerThroughAMasterWithoutATempo)
{
    // Deck 1 leads at 128 BPM until its track goes: the slave keeps the last tempo.
    testDecks[0].playing = testDecks[1].playing = true;
    testDecks[0].tempo = 128.0;
    device().zem_setMasterDeck(Deck1);
    device().zem_setDeckSynchronized(Deck2, true);
    run(1.0);
    ASSERT_DOUBLE_EQ(testDecks[1].lastSpeed, 128.0 / 120.0);

    // Both values mean no usable tempo, -1 for an empty deck and 0 for one not analysed. Dividing
    // by them would give a negative or infinite speed, so the slave must stay at 128 / 120 and the
    // sequencer at 128.
    for (double none : {-1.0, 0.0}) {
        testDecks[0].tempo = none;
        testDecks[0].detected = none;
        run(1.0);
        EXPECT_DOUBLE_EQ(testDecks[1].lastSpeed, 128.0 / 120.0);
        EXPECT_EQ(s->sequencerTempo, 128.0);
    }
    // Looks through every call recorded since SetUp. The search is case-sensitive, so the name
    // setMasterSyncInfo does not count as a match for an infinite number.
    for (const std::string& call : observer.calls()) {
        EXPECT_EQ(call.find("inf"), std::string::npos) << call;
        EXPECT_EQ(call.find("nan"), std::string::npos) << call;
    }
}

TEST_F(DeviceSyncTest, SyncCommandsFromAnotherThreadWhileTheAudioThreadRenders)
{
    for (TestDeck& deck : testDecks)
        deck.playing = true;
    testDecks[0].tempo = 128.0;
    // A deck without a tempo takes part, so the random-looking requests below also pick a master
    // that has none.
    testDecks[2].tempo = -1.0;
    s->idleTicks = false; // this thread is the idle thread
    r->prepare(block);

    std::atomic<bool> stop {false};
    // Counts finished blocks. The other two threads wait on it, which spreads their commands over
    // the rendering instead of letting them all land in a few blocks.
    std::atomic<int> blocks {0};
    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        while (!stop.load()) {
            s->block(block);
            blocks.fetch_add(1);
        }
    });
    // A controller thread presses the sync buttons and picks masters meanwhile; this
    // thread plays the engine clock's idle ticks.
    std::thread controller([&] {
        // The different divisors make the commands meet in changing combinations. The requested
        // master, i % 5 - 1, runs from -1 to 3 and so includes no master.
        for (int i = 0; i < 300; ++i) {
            device().zem_setDeckSynchronized(i % 4, i % 3 != 0);
            if (i % 7 == 0)
                device().zem_setMasterDeck(i % 5 - 1);
            device().zem_setAutoMasterDeck(i % 11 < 5);
            device().zem_flattenTempo(EDeck(i % 4), i % 2 == 0);
            device().zem_setSyncMode(ESyncMode(i % 3));
            if (i % 13 == 0)
                device().zem_suspendSynchronization(i % 4);
            else
                device().zem_resumeSynchronization(i % 4);
            device().deckChanged(EDeck(i % 4), false, false);
            device().needSync(EDeck((i + 1) % 4));
            const int seen = blocks.load();
            waitUntil([&] { return blocks.load() > seen; });
        }
    });
    for (int i = 0; i < 300; ++i) {
        // Moves the clock in steps of 0.04 s to nearly 12 s, so the periodic resync comes due many
        // times during the loop.
        device().timeUpdate(0.04 * i, 0.04, nullptr);
        device().idle();
        r->listener->deliverDeferredNotifications();
        const int seen = blocks.load();
        waitUntil([&] { return blocks.load() > seen; });
    }
    // Joined before the final commands, or a late press from the controller could overwrite them.
    // The audio thread keeps running, since it has to apply them.
    controller.join();

    // The last presses hold from the next block on.
    device().zem_setAutoMasterDeck(false);
    device().zem_setMasterDeck(Deck1);
    for (int d = 0; d < 4; ++d)
        device().zem_setDeckSynchronized(d, d != 3);
    // A deck left suspended would hold back its alignment and spoil the speed check at the end.
    device().zem_resumeSynchronization(Deck2);
    const int seen = blocks.load();
    // The block in progress may have begun before the commands. Waiting for three more to finish
    // ensures that at least two were started after them.
    waitUntil([&] { return blocks.load() > seen + 2; });
    stop.store(true);
    audio.join();
    // With both threads joined, this delivers what the last blocks left queued, and the checks
    // below read a state that no longer changes.
    r->listener->deliverDeferredNotifications();

    EXPECT_EQ(master(), 0);
    // Decks 0 to 2 have their sync button on, but the master is never its own slave, which leaves
    // 1 and 2.
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(path(d).isSlave(), d == 1 || d == 2) << "deck " << d + 1;
    EXPECT_DOUBLE_EQ(testDecks[1].lastSpeed, 128.0 / 120.0);
}

} // namespace DeviceSyncTest_cpp

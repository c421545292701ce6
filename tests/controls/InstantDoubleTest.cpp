// Instant double through the deck properties on the real engine: which deck is the
// source, when a doubling may start, what the copy takes over from a paused and from a
// playing source (rendered offline, the two decks then sound alike), the same track
// without a load, and the ends of a doubling: the copy, the last sync, an aborted load,
// a time-out on the engine clock and a new load.
#include "controls/base/SimpleFilter.h"
#include "tests/controls/support/InstantDoubleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace InstantDoubleTest_cpp {

using namespace controlstest;

constexpr int kBlock = DeckControlHarness::block;
// At 120 BPM a beat lasts half a second, so 22050 frames at 44100 frames a second. It is a beat
// only for the files written at 120 BPM; the 124 and 96 BPM drum tracks need other numbers.
constexpr int kBeat = 22050; // frames per beat at 120 BPM

// Goes through UTF-8 on both sides, which is what JUCE writes and Qt reads here, so a test folder
// with non-ASCII letters still compares equal to the text in TrackName.
QString pathOf(const juce::File& file)
{
    return QString::fromStdString(file.getFullPathName().toStdString());
}

/** Where two renderings of the same sound line up: b[i + lag] is a[i]. */
struct Alignment
{
    // Positive when the sound comes later in b than in a, negative when it comes earlier.
    int lag = 0;
    // Starts at the largest float so that a result nobody computed cannot pass for a close match;
    // align() sets it to zero before it measures.
    float largestDifference = std::numeric_limits<float>::max();
    float peak = 0.0f;
};

// Tries each lag from -maxLag to maxLag and keeps the one with the smallest sum of absolute
// differences, then measures the worst single frame at that lag. Inputs no longer than twice
// maxLag leave nothing to compare: the lag is then -maxLag, and both difference and peak are zero.
// A caller must therefore check the peak before it believes a small difference.
Alignment align(const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    Alignment best;
    double bestSum = std::numeric_limits<double>::max();
    const int n = int(std::min(a.size(), b.size()));
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        // The range of i is the same for each lag, so the sums can be compared, and it keeps i +
        // lag inside b. With n = 1000 and maxLag = 100, i runs from 100 to 899 and i + lag stays
        // within 0 and 999.
        for (int i = maxLag; i < n - maxLag; ++i)
            sum += std::fabs(double(a[size_t(i)]) - double(b[size_t(i + lag)]));
        // The strict comparison keeps the first of equal sums. Two silent renderings thus give
        // -maxLag, not zero.
        if (sum < bestSum) {
            bestSum = sum;
            best.lag = lag;
        }
    }
    best.largestDifference = 0.0f;
    // The sum picks the lag, but it could hide one bad frame among many good ones, so the verdict
    // rests on the largest difference. The peak of a gives the scale for a tolerance relative to
    // the loudness.
    for (int i = maxLag; i < n - maxLag; ++i) {
        best.largestDifference = std::max(best.largestDifference, std::fabs(a[size_t(i)] - b[size_t(i + best.lag)]));
        best.peak = std::max(best.peak, std::fabs(a[size_t(i)]));
    }
    return best;
}

/** Closes deck d's TrackName, as a confirmation filter holding a load back would. */
class HeldTrackName
{
public:
    // The filter is switched off before it is added, so there is no moment at which the property
    // is open with the filter in place.
    HeldTrackName(InstantDoubleHarness& h, int d)
        : m_property(h.property(d, "TrackName"))
        , m_filter(new SimpleFilter)
    {
        m_filter->enabled = false;
        m_property->addFilter(m_filter.get());
    }
    // Runs while m_property still holds its reference, so the filter is taken off a living
    // property. Declare the holder after the harness, so that it goes first.
    ~HeldTrackName() { m_filter->unregister(); }
    // Opens the property but sends nothing by itself: a value held back before is not written
    // again. The tests write the track name once more after this call to let the load happen.
    void release() { m_filter->enabled = true; }

private:
    zem::refptr<Property> m_property;
    zem::refptr<SimpleFilter> m_filter;
};

// ---------------------------------------------------------------------------------------
// The start

TEST(InstantDoubleTest, TheSourceIsTheChosenEntryOfTheOtherThreeDecks)
{
    InstantDoubleHarness h;
    // Files that are not there: each load is given up at once, and so is each doubling,
    // but the source's path has reached the target by then.
    for (int d = 0; d < 4; ++d)
        h.writeTrackName(d, QString("/m/deck%1.wav").arg(d + 1));
    // A deck's own letter is left out of its list, so an entry below the deck's index is the
    // source itself and one from there on is the source minus one. For deck index 2, entry 1 is B
    // (1) and entry 2 is D (3).
    EXPECT_EQ(h.target(2)->getQStringList(), (QStringList {"A", "B", "D"}));

    struct Case
    {
        int deck;
        int entry; // -1: the list as the deck starts
        int source;
    };
    // The first four rows cover the starting choice, which is 3 minus the deck's index: deck 1
    // takes deck 4, deck 2 takes deck 3, and the reverse.
    const Case cases[] = {{0, -1, 3}, {1, -1, 2}, {2, -1, 1}, {3, -1, 0}, {2, 2, 3}, {0, 0, 1}, {1, 0, 0}, {3, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "deck " << c.deck << " entry " << c.entry);
        if (c.entry >= 0)
            h.target(c.deck)->setCurrentIdx(c.entry);
        h.doubleOnto(c.deck);
        EXPECT_EQ(h.text(c.deck, "TrackName"), QString("/m/deck%1.wav").arg(c.source + 1));
        EXPECT_FALSE(h.isOn(c.deck, "DoubleInstance"));
        EXPECT_FALSE(h.doubling(c.deck)) << "the aborted load ended it";
        EXPECT_TRUE(h.available());
        // The doubling has overwritten this deck's name with the source's. Later rows use the same
        // decks again, as source or as target, so the name and the chosen entry must both go back,
        // or they would read the wrong path.
        h.writeTrackName(c.deck, QString("/m/deck%1.wav").arg(c.deck + 1));
        h.target(c.deck)->setCurrentIdx(h.target(c.deck)->defaultIndex());
    }
}

TEST(InstantDoubleTest, AnEmptySourceIsRefusedAndNothingChanges)
{
    InstantDoubleHarness h;
    h.writeTrackName(0, "/m/own.wav");
    // Set before the logs are attached, so that the setting itself is not among the logged values
    // and an empty AutoGain log means the refused doubling did not touch it.
    h.setAutoGain(3);
    ValueLog available(h.global("/Engine/Master/InstantDoublingAvailable"));
    ValueLog autoGain(h.global("/Engine/Preferences/AutoGain"));
    ValueLog doubling(h.property(0, "InstantDoubling"));

    h.doubleOnto(0); // deck 4, which holds nothing
    EXPECT_FALSE(h.isOn(0, "DoubleInstance"));
    EXPECT_EQ(available.values(), (std::vector<float> {0.0f, 1.0f})) << "off and on again";
    EXPECT_TRUE(autoGain.values().empty());
    EXPECT_TRUE(doubling.values().empty());
    EXPECT_EQ(h.text(0, "TrackName"), "/m/own.wav");
}

TEST(InstantDoubleTest, DoubleInstanceIsEditableWhileTheSourceHoldsATrackAndNoDoublingRuns)
{
    TestFolder folder;
    InstantDoubleHarness h;
    EXPECT_FALSE(h.doubleEditable(0)) << "deck 4 never loaded a track";
    // The lamp of editability needs a track that is really loaded, so this test writes a file,
    // where the tests that only press the button get by with a name.
    writeDrumTrack(folder.file("a.wav"), 120.0, 3.0);
    h.loadThroughTrackName(3, folder.file("a.wav"));
    EXPECT_TRUE(h.doubleEditable(0));
    EXPECT_FALSE(h.doubleEditable(1)) << "deck 2 doubles from deck 3";
    // Deck 2's list is A, C, D, so entry 2 moves its source from the empty deck 3 to deck 4, which
    // holds the track.
    h.target(1)->setCurrentIdx(2); // D
    EXPECT_TRUE(h.doubleEditable(1));

    auto* available = h.globalTranslator<TwoStateTranslator>("/Engine/Master/InstantDoublingAvailable");
    // Switched by hand to stand for a running doubling. Both decks have a loaded source at this
    // point, so the flag alone makes the difference, and switching it back must restore the
    // earlier answer without a new load.
    available->toggle(false);
    EXPECT_FALSE(h.doubleEditable(0));
    EXPECT_FALSE(h.doubleEditable(1));
    available->toggle(true);
    EXPECT_TRUE(h.doubleEditable(0));

    h.target(0)->setCurrentIdx(0); // B, empty
    EXPECT_FALSE(h.doubleEditable(0));
    h.target(0)->setCurrentIdx(2);
    EXPECT_TRUE(h.doubleEditable(0));

    // Decks 1 and 2 both point at deck 4 by now, so losing its track has to reach both of them.
    h.writeTrackName(3, "/m/gone.wav"); // the load is given up
    EXPECT_FALSE(h.doubleEditable(0));
    EXPECT_FALSE(h.doubleEditable(1));
}

TEST(InstantDoubleTest, TwoDeckModePutsTheSourceBackToThePartnerDeck)
{
    InstantDoubleHarness h;
    h.setFourDecks(true);
    h.target(1)->setCurrentIdx(0); // deck 2 from deck 1
    // Writing four-deck mode again must leave the user's choice alone; the step to two decks below
    // is what resets it.
    h.setFourDecks(true);
    EXPECT_EQ(h.target(1)->currentIdx(), 0);
    h.setFourDecks(false);
    // In two-deck mode the partners are 1 with 4 and 2 with 3. Decks 1 and 4 were not touched
    // before, so their checks show that the reset leaves a default choice in place.
    EXPECT_EQ(h.target(1)->string(), "C");
    EXPECT_EQ(h.target(0)->string(), "D");
    EXPECT_EQ(h.target(3)->string(), "A");
}

// ---------------------------------------------------------------------------------------
// The copy

TEST(InstantDoubleTest, APausedSourceIsCopiedWithItsSettingsPositionLampsAndPeakData)
{
    TestFolder folder;
    InstantDoubleHarness h;
    writeClickTrack(folder.file("source.wav"), 120.0, 8.0);
    writeDrumTrack(folder.file("other.wav"), 100.0, 4.0);
    h.loadThroughTrackName(3, folder.file("source.wav"));
    // Frame 66250, which is 100 frames past the third beat. A copy that snapped to the beat would
    // land on 66150 and fail the tolerance of two frames used below.
    const int here = 3 * kBeat + 100;
    // The cue is set at the read position, so the jump has to come first. Both are checked after a
    // rendered block, before anything relies on them.
    h.commands(3).setNextReadPosition(here);
    h.commands(3).setCuePosition(false);
    h.render(kBlock);
    ASSERT_EQ(h.trackPosition(3), here);
    ASSERT_EQ(h.model(3).getCuePosition(), here);
    // Range and speed are both moved away from the start so that the copy has to bring both. Five
    // percent up is a speed factor of 1.05, which the engine model of the target must show as
    // well.
    h.list(3, "SpeedRange")->setCurrentIdx(3); // 20%
    h.number(3, "Speed")->setUnnormalized(5.0f);
    h.set(3, "FlattenTempo", false);
    // The switch comes before its lamps here too, the order the copy is expected to keep.
    h.set(3, "Loop", true);
    h.set(3, "SetLoop4State", true);
    h.set(3, "CurrentLoopFactor2", true);
    h.eqGain(3)->setUnnormalized(3.0f);
    h.setKey(3, 2.0f);

    // The target gets a different track and plays it, so that the stop, the load and each copied
    // value are visible changes and not leftovers of an empty deck.
    h.loadThroughTrackName(0, folder.file("other.wav"));
    h.set(0, "Play", true);
    ASSERT_TRUE(h.playing(0));
    h.setAutoGain(3);
    ValueLog autoGain(h.global("/Engine/Preferences/AutoGain"));
    ValueLog doubling(h.property(0, "InstantDoubling"));

    h.doubleOnto(0);
    EXPECT_FALSE(h.isOn(0, "DoubleInstance"));
    EXPECT_EQ(h.text(0, "TrackName"), pathOf(folder.file("source.wav")));
    EXPECT_FALSE(h.isOn(0, "Play")) << "stopped before the load";
    EXPECT_FALSE(h.available());

    h.waitForLoad(0);
    // The end of the load is not yet the end of the doubling: ticks are needed for the copy to
    // run, hence idle() inside the wait.
    waitUntil([&] {
        h.idle();
        return !h.doubling(0);
    });
    EXPECT_TRUE(h.available());
    EXPECT_EQ(autoGain.values(), (std::vector<float> {0.0f, 3.0f})) << "off while loading";
    EXPECT_EQ(doubling.values(), (std::vector<float> {1.0f, 0.0f}));

    h.render(kBlock);
    // The key shift, copied after the jump, reads the position a frame or two behind.
    EXPECT_NEAR(h.position(0), here, 2);
    EXPECT_FALSE(h.playing(0));
    EXPECT_EQ(h.model(0).getCuePosition(), here) << "the peak data came with the track";
    EXPECT_EQ(h.list(0, "SpeedRange")->string(), "20%");
    EXPECT_FLOAT_EQ(h.number(0, "Speed")->unnormalized(), 5.0f);
    EXPECT_NEAR(h.model(0).getCurrentSpeed(), 1.05, 1e-6);
    EXPECT_FALSE(h.isOn(0, "FlattenTempo"));
    EXPECT_TRUE(h.isOn(0, "Loop"));
    EXPECT_TRUE(h.isOn(0, "SetLoop4State")) << "the lamps come after the loop switch";
    EXPECT_TRUE(h.isOn(0, "CurrentLoopFactor2"));
    EXPECT_FALSE(h.isOn(0, "SetLoop1State"));
    EXPECT_FLOAT_EQ(h.eqGain(0)->unnormalized(), 3.0f);
    EXPECT_FLOAT_EQ(h.key(0), 2.0f);
}

TEST(InstantDoubleTest, APlayingSourceIsDoubledAndBothDecksPlayTheSameFrames)
{
    TestFolder folder;
    InstantDoubleHarness h;
    writeDrumTrack(folder.file("source.wav"), 124.0, 12.0);
    writeDrumTrack(folder.file("other.wav"), 96.0, 4.0);
    // Deck 4 doubles from deck 1 by default.
    h.loadThroughTrackName(0, folder.file("source.wav"));
    h.loadThroughTrackName(3, folder.file("other.wav"));
    // Each deck on its own output pair, so each can be heard alone.
    h.device->zem_setInternalMixerMode(false);
    h.set(0, "Play", true);
    h.set(3, "Play", true);
    // The condition is never met, so this renders the full thirty ticks. The source is then more
    // than a second into its track, where a copy starting from frame zero could not pass.
    h.renderUntil([] { return false; }, 30);
    ASSERT_GT(h.position(0), 44100);

    h.doubleOnto(3);
    EXPECT_FALSE(h.isOn(3, "Play")) << "the target stops for the load";
    EXPECT_FALSE(h.playing(3));
    h.waitForLoad(3);
    waitUntil([&] { return h.playing(3); });
    // Ticks without frames: the source does not move, so it reports nothing.
    for (int i = 0; i < 3; ++i)
        h.idle();
    EXPECT_TRUE(h.doubling(3)) << "waiting for the source's report after the target plays";
    EXPECT_FALSE(h.available());
    // AutoGain is off for the load alone and is already back here, although the doubling itself
    // still waits for its last sync.
    EXPECT_EQ(h.autoGain(), kAutoGainStart);

    // The source's next report ends it, long before the time-out (ten ticks are under half
    // a second); how soon depends on the loader threads, so no count of ticks is promised.
    const int ticks = h.renderUntil([&] { return !h.doubling(3); }, 10);
    EXPECT_LT(ticks, 10);
    EXPECT_TRUE(h.available());
    EXPECT_TRUE(h.isOn(3, "Play"));
    EXPECT_LE(std::abs(h.position(3) - h.position(0)), kBlock);

    // Any gap in either rendering would count as a difference, so both decks are waited for before
    // the comparison.
    h.waitUntilResident(0);
    h.waitUntilResident(3);
    std::vector<float> source, copy;
    // Half a second is a little more than one beat of the track: 60 / 124 gives 0.484 s.
    h.renderDecks(int(0.5 * DeckControlHarness::rate), 0, 3, source, copy);
    // The search reaches two blocks although one block is the limit allowed below. A copy that is
    // further off is then found and reported with its real lag instead of being cut off at the
    // limit.
    const Alignment match = align(source, copy, 2 * kBlock);
    EXPECT_GT(match.peak, 0.1f) << "drums, not silence";
    EXPECT_LE(std::abs(match.lag), kBlock);
    EXPECT_LT(match.largestDifference, 1e-3f * match.peak) << "lag " << match.lag;
}

TEST(InstantDoubleTest, TheSameTrackIsNotLoadedAgain)
{
    TestFolder folder;
    InstantDoubleHarness h;
    writeClickTrack(folder.file("a.wav"), 120.0, 8.0);
    h.loadThroughTrackName(3, folder.file("a.wav"));
    h.loadThroughTrackName(0, folder.file("a.wav"));
    const int cue = 2 * kBeat;
    // The cue is set at beat 2 and the deck is then moved on to beat 5, frames 44100 and 110250.
    // With the two apart, the checks can tell the restored cue from the copied position.
    h.commands(3).setNextReadPosition(cue);
    h.commands(3).setCuePosition(false);
    h.commands(3).setNextReadPosition(5 * kBeat);
    h.render(kBlock);
    // The keys differ, and neither is zero, so the log can show the reset and the copied value as
    // two separate steps.
    h.setKey(3, 1.0f);
    h.setKey(0, 3.0f);
    // Both decks were loaded by the test itself. The count taken here and the cleared observer
    // leave only what the doubling does to be judged.
    const size_t unloads = h.unloadFlags.of(0).size();
    h.observer.clear();
    ValueLog key(h.property(0, "Key"));

    h.doubleOnto(0);
    EXPECT_FALSE(h.doubling(0)) << "done at once: the source is paused";
    EXPECT_TRUE(h.available());
    EXPECT_FALSE(h.notified("loadingFile", 0));
    EXPECT_EQ(h.unloadFlags.of(0).size(), unloads);
    EXPECT_EQ(key.values(), (std::vector<float> {0.0f, 1.0f})) << "reset, then the source's";
    EXPECT_EQ(h.model(0).getCuePosition(), cue) << "the source's peak data restored";
    h.render(kBlock);
    EXPECT_NEAR(h.position(0), 5 * kBeat, 2) << "the source's, under the copied key shift";
}

/** A same-track doubling without files: the copy runs at the press, on the properties. */
class InstantDoubleCopyTest : public ::testing::Test
{
protected:
    // Equal names on source and target take the path without a load, and a name is enough for it.
    // No audio is needed, and a test that wants the load path writes another name first.
    void SetUp() override
    {
        h.writeTrackName(0, "/m/same.wav");
        h.writeTrackName(3, "/m/same.wav");
    }
    InstantDoubleHarness h;
};

TEST_F(InstantDoubleCopyTest, SyncFollowsTheSourceUnlessTheTargetIsUnderExternalControl)
{
    struct Case
    {
        const char* name;
        bool sourceSync;
        bool sourceIsMaster;
        bool ownExternal;
        bool ownSyncBefore;
        bool ownSync;
        bool ownRelative;
    };
    // In the third row the target starts synced and must end unsynced, so the copy also switches
    // Sync off. In the last row both reasons to sync are present, yet external control wins and
    // the target goes to relative mode instead.
    const Case cases[] = {
        {"source synced", true, false, false, false, true, false},
        {"source is the master deck", false, true, false, false, true, false},
        {"neither", false, false, false, true, false, false},
        {"target under external control", true, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.set(3, "Sync", c.sourceSync);
        // When the source is not to be the master, deck 2 is, which is neither source nor target,
        // so the master role cannot affect the result through the target.
        h.setMasterDeck(c.sourceIsMaster ? 3 : 1);
        h.set(0, "ExternalControl", c.ownExternal);
        h.set(0, "RelativeMode", false);
        h.set(0, "Sync", c.ownSyncBefore);
        // Makes sure the starting value was accepted; otherwise an expected "off" could pass
        // without the copy having done anything. All rows share one harness, so each row writes
        // every input again.
        ASSERT_EQ(h.isOn(0, "Sync"), c.ownSyncBefore);
        h.doubleOnto(0);
        EXPECT_FALSE(h.doubling(0));
        EXPECT_EQ(h.isOn(0, "Sync"), c.ownSync);
        EXPECT_EQ(h.isOn(0, "RelativeMode"), c.ownRelative);
    }
}

// ---------------------------------------------------------------------------------------
// The ends

TEST_F(InstantDoubleCopyTest, AnAbortedLoadEndsTheDoublingWithNothingCopied)
{
    // Replaces the shared name from SetUp, so that the doubling has to load, and the load then
    // fails within the press. The equalizer gain is the witness: it stays at zero on the target if
    // nothing was copied.
    h.writeTrackName(3, "/m/missing.wav");
    h.eqGain(3)->setUnnormalized(3.0f);
    h.setAutoGain(2);
    ValueLog autoGain(h.global("/Engine/Preferences/AutoGain"));
    h.doubleOnto(0);
    EXPECT_EQ(h.text(0, "TrackName"), "/m/missing.wav");
    EXPECT_EQ(autoGain.values(), (std::vector<float> {0.0f, 2.0f}));
    EXPECT_FALSE(h.doubling(0));
    EXPECT_TRUE(h.available());
    EXPECT_FLOAT_EQ(h.eqGain(0)->unnormalized(), 0.0f);
}

TEST_F(InstantDoubleCopyTest, ASecondDoublingIsRefusedWhileOneRunsAndAutoGainKeepsTheUsersSetting)
{
    h.writeTrackName(3, "/m/d.wav");
    h.writeTrackName(2, "/m/c.wav");
    h.writeTrackName(1, "/m/b.wav");
    h.setAutoGain(3);
    HeldTrackName held(h, 0);
    h.doubleOnto(0);
    ASSERT_TRUE(h.doubling(0)) << "waiting for a load held back";
    ASSERT_EQ(h.autoGain(), 0);

    // The first doubling has set AutoGain to 0 by now. A second one that took this 0 for the
    // user's setting would put back 0 at the end, not the 3 checked below.
    ValueLog secondDoubling(h.property(1, "InstantDoubling"));
    h.doubleOnto(1); // from deck 3 (index 2), which holds a track name
    EXPECT_FALSE(h.isOn(1, "DoubleInstance"));
    EXPECT_TRUE(secondDoubling.values().empty());
    EXPECT_EQ(h.text(1, "TrackName"), "/m/b.wav");

    held.release();
    h.writeTrackName(0, "/m/d.wav"); // the held load, sent; the file is not there
    EXPECT_FALSE(h.doubling(0));
    EXPECT_TRUE(h.available());
    EXPECT_EQ(h.autoGain(), 3);
}

TEST_F(InstantDoubleCopyTest, AGridlessSourceEndsTheWaitWhenTheTargetReportsPlaying)
{
    // Reports are fed to the listener directly. The source says that it plays but has sent no
    // position, so there is no later report to wait for and the target's own start must end the
    // wait.
    h.listener->playStatus(3, true); // the source plays (its file is only a name)
    h.doubleOnto(0);
    ASSERT_TRUE(h.doubling(0)) << "waiting for the last sync";
    EXPECT_FALSE(h.available());
    h.listener->playStatus(0, true);
    EXPECT_FALSE(h.doubling(0));
    EXPECT_TRUE(h.available());
}

TEST_F(InstantDoubleCopyTest, ASourceThatReportsItsPositionEndsTheWaitWithItsNextReport)
{
    h.listener->playStatus(3, true); // the source plays (its file is only a name)
    // This report before the press is what sets the test apart from the gridless one: the end now
    // belongs to the source's reports. Two things must come in order, the target playing and then
    // another report from the source.
    h.listener->setNextReadPosition(3, 1000, 0.0, 22050.0);
    h.doubleOnto(0);
    ASSERT_TRUE(h.doubling(0));
    h.listener->setNextReadPosition(3, 2000, 0.0, 22050.0);
    EXPECT_TRUE(h.doubling(0)) << "the target does not play yet";
    h.listener->playStatus(0, true);
    EXPECT_TRUE(h.doubling(0)) << "the source reports the end";
    h.listener->setNextReadPosition(3, 3000, 0.0, 22050.0);
    EXPECT_FALSE(h.doubling(0));
    EXPECT_TRUE(h.available());
}

TEST_F(InstantDoubleCopyTest, AWaitNothingEndsIsGivenUpAfterTwoSecondsOfEngineTime)
{
    h.listener->playStatus(3, true); // the source plays (its file is only a name)
    h.doubleOnto(0);
    ASSERT_TRUE(h.doubling(0));
    // Twenty ticks pass without a frame. A time-out counted in ticks or in wall time could run on
    // here; one on the engine clock cannot.
    for (int i = 0; i < 20; ++i)
        h.idle();
    EXPECT_TRUE(h.doubling(0)) << "the engine clock stands still without frames";

    const int tickFrames = 4 * kBlock;
    const int ticks = h.renderUntil([&] { return !h.doubling(0); }, 100);
    const double waited = ticks * tickFrames / DeckControlHarness::rate;
    // The end is noticed at a tick, so the wait is rounded up to whole ticks. The upper bound
    // allows two of them beyond the two seconds.
    EXPECT_GE(waited, 2.0);
    EXPECT_LT(waited, 2.0 + 2 * tickFrames / DeckControlHarness::rate);
    EXPECT_TRUE(h.available());
}

TEST_F(InstantDoubleCopyTest, ANewLoadOnEitherDeckEndsTheWait)
{
    TestFolder folder;
    writeDrumTrack(folder.file("new.wav"), 120.0, 2.0);
    for (int loading : {0, 3}) {
        SCOPED_TRACE(loading == 0 ? "the target" : "the source");
        // Each round has a harness of its own, because the load of the first round leaves a real
        // track on a deck and the names would no longer match.
        InstantDoubleHarness g;
        g.writeTrackName(0, "/m/same.wav");
        g.writeTrackName(3, "/m/same.wav");
        g.listener->playStatus(3, true);
        g.doubleOnto(0);
        ASSERT_TRUE(g.doubling(0));
        g.loadThroughTrackName(loading, folder.file("new.wav"));
        EXPECT_FALSE(g.doubling(0));
        EXPECT_TRUE(g.available());
    }
    // A load of the target that is given up ends it too.
    h.listener->playStatus(3, true); // the source plays (its file is only a name)
    h.doubleOnto(0);
    ASSERT_TRUE(h.doubling(0));
    h.writeTrackName(0, "/m/gone.wav");
    EXPECT_FALSE(h.doubling(0));
    EXPECT_TRUE(h.available());
}

TEST(InstantDoubleTest, TheCopyKeepsTheSourceChosenAtTheStart)
{
    TestFolder folder;
    InstantDoubleHarness h;
    writeClickTrack(folder.file("d.wav"), 120.0, 4.0);
    h.loadThroughTrackName(3, folder.file("d.wav"));
    h.writeTrackName(1, "/m/b.wav");
    // The two possible sources get different gains, 3 and -6, so the value that arrives tells
    // which deck was copied.
    h.eqGain(3)->setUnnormalized(3.0f);
    h.eqGain(1)->setUnnormalized(-6.0f);
    HeldTrackName held(h, 0);
    h.doubleOnto(0);
    ASSERT_TRUE(h.doubling(0));
    h.target(0)->setCurrentIdx(0); // B, while the load waits

    held.release();
    h.observer.clear();
    h.writeTrackName(0, pathOf(folder.file("d.wav")));
    h.waitForLoad(0);
    waitUntil([&] {
        h.idle();
        return !h.doubling(0);
    });
    EXPECT_FLOAT_EQ(h.eqGain(0)->unnormalized(), 3.0f) << "from deck 4, chosen at the press";
    EXPECT_TRUE(h.available());
}

} // namespace InstantDoubleTest_cpp

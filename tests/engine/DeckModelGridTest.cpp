// The deck model's beat grid (bar phase with loop compensation, grid moves, downbeat,
// tempo edits, markers) and its part of the ".tqd" side file's peak block.
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "tests/common/JuceLogCapture.h"
#include "tests/engine/support/DeckModelHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace DeckModelGridTest_cpp {

using namespace enginetest;

// At 44100 frames a second and 120 beats a minute a beat lasts 44100 * 60 / 120 = 22050 frames,
// and a bar of four beats 88200. The expected positions and phases below are worked out from these
// two values, so they hold only for a 120 BPM track on the regular grid.
constexpr int kBeat = 22050;
constexpr int kBar = 4 * kBeat;

class DeckModelGridTest : public ::testing::Test
{
protected:
    DeckModelGridTest()
        : m_track(SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 12.0))
    {
    }

    // The analysed grid is replaced by the regular one, whose first bar is at frame 0, because the
    // tests compare exact frames. Both recorders are cleared last, so that a test sees only the
    // calls it causes itself. The deck belongs to the harness, and the reference is good only
    // while the harness keeps it.
    TimeStretchableAudioSource& loadedDeck()
    {
        TimeStretchableAudioSource& deck = h.makeDeck(Deck1);
        h.load(h.write(m_track));
        h.regularGrid();
        h.observer.clear();
        h.device->clear();
        return deck;
    }

    DeckModelHarness h;
    SyntheticTracks::Track m_track;
};

TEST_F(DeckModelGridTest, TheBarPhaseAndTheGridAroundThePosition)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    // Frame 33075 is one and a half beats in: 33075 / 88200 = 0.375. It lies exactly between the
    // beats at 22050 and 44100, and the tie goes to the later one. At kBar the phase is already 0,
    // although that frame still counts as its own next downbeat.
    struct Case
    {
        int position;
        double phase;
        int previousDownBeat;
        int nextDownBeat;
        int nearestBeat;
    };
    // A beat's own frame lies after the previous beat's: a bar start counts to the bar before.
    for (const Case& c : {Case {kBar, 0.0, 0, kBar, kBar}, Case {33075, 0.375, 0, kBar, 44100},
                          Case {kBar + 2 * kBeat, 0.5, kBar, 2 * kBar, kBar + 2 * kBeat},
                          Case {3 * kBeat + 100, 0.75 + 100.0 / kBar, 0, kBar, 3 * kBeat}}) {
        SCOPED_TRACE(c.position);
        deck.setNextReadPosition(c.position);
        EXPECT_NEAR(deck.getBarPhase(false, nullptr), c.phase, 1e-12);
        EXPECT_EQ(deck.getPreviousDownBeatPosition(), c.previousDownBeat);
        EXPECT_EQ(deck.getNextDownBeatPosition(), c.nextDownBeat);
        EXPECT_EQ(deck.getNearestBeat(), c.nearestBeat);
    }
    // Starts as false, so that the check below proves the call wrote it.
    bool known = false;
    EXPECT_EQ(deck.getCurrentBeatLength(&known), double(kBeat));
    EXPECT_TRUE(known);
    EXPECT_NEAR(deck.getCurrentTempo(), 120.0, 1e-9);
    // The way back from phase to frames: 0.5 * 88200 = 44100 and 0.375 * 88200 = 33075, the
    // position of the second case above.
    EXPECT_EQ(deck.getBarPhaseInSamples(0.5), 2 * kBeat);
    EXPECT_EQ(deck.getBarPhaseInSamples(0.375), kBeat + kBeat / 2);
}

TEST_F(DeckModelGridTest, APhaseKeepsRunningWhileALoopShorterThanABarRepeats)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    // The loop is one beat, a quarter of a bar. A phase taken from the position alone would fall
    // back by 0.25 at each wrap.
    deck.setLoopPosition(kBar, kBar + kBeat, false);
    deck.setLoopActive(true, true, false);
    deck.start();
    double last = deck.getBarPhase(true, nullptr);
    bool tooShort = false;
    int wraps = 0;
    int lastPosition = deck.getNextReadPosition();
    // 200 blocks of 512 are 102400 frames, about 4.6 passes through the 22050 frames of the loop,
    // which leaves room for the three wraps demanded below.
    for (int i = 0; i < 200; ++i) {
        h.block(512);
        const int position = deck.getNextReadPosition();
        if (position < lastPosition)
            ++wraps;
        lastPosition = position;
        const double phase = deck.getBarPhase(true, &tooShort);
        // Each block moves the phase on by its length, wrap or not.
        const double step = std::fmod(phase - last + 1.0, 1.0);
        ASSERT_NEAR(step, 512.0 / kBar, 1e-9) << "block " << i;
        last = phase;
    }
    EXPECT_GE(wraps, 3);
    EXPECT_FALSE(tooShort);

    // Half a beat is too short to keep a phase: flagged, not corrected.
    deck.setLoopPosition(kBar, kBar + kBeat / 2, false);
    deck.setLoopActive(true, true, false);
    deck.getBarPhase(true, &tooShort);
    EXPECT_TRUE(tooShort);
}

TEST_F(DeckModelGridTest, TheGridMovesByFramesModuloABarAndTheDownbeatIsSetHere)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    // The offsets add up, so the order of the cases matters. From 0 the first bar goes to 22050;
    // then 22050 - 44100 = -22050 is wrapped up by a bar to 66150; then 66150 + 88205 = 154355 is
    // wrapped down to 66155.
    struct Case
    {
        int offset;
        int firstBar;
    };
    for (const Case& c : {Case {kBeat, kBeat}, Case {-2 * kBeat, kBar - kBeat}, Case {kBar + 5, kBar - kBeat + 5}}) {
        SCOPED_TRACE(c.offset);
        deck.offsetPhase(c.offset);
        EXPECT_EQ(deck.getFirstBarPosition(), c.firstBar);
    }
    EXPECT_EQ(h.device->calls().back(), "needSync(0)");

    deck.setFirstBarPosition(0);
    const int here = 5 * kBeat / 2; // 2.5 beats into the first bar
    deck.setNextReadPosition(here);
    // The grid moves above may have reported changed markers too; cleared, so that exactly one
    // report can be pinned on setDownBeat().
    h.observer.clear();
    deck.setDownBeat(true, 0.0);
    EXPECT_EQ(deck.getFirstBarPosition(), here);
    EXPECT_EQ(h.calls("markersChanged"), std::vector<std::string> {"markersChanged(0)"});
    EXPECT_NEAR(deck.getBarPhase(false, nullptr), 0.0, 1e-12);
    // With false the call must leave the downbeat where the call before put it.
    deck.setDownBeat(false, 0.0);
    EXPECT_EQ(deck.getFirstBarPosition(), here);

    // A new tempo that keeps the bar: the first bar stays where it is.
    deck.setTempoAndBeatPosition(100.0, -1, true);
    EXPECT_EQ(deck.getFirstBarPosition(), here);
    EXPECT_NEAR(deck.getTempoAt(here), 100.0, 1e-9);
    deck.resetPhase();
    EXPECT_EQ(h.device->calls().back(), "needSync(0)");
}

TEST_F(DeckModelGridTest, BeatMarkersAreSentAsTriples)
{
    TimeStretchableAudioSource& deck = loadedDeck();
    deck.getBeatMarkersData(0, 30);
    const std::vector<std::string> sent = h.calls("sendBeatMarkersData");
    // Must stop the test on failure, since the first element is read next.
    ASSERT_EQ(sent.size(), 1u);
    // Ten triples of four-byte ints.
    EXPECT_NE(sent[0].find(", 120)"), std::string::npos) << sent[0];
    // Nonsense counts send nothing harmful.
    deck.getBeatMarkersData(0, -5);
    EXPECT_NE(h.calls("sendBeatMarkersData").back().find(", 0)"), std::string::npos);
}

/** The peak block's first nine fields, written as the side file holds them. */
juce::MemoryBlock deckFields(double tempo, int in, int out, int cue, const std::vector<int>& quickCues)
{
    juce::MemoryOutputStream stream;
    // The order and widths are the stored format: an eight-byte double, then four-byte ints. With
    // five quick cues that makes 8 + 3 * 4 + 5 * 4 = 40 bytes.
    stream.writeDouble(tempo);
    stream.writeInt(in);
    stream.writeInt(out);
    stream.writeInt(cue);
    for (int quickCue : quickCues)
        stream.writeInt(quickCue);
    return stream.getMemoryBlock();
}

juce::MemoryBlock storedBlock(const juce::File& track)
{
    // The version is handed back through this variable and not needed here. Reading through a
    // fresh manager shows what is on disk, not what a deck still holds.
    int version = 0;
    return PeakFileManagerImp().readAudioData(track, version);
}

TEST_F(DeckModelGridTest, ThePeakBlockIsSavedAndRestoredByteForByte)
{
    h.sideFiles(true);
    TimeStretchableAudioSource& deck = loadedDeck();
    const juce::File file = deck.getFile();
    // setCuePosition() takes the current read position, so this is the cue expected in the block.
    deck.setNextReadPosition(5000);
    deck.setCuePosition();
    deck.saveQuickCueAtPosition(0, 1000);
    deck.saveQuickCueAtPosition(3, 300000);
    deck.setLoopPosition(kBeat, 2 * kBeat, false);
    deck.savePeakFile();

    const juce::MemoryBlock block = storedBlock(file);
    // Loop in, loop out and cue follow the tempo. The quick cue slots that were not set are stored
    // as -1.
    const juce::MemoryBlock fields = deckFields(120.0, kBeat, 2 * kBeat, 5000, {1000, -1, -1, 300000, -1});
    // Has to stop the test: with a shorter block the comparison would read past its end and the
    // size subtracted below would wrap around. The 4 is the byte count in front of the levels.
    ASSERT_GT(block.getSize(), fields.getSize() + 4);
    EXPECT_EQ(std::memcmp(block.getData(), fields.getData(), fields.getSize()), 0);
    // Then the loader's levels: their byte count and the floats.
    const juce::MemoryBlock levels = deck.loader()->getLevelData();
    // The stream does not copy the bytes, so block has to outlive it.
    juce::MemoryInputStream rest(static_cast<const char*>(block.getData()) + fields.getSize(),
                                 block.getSize() - fields.getSize(), false);
    EXPECT_EQ(rest.readInt(), int(levels.getSize()));
    EXPECT_EQ(rest.getNumBytesRemaining(), juce::int64(levels.getSize()));

    // A new deck model on the same track restores it without analysing.
    TimeStretchableAudioSource& again = h.makeDeck(Deck1);
    h.observer.clear();
    h.load(file);
    EXPECT_TRUE(h.calls("resetQuickCues").empty());
    EXPECT_TRUE(h.calls("setProgressValueWhileAnalysing").empty());
    EXPECT_EQ(again.getCuePosition(), 5000);
    EXPECT_EQ(again.getQuickCue(0), 1000);
    EXPECT_EQ(again.getQuickCue(3), 300000);
    EXPECT_EQ(again.getQuickCue(4), -1);
    EXPECT_EQ(again.getLoopIn(), kBeat);
    EXPECT_EQ(again.getLoopOut(), 2 * kBeat);
    EXPECT_NEAR(again.getAverageTempo(), 120.0, 1e-9);
    // Slots without a quick cue are reported as well, as -1.
    EXPECT_EQ(
        h.calls("setQuickCuePosition"),
        (std::vector<std::string> {"setQuickCuePosition(0, 0, 1000, false)", "setQuickCuePosition(0, 1, -1, false)",
                                   "setQuickCuePosition(0, 2, -1, false)", "setQuickCuePosition(0, 3, 300000, false)",
                                   "setQuickCuePosition(0, 4, -1, false)"}));
    EXPECT_EQ(h.calls("setCuePosition"), std::vector<std::string> {"setCuePosition(0, 5000, false)"});

    // Saving what was just restored must give the same bytes, so nothing is lost or rounded on the
    // way through the deck.
    again.savePeakFile();
    const juce::MemoryBlock rewritten = storedBlock(file);
    EXPECT_TRUE(rewritten == block);
}

TEST_F(DeckModelGridTest, APeakBlockWithoutItsGridRestoresTheCuesButTheTrackIsAnalysed)
{
    h.sideFiles(true);
    TimeStretchableAudioSource& deck = loadedDeck();
    const juce::File file = deck.getFile();
    deck.saveQuickCueAtPosition(1, 7000);
    deck.savePeakFile();
    // The deck goes before the file is deleted, so that nothing it does while going can come after
    // the deletion.
    h.deck = nullptr;
    // The grid's own side file goes.
    ASSERT_TRUE(juce::File(file.getFullPathName() + ".xml").deleteFile());

    TimeStretchableAudioSource& again = h.makeDeck(Deck1);
    h.observer.clear();
    h.load(file);
    EXPECT_EQ(h.calls("resetQuickCues"), std::vector<std::string> {"resetQuickCues(0)"});
    EXPECT_FALSE(h.calls("setProgressValueWhileAnalysing").empty());
    // The analysis reports a reset of the quick cues, and still the restored one must survive it.
    EXPECT_EQ(again.getQuickCue(1), 7000);
    // Written back at the end of the analysis.
    const juce::MemoryBlock block = storedBlock(file);
    juce::MemoryInputStream in(block, false);
    in.readDouble();
    // Skips loop in, loop out, cue and quick cue 0; the next int is quick cue 1.
    for (int i = 0; i < 4; ++i)
        in.readInt();
    EXPECT_EQ(in.readInt(), 7000);
}

TEST_F(DeckModelGridTest, DamagedPeakBlocksAreRefusedOrMended)
{
    h.sideFiles(true);
    const juce::File file = h.write(m_track);
    const int length = m_track.length();
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        const char* logged;
        bool analysed;
        int cue;
        int quickCue0;
    };
    // Two quick cues instead of five: 28 bytes where the deck's part needs 40.
    juce::MemoryBlock shortBlock = deckFields(120.0, 0, 100, 0, {1, 2});
    juce::MemoryBlock nanTempo = deckFields(std::nan(""), 0, 100, 0, {-1, -1, -1, -1, -1});
    // The tempo is good, so no analysis is due, but the loop is reversed and the other values lie
    // outside the track. The cue is pulled back to the last frame, while quick cue 0 becomes
    // unset. The last slot holds the length itself, one past the last frame.
    juce::MemoryBlock outside = deckFields(120.0, 500, 100, length + 99, {-7, -1, -1, -1, length});
    for (Case& c : std::vector<Case> {{"short", shortBlock, "Damaged peak data", true, 0, -1},
                                      {"tempo", nanTempo, "Damaged tempo", true, 0, -1},
                                      {"outside", outside, "outside the track", false, length - 1, -1}}) {
        SCOPED_TRACE(c.name);
        // A level block that is fine, after the deck model's part.
        juce::MemoryOutputStream stored;
        stored.write(c.block.getData(), c.block.getSize());
        stored.writeInt(0);
        // The grid's own side file exists from an earlier analysis.
        {
            h.makeDeck(Deck1);
            h.load(file);
            // Also replaces the damaged block left by the case before. Saving on unload is then
            // turned off, and the deck dropped, before the damaged block is written, so that it is
            // not overwritten.
            h.deck->savePeakFile();
            h.deck->setSavePeaksOnUnload(false);
            h.deck = nullptr;
        }
        PeakFileManagerImp().writeAudioData(file, stored.getMemoryBlock(), 120.0);

        // Starts only now, so that messages from the preparing load are not counted.
        JuceLogCapture log;
        TimeStretchableAudioSource& deck = h.makeDeck(Deck1);
        deck.setSavePeaksOnUnload(false);
        h.observer.clear();
        h.load(file);
        EXPECT_EQ(log.count(c.logged), 1) << log.text();
        EXPECT_EQ(!h.calls("resetQuickCues").empty(), c.analysed);
        EXPECT_EQ(deck.getCuePosition(), c.cue);
        EXPECT_EQ(deck.getQuickCue(0), c.quickCue0);
        // Holds however the reversed loop of the last case, 500 to 100, is mended.
        EXPECT_LE(deck.getLoopIn(), deck.getLoopOut());
        EXPECT_LE(deck.getLoopOut(), length);
    }
}

} // namespace DeckModelGridTest_cpp

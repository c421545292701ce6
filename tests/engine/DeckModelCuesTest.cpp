// The deck model's cue point, quick cues and loop on a regular grid of 22050 frames a
// beat (120 BPM at 44.1 kHz) whose first bar starts at frame 0.
#include "tests/engine/support/DeckModelHarness.h"

#include <gtest/gtest.h>

namespace DeckModelCuesTest_cpp {

using namespace enginetest;

constexpr int kBeat = 22050;
constexpr int kSixteenth = kBeat / 4; // 5512

class DeckModelCuesTest : public ::testing::Test
{
protected:
    DeckModelCuesTest()
        : m_track(SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 12.0))
    {
        h.makeDeck(Deck1);
        h.load(h.write(m_track));
        h.regularGrid();
        h.observer.clear();
        h.device->clear();
    }

    TimeStretchableAudioSource& deck() { return *h.deck; }
    int length() const { return m_track.length(); }
    void at(int frame) { deck().setNextReadPosition(frame); }
    int position() { return deck().getNextReadPosition(); }
    void render(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            h.block(512);
    }

    DeckModelHarness h;
    SyntheticTracks::Track m_track;
};

TEST_F(DeckModelCuesTest, TheCueIsSetQuantisedAndReturnedTo)
{
    struct Case
    {
        int position;
        int quantised;
    };
    // The grid runs through the current bar's start in steps of int(22050 / 4) = 5512, so
    // it drifts from the beats by 2 frames a beat: 44110 lies nearest 8 * 5512 = 44096.
    // Before the first sixteenth the cue stays at the track's start.
    for (const Case& c : {Case {8000, 5512}, Case {8300, 11024}, Case {2 * kBeat + 10, 44096}, Case {0, 0}}) {
        SCOPED_TRACE(c.position);
        at(c.position);
        deck().setCuePositionQuantizedToSixteenth();
        EXPECT_EQ(deck().getCuePosition(), c.quantised);
        EXPECT_EQ(h.calls("setCuePosition").back(), "setCuePosition(0, " + std::to_string(c.quantised) + ", true)");
    }
    at(12345);
    deck().setCuePosition();
    EXPECT_EQ(deck().getCuePosition(), 12345);
    deck().start();
    render(10);
    EXPECT_EQ(position(), 12345 + 5120);
    deck().jumpToPlaybackPosition(deck().getCuePosition(), false);
    EXPECT_EQ(position(), 12345);
}

TEST_F(DeckModelCuesTest, QuickCuesAreUnsetUntilSavedAndStayInsideTheTrack)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(deck().getQuickCue(i), -1);
    at(8000);
    EXPECT_EQ(deck().saveQuickCue(0, true), 5512);
    EXPECT_EQ(deck().saveQuickCue(1, false), 8000);
    at(8300);
    EXPECT_EQ(deck().saveQuickCue(4, true), 11024);
    deck().saveQuickCueAtPosition(2, length() + 5000);
    EXPECT_EQ(deck().getQuickCue(2), length() - 1);
    EXPECT_EQ(deck().getQuickCue(3), -1);
    EXPECT_EQ(
        h.calls("setQuickCuePosition"),
        (std::vector<std::string> {"setQuickCuePosition(0, 0, 5512, true)", "setQuickCuePosition(0, 1, 8000, true)",
                                   "setQuickCuePosition(0, 4, 11024, true)",
                                   "setQuickCuePosition(0, 2, " + std::to_string(length() - 1) + ", true)"}));

    // Pressing an unset cue does nothing; a set one jumps.
    at(30000);
    deck().quickCuePressed(3);
    EXPECT_EQ(position(), 30000);
    deck().quickCuePressed(4);
    EXPECT_EQ(position(), 11024);

    h.observer.clear();
    deck().clearAssignements(true);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(deck().getQuickCue(i), -1);
    EXPECT_EQ(h.calls("setQuickCuePosition").size(), 5u);
    EXPECT_TRUE(h.calls("setCuePosition").empty());
}

TEST_F(DeckModelCuesTest, ADeckWithoutDeckNumberSavesNoQuickCue)
{
    deck().stopUIFeedback();
    EXPECT_EQ(deck().saveQuickCue(0, false), -1);
    EXPECT_EQ(deck().getQuickCue(0), -1);
    EXPECT_TRUE(h.observer.calls().empty());
}

TEST_F(DeckModelCuesTest, ClearingEverythingResetsCueAndLoop)
{
    at(40000);
    deck().setCuePosition();
    deck().setLoopPosition(kBeat, 2 * kBeat, false);
    h.observer.clear();
    deck().clearAssignements(false);
    EXPECT_EQ(deck().getCuePosition(), 0);
    EXPECT_EQ(deck().getLoopIn(), 0);
    EXPECT_EQ(deck().getLoopOut(), 0);
    EXPECT_EQ(h.calls("setCuePosition"), std::vector<std::string> {"setCuePosition(0, 0, true)"});
    EXPECT_EQ(h.calls("setLoopOut"), std::vector<std::string> {"setLoopOut(0, 0)"});
}

TEST_F(DeckModelCuesTest, ALoopIsDroppedPlayedAndLeft)
{
    at(kBeat + 100);
    deck().dropLoopIn();
    EXPECT_EQ(deck().getLoopIn(), kBeat + 100);
    // Three sixteenths and a bit later: the length is rounded to three sixteenths.
    at(kBeat + 100 + 3 * kSixteenth + 50);
    deck().dropLoopOut();
    EXPECT_EQ(deck().getLoopOut(), kBeat + 100 + 3 * kSixteenth);
    EXPECT_TRUE(deck().getLoopActive());
    EXPECT_EQ(deck().getLoopSize(), 3 * kSixteenth);
    // The rounded end lies behind the position: the position moved back by a loop.
    EXPECT_EQ(position(), kBeat + 100 + 50);

    deck().start();
    for (int i = 0; i < 100; ++i) {
        h.block(512);
        ASSERT_GE(position(), kBeat + 100);
        ASSERT_LE(position(), kBeat + 100 + 3 * kSixteenth);
    }
    deck().setLoopEnabled(false);
    EXPECT_FALSE(deck().getLoopActive());
    render(60);
    EXPECT_GT(position(), kBeat + 100 + 3 * kSixteenth);
}

TEST_F(DeckModelCuesTest, SwitchingTheLoopOnJumpsOnlyFromFarBeforeIt)
{
    deck().setLoopPosition(4 * kBeat, 5 * kBeat, false);
    struct Case
    {
        int position;
        bool exact;
        int expected;
    };
    for (const Case& c : {Case {4 * kBeat - 1000, false, 4 * kBeat - 1000}, Case {4 * kBeat - 6000, false, 4 * kBeat},
                          Case {4 * kBeat - 1000, true, 4 * kBeat}, Case {4 * kBeat + 500, true, 4 * kBeat + 500},
                          Case {6 * kBeat, false, 4 * kBeat}}) {
        SCOPED_TRACE(c.position);
        deck().setLoopActive(false, false, false);
        at(c.position);
        h.device->clear();
        deck().setLoopActive(true, true, c.exact);
        EXPECT_EQ(position(), c.expected);
        if (c.expected != c.position) {
            EXPECT_EQ(h.device->calls(), (std::vector<std::string> {"deckChanged(0, false, false)", "needSync(0)"}));
        }
    }
}

TEST_F(DeckModelCuesTest, TheSmartLoopOutPicksTheNearestPowerOfTwoOfSixteenths)
{
    // Loop-in on the sixteenths' grid (44100 is not: 8 sixteenths are 44096).
    const int in = 8 * kSixteenth;
    struct Case
    {
        int sixteenths; // after loop-in
        int expected;   // the loop's length in sixteenths
    };
    for (const Case& c : {Case {3, 4}, Case {1, 1}, Case {5, 4}, Case {7, 8}, Case {12, 16}}) {
        SCOPED_TRACE(c.sixteenths);
        deck().setLoopActive(false, false, false);
        deck().setLoopPosition(in, in, false);
        at(in + c.sixteenths * kSixteenth + 1);
        deck().dropLoopOutSmart();
        EXPECT_EQ(deck().getLoopOut() - deck().getLoopIn(), c.expected * kSixteenth);
        EXPECT_TRUE(deck().getLoopActive());
    }
}

TEST_F(DeckModelCuesTest, QuickLoopsMeasureBeatsFromThePosition)
{
    // A loop of 1/256 beat from a position on a beat.
    at(3 * kBeat);
    deck().quickLoop(0.001, false, false);
    EXPECT_EQ(deck().getLoopIn(), 3 * kBeat);
    EXPECT_EQ(deck().getLoopOut(), 3 * kBeat + kBeat / 256);

    // Four beats from a quantised position (the sixteenth at 88200 + 4 * 5512 = 110248,
    // 2 frames before its beat): four beats and the ten probe frames from the beat
    // before it, plus the start's offset from that beat.
    at(5 * kBeat + 100);
    deck().quickLoop(4.0, false, true);
    EXPECT_EQ(deck().getLoopIn(), 110248);
    EXPECT_EQ(deck().getLoopOut(), 4 * kBeat + (4 * kBeat + 10) + (110248 - 4 * kBeat));
    EXPECT_TRUE(deck().getLoopActive());

    // Half a beat.
    at(kBeat);
    deck().quickLoopQuantizedToSixteenth(0.5, false);
    EXPECT_EQ(deck().getLoopOut() - deck().getLoopIn(), kBeat / 2 + 10);

    // A loop of two beats ending at the position.
    at(6 * kBeat + 300);
    deck().quickLoopBefore(2.0, false, false);
    EXPECT_EQ(deck().getLoopOut(), 6 * kBeat + 300);
    EXPECT_EQ(deck().getLoopIn(), 4 * kBeat - 10);
}

TEST_F(DeckModelCuesTest, GrowingAQuickLoopThatReachesTheEndIsAborted)
{
    at(length() - 2 * kBeat);
    deck().quickLoop(4.0, false, false);
    ASSERT_EQ(deck().getLoopOut(), length());
    const int in = deck().getLoopIn();
    h.observer.clear();
    deck().quickLoop(8.0, true, false);
    EXPECT_EQ(h.observer.calls(), std::vector<std::string> {"quickLoopAborted(0)"});
    EXPECT_EQ(deck().getLoopIn(), in);
    EXPECT_EQ(deck().getLoopOut(), length());
}

TEST_F(DeckModelCuesTest, AQuickCueOutsideTheActiveLoopTakesTheLoopAlong)
{
    at(kBeat);
    deck().quickLoop(4.0, false, false);
    ASSERT_TRUE(deck().getLoopActive());
    deck().saveQuickCueAtPosition(0, 2 * kBeat);  // inside the loop
    deck().saveQuickCueAtPosition(1, 10 * kBeat); // outside
    deck().quickCuePressed(0);
    EXPECT_EQ(position(), 2 * kBeat);
    EXPECT_EQ(deck().getLoopIn(), kBeat);

    deck().quickCuePressed(1);
    EXPECT_EQ(position(), 10 * kBeat);
    // Four beats again, as a quantised quick loop at the cue: the sixteenth nearest
    // 220500 on the grid through its bar (176400) is 176400 + 8 * 5512 = 220496.
    EXPECT_EQ(deck().getLoopIn(), 220496);
    EXPECT_EQ(deck().getLoopOut(), 220496 + 4 * kBeat + 10);
}

TEST_F(DeckModelCuesTest, WithoutBeatInformationQuantisingGivesZeroAndLoopsMoveWhole)
{
    // A new deck model whose track has not been loaded: no grid at all.
    TimeStretchableAudioSource& bare = h.makeDeck(Deck1);
    EXPECT_EQ(bare.saveQuickCue(2, true), -1); // nothing loaded: the track has no last frame
    bare.setCuePositionQuantizedToSixteenth();
    EXPECT_EQ(bare.getCuePosition(), 0);
    bare.quickLoopBefore(2.0, false, false);
    bare.dropLoopInQuantizedToSixteenth();
    EXPECT_FALSE(bare.getLoopActive());
}

} // namespace DeckModelCuesTest_cpp

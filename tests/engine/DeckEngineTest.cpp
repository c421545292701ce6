// The playback position integrator: the position it yields sample by sample for every
// way a deck moves (play, speed, nudge, hold, scratch, platter control, reverse effect,
// speed zero, cue scrub), forwards and backwards, with loops that wrap and loops that
// are not loops at all, and the jumps and offsets the deck makes.
#include "engine/api/EngineListener.h"
#include "engine/deck/DeckEngine.h"
#include "foundation/thread/RealTimeThread.h"
#include "tests/common/AllocationCounter.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace DeckEngineTest_cpp {

using namespace enginetest;

// The tests drive a DeckEngine one sample at a time and compare where it stands with positions
// worked out by hand. Most of them build a fresh Deck, bring its engine into a state by calls such
// as jump, startEngine or holdDeck, then let run or trace advance it. The tables hold the setup as
// a function beside the expected numbers, so a new case is one more row. Two positions matter
// throughout: the actual one that the integrator moves, and the virtual one that the deck reports,
// which part company during the reverse effect, speed zero and the cue scrub. Calls that reach the
// device are checked through the list that FakeDevice records.
constexpr double kRate = 44100.0;
// Ten seconds at 44100 frames a second, 441000 frames.
constexpr double kMax = 10 * kRate;

/** One deck's integrator with bounds of a ten-second track. */
class Deck
{
public:
    Deck()
        : device(new FakeDevice)
        , engine(Deck1, nullptr, device.get())
    {
        // The lower bound lies one second before frame 0, so negative positions are valid and a
        // backwards deck stops at -44100, not at zero.
        engine.setMinPosition(-kRate);
        engine.setMaxPosition(kMax);
    }

    /** Runs the integrator; returns the last output. */
    double run(int samples)
    {
        // The engine gets one sample per call, so output is overwritten each time and only the
        // last value remains. With samples at 0 the engine is not called and the earlier output
        // comes back.
        for (int i = 0; i < samples; ++i)
            engine.deckProcess(&output, 1);
        return output;
    }

    /** Every output of the next samples. */
    std::vector<double> trace(int samples)
    {
        std::vector<double> outputs;
        for (int i = 0; i < samples; ++i) {
            engine.deckProcess(&output, 1);
            outputs.push_back(output);
        }
        return outputs;
    }

    // Declared before engine because the engine is constructed with its raw pointer. Members are
    // built in this order and destroyed in reverse, so the device exists for the engine's whole
    // life.
    zem::refptr<FakeDevice> device;
    DeckEngine engine;
    // No test expects this value, so an output that deckProcess never wrote fails the comparison.
    double output = -12345.0;
};

// One row of MotionTable: setup brings a new engine into its state, samples steps are run, and the
// other fields are what must hold afterwards.
struct MotionCase
{
    const char* what;
    std::function<void(DeckEngine&)> setup;
    int samples;
    // The actual position. It differs from output only in the rows that run the reverse effect,
    // where the music moves backwards and the output goes on forwards.
    double position;
    double output;
    // Signed, and without the sample rate ratio. It is not always the distance covered per sample:
    // a deck stopped by a bound still has its speed here.
    double actualSpeed;
    bool reversing;
};

void playFrom(DeckEngine& e, double at)
{
    // The jump does not keep to the loop, so a row can start outside an active loop or exactly on
    // its end.
    e.jump(at, false);
    e.startEngine();
}

void loop(DeckEngine& e, int start, int end)
{
    // The bounds go in unchecked, so rows can pass an inverted or empty loop and show that the
    // engine ignores it even when it is active.
    e.setLoopPosition(start, end);
    e.setLoopActive(true);
}

TEST(DeckEngineTest, MotionTable)
{
    // clang-format off: one case a line reads as a table
    const MotionCase cases[] = {
        {"play at normal speed", [](DeckEngine& e) { playFrom(e, 1000); }, 100, 1100, 1100, 1.0, false},
        {"play backwards",
         [](DeckEngine& e) {
             e.setSpeed(-1.0);
             playFrom(e, 1000);
         },
         100, 900, 900, -1.0, true},
        {"play at double speed",
         [](DeckEngine& e) {
             e.setSpeed(2.0);
             playFrom(e, 0);
         },
         50, 100, 100, 2.0, false},
        {"nudged up",
         [](DeckEngine& e) {
             // 100 samples at 1.5 frames each give 150; the nudge factor also appears in the
             // actual speed.
             e.nudgeDeck(true, 1.5);
             playFrom(e, 0);
         },
         100, 150, 150, 1.5, false},
        {"nudge released",
         [](DeckEngine& e) {
             e.nudgeDeck(true, 1.5);
             // Releasing restores normal speed whatever factor is passed along: 100 samples move
             // 100 frames.
             e.nudgeDeck(false, 1.5);
             playFrom(e, 0);
         },
         100, 100, 100, 1.0, false},
        {"stopped", [](DeckEngine& e) { e.jump(500, false); }, 100, 500, 500, 0.0, false},
        {"stopped after playing",
         [](DeckEngine& e) {
             playFrom(e, 500);
             e.stopEngine();
         },
         100, 500, 500, 0.0, false},
        {"held still",
         [](DeckEngine& e) {
             // The hold takes hold at once: none of the 100 samples moves the playing deck away
             // from 500.
             playFrom(e, 500);
             e.holdDeck(0);
         },
         100, 500, 500, 0.0, false},
        {"stops at the end bound", [](DeckEngine& e) { playFrom(e, kMax - 10); }, 100, kMax, kMax, 1.0, false},
        {"stops at the start bound",
         [](DeckEngine& e) {
             // Ten samples reach -44100 and the other 90 leave the deck there, while speed and
             // direction still read as backwards.
             e.setSpeed(-1.0);
             playFrom(e, -kRate + 10);
         },
         100, -kRate, -kRate, -1.0, true},
        // 1090 ... 1099, then the step that would reach 1100 wraps first: 1000, 1001 ...
        {"loop wraps before its end",
         [](DeckEngine& e) {
             loop(e, 1000, 1100);
             playFrom(e, 1090);
         },
         20, 1010, 1010, 1.0, false},
        {"play sitting on the loop end wraps",
         [](DeckEngine& e) {
             // The end does not belong to the loop: 1100 counts as 1000, and the one step from
             // there gives 1001.
             loop(e, 1000, 1100);
             playFrom(e, 1100);
         },
         1, 1001, 1001, 1.0, false},
        // 1004 ... 1000, then 1000 - 1 falls before the start: 1100 - 1.
        {"loop wraps backwards",
         [](DeckEngine& e) {
             e.setSpeed(-1.0);
             loop(e, 1000, 1100);
             playFrom(e, 1005);
         },
         10, 1095, 1095, -1.0, true},
        {"inactive loop does not wrap",
         [](DeckEngine& e) {
             e.setLoopPosition(1000, 1100);
             playFrom(e, 1090);
         },
         20, 1110, 1110, 1.0, false},
        {"inverted loop is no loop",
         [](DeckEngine& e) {
             // With its start behind its end the loop has no range to wrap in, so 990 + 200 runs
             // past both bounds to 1190.
             loop(e, 1100, 1000);
             playFrom(e, 990);
         },
         200, 1190, 1190, 1.0, false},
        {"inverted loop backwards",
         [](DeckEngine& e) {
             e.setSpeed(-1.0);
             loop(e, 1100, 1000);
             playFrom(e, 1200);
         },
         300, 900, 900, -1.0, true},
        {"empty loop",
         [](DeckEngine& e) {
             // A loop of length zero must neither trap the deck nor be used as a divisor: 990 + 20
             // passes 1000 and gives 1010.
             loop(e, 1000, 1000);
             playFrom(e, 990);
         },
         20, 1010, 1010, 1.0, false},
        // The reverse effect plays backwards; the output is the virtual position.
        {"reverse effect",
         [](DeckEngine& e) {
             // The actual position falls by 100 to 9900 while the virtual one rises by 100 to
             // 10100, the place the music would have reached without the effect.
             playFrom(e, 10000);
             e.startReverseEffect(1.0, 0.0);
         },
         100, 9900, 10100, -1.0, true},
        {"reverse effect at its own speed",
         [](DeckEngine& e) {
             // Only the actual position uses the effect's speed, 10000 - 2 * 100 = 9800. The
             // virtual one goes on at the deck's own speed of 1.
             playFrom(e, 10000);
             e.startReverseEffect(2.0, 0.0);
         },
         100, 9800, 10100, -2.0, true},
        {"reverse effect on the loop end does not wrap",
         [](DeckEngine& e) {
             // Forward play would wrap from here, but the step goes back into the loop, so the
             // actual position is simply 1099. The virtual position steps to 1101 and is not
             // wrapped.
             loop(e, 1000, 1100);
             playFrom(e, 1100);
             e.startReverseEffect(1.0, 0.0);
         },
         1, 1099, 1101, -1.0, true},
        {"reverse effect wraps at the loop start",
         [](DeckEngine& e) {
             // The actual position takes 1001, 1000, 1099, 1098, 1097; the virtual one counts
             // straight on from 1002 to 1007.
             loop(e, 1000, 1100);
             playFrom(e, 1002);
             e.startReverseEffect(1.0, 0.0);
         },
         5, 1097, 1007, -1.0, true},
        // Speed zero with key lock: forward 1024 past the anchor, then back at twice the speed.
        {"speed zero wanders forward",
         [](DeckEngine& e) {
             // The anchor is where the deck stands when speed zero begins, so the jump has to come
             // first. 1025 steps of one frame from 5000 end at 6025.
             e.jump(5000, false);
             e.setSpeedZero(true, false);
         },
         1025, 6025, 6025, 1.0, false},
        {"speed zero turns back",
         [](DeckEngine& e) {
             // One sample more than the row above: the step is now -2, from 6025 to 6023. The
             // actual speed still reads 1.0 and the deck does not count as reversing.
             e.jump(5000, false);
             e.setSpeedZero(true, false);
         },
         1026, 6023, 6023, 1.0, false},
        {"speed zero within a short loop",
         [](DeckEngine& e) {
             // The loop is shorter than the 1024 frames of wandering, so it wraps first: sample
             // 100 lands on 5000 again and sample 101 on 5001.
             loop(e, 5000, 5100);
             e.jump(5000, false);
             e.setSpeedZero(true, false);
         },
         101, 5001, 5001, 1.0, false},
        {"speed zero with an inverted loop",
         [](DeckEngine& e) {
             loop(e, 5100, 5000);
             e.jump(5000, false);
             e.setSpeedZero(true, false);
         },
         1025, 6025, 6025, 1.0, false},
        {"speed zero with pitch and speed locked",
         [](DeckEngine& e) {
             // With the second flag set there is no wandering: the position stays on its anchor
             // although the speed reads 1.0.
             e.jump(5000, false);
             e.setSpeedZero(true, true);
         },
         500, 5000, 5000, 1.0, false},
        // CDJ style: a held playing deck plays on (the deck bends its tempo elsewhere).
        {"CDJ hold",
         [](DeckEngine& e) {
             // Compare "held still" above: with CDJ scratch on, touching a playing deck does not
             // stop the integrator, so 100 samples still give 100 frames.
             e.setCDJScratch(true);
             playFrom(e, 0);
             e.moveDeckNoPitch(0.1);
         },
         100, 100, 100, 1.0, false},
        {"CDJ pitch bend without movement",
         [](DeckEngine& e) {
             e.setCDJScratch(true);
             e.setPitchAndSpeedLocked(true);
             playFrom(e, 0);
             e.holdDeck(0);
         },
         100, 100, 100, 1.0, false},
        {"CDJ hold while the reverse effect runs",
         [](DeckEngine& e) {
             // The touch must not disturb the effect either: 1000 - 100 = 900 for the actual
             // position and 1000 + 100 = 1100 for the virtual one.
             e.setCDJScratch(true);
             playFrom(e, 1000);
             e.startReverseEffect(1.0, 0.0);
             e.moveDeckNoPitch(0.1);
         },
         100, 900, 1100, -1.0, true},
        {"CDJ deck stopped",
         [](DeckEngine& e) {
             e.setCDJScratch(true);
             e.jump(700, false);
         },
         10, 700, 700, 0.0, false},
    };
    // clang-format on
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new deck for every row, so no speed, loop or hold carries over into the next.
        Deck deck;
        c.setup(deck.engine);
        deck.run(c.samples);
        EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), c.position);
        EXPECT_DOUBLE_EQ(deck.output, c.output);
        EXPECT_DOUBLE_EQ(deck.engine.getActualSpeed(), c.actualSpeed);
        EXPECT_EQ(deck.engine.isReversing(), c.reversing);
    }
}

// Each output sample advances the track by input rate over output rate. 441 samples at 48000 /
// 44100 cover 480 input frames, while the speed still reads 1.0 because the ratio is not part of
// it.
TEST(DeckEngineTest, RateRatioScalesEveryStep)
{
    Deck deck;
    deck.engine.setInputSampleRate(48000.0);
    deck.engine.setOutputSampleRate(44100.0);
    playFrom(deck.engine, 0);
    deck.run(441);
    // The ratio has no exact binary form and is added 441 times, so the sum is compared with a
    // tolerance.
    EXPECT_NEAR(deck.engine.getActualPlaybackPosition(), 480.0, 1e-9);
    EXPECT_DOUBLE_EQ(deck.engine.getActualSpeed(), 1.0);
}

// Checks which position the deck reports in each state, without running the integrator. Rows that
// move the actual position by 50 afterwards must still report 300.
TEST(DeckEngineTest, ReportedPositionOfEachState)
{
    struct Case
    {
        const char* what;
        std::function<void(DeckEngine&)> setup;
        double reported;
    };
    const Case cases[] = {
        {"plain", [](DeckEngine& e) { e.jump(300, false); }, 300},
        {"speed zero reports its anchor",
         [](DeckEngine& e) {
             e.jump(300, false);
             e.setSpeedZero(true, false);
             e.incrementCurrentPlaybackPosition(50);
         },
         300},
        {"paused CDJ deck with repeat reports its cue point",
         [](DeckEngine& e) {
             e.jump(300, false);
             e.setCDJRepeat(true);
             e.incrementCurrentPlaybackPosition(50);
         },
         300},
        {"reverse effect reports the virtual position",
         [](DeckEngine& e) {
             e.jump(300, false);
             // The second argument of 40 does not show in the reported position, which stays at
             // the 300 the deck had when the effect began.
             e.startReverseEffect(1.0, 40.0);
         },
         300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        c.setup(deck.engine);
        EXPECT_DOUBLE_EQ(deck.engine.getVirtualPlaybackPosition(), c.reported);
    }
}

TEST(DeckEngineTest, ReverseEffectResumesWhereTheMusicWouldBe)
{
    Deck deck;
    deck.device->setSyncMode(SyncBeat);
    // Drops the call just recorded for setSyncMode, so the lists below hold only what follows.
    // Starting to play adds nothing to them.
    deck.device->clear();
    playFrom(deck.engine, 10000);
    deck.engine.startReverseEffect(1.0, 0.0);
    EXPECT_EQ(deck.device->calls(), std::vector<std::string> {"setSyncMode(2)"});
    const std::vector<double> outputs = deck.trace(100);
    // The outputs rise from 10001 to 10100 without a gap, although the actual position falls to
    // 9900 over the same samples.
    for (size_t i = 0; i < outputs.size(); ++i)
        EXPECT_DOUBLE_EQ(outputs[i], 10001.0 + double(i));
    EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), 9900.0);
    EXPECT_TRUE(deck.engine.isInLoop() == false);
    deck.engine.stopReverseEffect(0.0);
    // Stopping the effect moves the actual position onto the virtual one. The next ten samples go
    // on from 10100 to 10110, so the output has no jump.
    EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), 10100.0);
    EXPECT_EQ(deck.device->calls(), (std::vector<std::string> {"setSyncMode(2)", "setSyncMode(1)"}));
    deck.run(10);
    EXPECT_DOUBLE_EQ(deck.output, 10110.0);
}

// A jump stays in the loop only if it asks to, the loop is active and valid, and the deck stands
// inside it. The target is then folded by whole loop lengths: 700 lies 300 before 1000, which
// gives 2000 - 300 = 1700.
TEST(DeckEngineTest, JumpTable)
{
    struct Case
    {
        const char* what;
        int loopStart;
        int loopEnd;
        bool loopActive;
        double from;
        double to;
        bool keepInLoop;
        // The distant rows also fix the order of steps: 1e9 is folded into the loop first and
        // lands on 1000. Clamping to the bounds first would give a different path for targets
        // beyond the track.
        double landed;
    };
    const Case cases[] = {
        {"past the loop end lands at the same offset from its start", 1000, 2000, true, 1500, 2500, true, 1500},
        {"before the loop start", 1000, 2000, true, 1500, 700, true, 1700},
        {"without keeping in the loop", 1000, 2000, true, 1500, 2500, false, 2500},
        {"from outside the loop", 1000, 2000, true, 500, 2500, true, 2500},
        {"inactive loop", 1000, 2000, false, 1500, 2500, true, 2500},
        {"far away costs no step per loop length", 1000, 2000, true, 1500, 1e9, true, 1000},
        {"far below", 1000, 2000, true, 1500, -1e9, true, 1000},
        {"inverted loop is no loop", 2000, 1000, true, 1500, 2500, true, 2500},
        {"beyond the bounds is clamped", 0, 0, false, 0, 1e12, false, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.engine.setLoopPosition(c.loopStart, c.loopEnd);
        deck.engine.setLoopActive(c.loopActive);
        // This jump only places the deck, so it ignores the loop; otherwise the row that starts
        // outside at 500 could not be set up.
        deck.engine.jump(c.from, false);
        deck.engine.jump(c.to, c.keepInLoop);
        EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), c.landed);
    }
}

// offsetPlayback returns the distance really moved, not the one asked for. From 1500, an offset of
// 700 aims at 2200, which folds to 1200, so -300 is applied.
TEST(DeckEngineTest, OffsetTable)
{
    struct Case
    {
        const char* what;
        int loopStart;
        int loopEnd;
        bool loopActive;
        double from;
        int delta;
        // Works with an active loop. A deck outside it may stop short of it, 500 + 300 = 800, but
        // an offset that carries it across is folded in: 500 + 2000 = 2500 becomes 1500.
        bool keepInLoop;
        // Brings the target into the loop even when the loop is inactive: 5000 - 4700 = 300 folds
        // to 1300, so -3700 is applied.
        bool intoLoop;
        int applied;
    };
    const Case cases[] = {
        {"plain", 1000, 2000, false, 1500, 300, false, false, 300},
        {"inside the loop stays inside", 1000, 2000, true, 1500, 700, true, false, -300},
        {"inside the loop stays inside, backwards", 1000, 2000, true, 1500, -700, true, false, 300},
        {"many loop lengths at once", 1000, 2000, true, 1500, 2000000000, true, false, 0},
        {"from before the loop", 1000, 2000, true, 500, 300, true, false, 300},
        {"from before the loop past its end is pulled back", 1000, 2000, true, 500, 2000, true, false, 1000},
        {"from after the loop", 1000, 2000, true, 2500, -2000, true, false, -1000},
        {"brought into the loop", 1000, 2000, false, 500, 2000, false, true, 1000},
        {"brought into the loop from below", 1000, 2000, false, 5000, -4700, false, true, -3700},
        {"inverted loop keeps nothing", 2000, 1000, true, 1500, 700, true, true, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.engine.setLoopPosition(c.loopStart, c.loopEnd);
        deck.engine.setLoopActive(c.loopActive);
        deck.engine.jump(c.from, false);
        const int applied = deck.engine.offsetPlayback(c.delta, c.keepInLoop, c.intoLoop);
        EXPECT_EQ(applied, c.applied);
        EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), std::max(-kRate, std::min(c.from + c.applied, kMax)));
    }
}

TEST(DeckEngineTest, ClassicScratchChasesThePlatter)
{
    Deck deck;
    deck.engine.jump(0, false);
    deck.engine.holdDeck(0);
    // 441 frames ahead, to be reached in 30 ms: a speed of 1/3 frame per sample.
    deck.engine.moveDeck(0.01);
    // 30 ms are 1323 samples and 441 / 1323 is the 1/3. The speed climbs to it gradually: after
    // 1322 samples it is still below, and the next one reaches it.
    deck.run(1322);
    EXPECT_LT(deck.engine.getActualSpeed(), 1.0 / 3.0);
    deck.run(1);
    EXPECT_NEAR(deck.engine.getActualSpeed(), 1.0 / 3.0, 1e-9);
    EXPECT_GT(deck.engine.getActualPlaybackPosition(), 0.0);
    EXPECT_TRUE(deck.engine.isHeld());

    // Once near the target the platter coasts to rest in 100 ms.
    deck.run(10000);
    EXPECT_NEAR(deck.engine.getActualSpeed(), 0.0, 1e-6);
    const double rest = deck.engine.getActualPlaybackPosition();
    EXPECT_GT(rest, 441.0 - 1.0);
    deck.run(1000);
    // Compared exactly, because a deck at rest must not creep, not even by a small remainder of
    // speed.
    EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), rest);
    // An explicit hold does not time out.
    EXPECT_TRUE(deck.engine.isHeld());
    deck.engine.releaseDeck();
    EXPECT_FALSE(deck.engine.isHeld());
}

// moveDeck(0.02) asks for 882 frames where only 441 are left. If the target were not limited, the
// deck at the end would chase it faster and the two traces would drift apart.
TEST(DeckEngineTest, ScratchTargetStopsExactlyAtTheEnd)
{
    // The same platter move once in the open and once 441 frames before the end, asked
    // to go twice as far: the end stops the target, and the motion is the same.
    Deck open;
    open.engine.jump(0, false);
    open.engine.holdDeck(0);
    open.engine.moveDeck(0.01);
    Deck atEnd;
    atEnd.engine.jump(kMax - 441, false);
    atEnd.engine.holdDeck(0);
    atEnd.engine.moveDeck(0.02);
    const std::vector<double> a = open.trace(8000);
    const std::vector<double> b = atEnd.trace(8000);
    // The two decks start 440559 frames apart and must stay so at every sample, not just at the
    // end.
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(b[i] - a[i], kMax - 441, 1e-6) << i;
}

// Moving the platter without holdDeck starts a hold that ends by itself. 150 ms are 6615 samples,
// so after 6614 the deck is still held.
TEST(DeckEngineTest, ImplicitHoldEndsAfterTheLastMovement)
{
    Deck deck;
    deck.engine.jump(1000, false);
    deck.device->clear();
    deck.engine.moveDeck(0.001);
    EXPECT_TRUE(deck.engine.isHeld());
    deck.run(6614);
    EXPECT_TRUE(deck.engine.isHeld());
    deck.engine.moveDeck(0.001); // renews the 150 ms
    deck.run(6614);
    EXPECT_TRUE(deck.engine.isHeld());
    // Sample 6615 since the second movement ends the hold. Counted from the first movement it
    // would have ended long before, so this also shows the renewal.
    deck.run(1);
    EXPECT_FALSE(deck.engine.isHeld());
    // Only the end of the hold reaches the device; the movement that began it records no call.
    EXPECT_EQ(deck.device->calls(), std::vector<std::string> {"suspendResumeSynchronization(false, 0)"});
}

TEST(DeckEngineTest, RelativePlatterControl)
{
    Deck deck;
    playFrom(deck.engine, 1000);
    deck.device->clear();
    // Mode 1 makes the platter control relative: moveDeck now takes a speed, where mode 0 above
    // took a distance in seconds.
    deck.engine.holdDeck(1);
    EXPECT_TRUE(deck.engine.timeCodeControlIsStarted());
    EXPECT_EQ(deck.device->calls(), std::vector<std::string> {"suspendResumeSynchronization(true, 0)"});

    // The platter turns at normal speed: the deck reaches it in 80 ms.
    deck.engine.moveDeck(1.0);
    // 80 ms are 3528 samples. After them the deck must follow the platter frame for frame, which
    // the next 100 samples check.
    deck.run(3528);
    EXPECT_NEAR(deck.engine.getActualSpeed(), 1.0, 1e-9);
    const double p = deck.engine.getActualPlaybackPosition();
    deck.run(100);
    EXPECT_NEAR(deck.engine.getActualPlaybackPosition(), p + 100.0, 1e-6);

    // The platter stops: the deck comes to rest in 25 ms.
    deck.engine.moveDeck(0.0);
    // 25 ms are 1102.5 samples, rounded up to 1103 so that the ramp is surely over.
    deck.run(1103);
    EXPECT_NEAR(deck.engine.getActualSpeed(), 0.0, 1e-9);

    deck.engine.releaseDeck();
    EXPECT_FALSE(deck.engine.timeCodeControlIsStarted());
    EXPECT_EQ(deck.device->calls().back(), "suspendResumeSynchronization(false, 0)");
}

TEST(DeckEngineTest, ExternalControlLoopsAndAnnouncesRelativeVinylOnce)
{
    Deck deck;
    loop(deck.engine, 1000, 1100);
    deck.engine.jump(1050, false);
    deck.engine.startTimeCodeControl(false);
    // Cleared after control has started, so the single call expected below comes from the 500
    // samples that follow, and must come once rather than once per sample.
    deck.device->clear();
    deck.run(500);
    EXPECT_GE(deck.engine.getActualPlaybackPosition(), 1000.0);
    EXPECT_LT(deck.engine.getActualPlaybackPosition(), 1100.0);
    EXPECT_EQ(deck.device->calls(), std::vector<std::string> {"setRelativeVinylMode(0, true)"});
    // A hand on the platter does not end external control.
    deck.engine.holdDeck(1);
    deck.engine.releaseDeck();
    EXPECT_TRUE(deck.engine.timeCodeControlIsStarted());
    deck.engine.stopTimeCodeControl(false);
    EXPECT_FALSE(deck.engine.timeCodeControlIsStarted());
}

// Reverse effect under external control with an inverted loop: 200 steps back from 1050 pass 1000
// without wrapping and give 850.
TEST(DeckEngineTest, ExternalControlMirroredWithInvertedLoopEnds)
{
    Deck deck;
    loop(deck.engine, 1100, 1000);
    deck.engine.jump(1050, false);
    playFrom(deck.engine, 1050);
    deck.engine.startTimeCodeControl(false);
    deck.engine.startReverseEffect(1.0, 0.0);
    deck.run(200);
    EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), 850.0);
}

// Three ramps run one after another on the same playing deck. Times of zero or below leave no
// length to spread the change over, yet the speed must still arrive at 1.0.
TEST(DeckEngineTest, SpeedRampAfterAnExternalJog)
{
    Deck deck;
    deck.engine.startXScratchRamp(true, 0.5, 0.5);
    EXPECT_FALSE(deck.engine.timeCodeControlIsStarted()); // refused while stopped
    playFrom(deck.engine, 0);
    struct Case
    {
        const char* what;
        double a;
        double b;
    };
    for (const Case& c : {Case {"usual times", 0.5, 0.5}, Case {"zero times reach normal at once", 0.0, 0.0},
                          Case {"negative times", -1.0, -1.0}}) {
        SCOPED_TRACE(c.what);
        deck.engine.startXScratchRamp(true, c.a, c.b);
        EXPECT_TRUE(deck.engine.timeCodeControlIsStarted());
        deck.run(2000);
        EXPECT_NEAR(deck.engine.getActualSpeed(), 1.0, 1e-6);
        // A division by a zero ramp time would leave an infinity or NaN in the position, and it
        // would stay there for the cases that follow.
        EXPECT_TRUE(std::isfinite(deck.engine.getActualPlaybackPosition()));
        // Ends the control again, so the next case starts its ramp from a deck that is not under
        // control.
        deck.engine.startXScratchRamp(false, 0, 0);
        EXPECT_FALSE(deck.engine.timeCodeControlIsStarted());
    }
}

TEST(DeckEngineTest, CueScrubRepeatsAnEighthFromTheCuePoint)
{
    Deck deck;
    deck.engine.jump(2000, false);
    deck.engine.setCDJScratch(true);
    deck.engine.setCDJRepeat(true);
    deck.engine.setBPM(120.0);
    deck.engine.cueIsBlinking(true);
    double lowest = 1e9;
    double highest = -1e9;
    int returns = 0;
    double previous = deck.engine.getActualPlaybackPosition();
    for (int i = 0; i < 50000; ++i) {
        deck.run(1);
        const double p = deck.engine.getActualPlaybackPosition();
        lowest = std::min(lowest, p);
        highest = std::max(highest, p);
        // While scrubbing the position only falls when it returns to the cue point, so each fall
        // counts as one return.
        returns += p < previous ? 1 : 0;
        previous = p;
    }
    // 44100 * 4 * 60 / 120 / 8 = 11025 frames from the cue point (the step that passes
    // the end is the one that jumps back).
    EXPECT_DOUBLE_EQ(lowest, 2000.0);
    EXPECT_DOUBLE_EQ(highest, 2000.0 + 11025.0 + 1.0);
    // One pass takes 11027 samples, 11026 steps forward and the one that returns, so 50000 samples
    // hold four full passes.
    EXPECT_EQ(returns, 4);
    // The scrub moves only the actual position; the deck goes on reporting its cue point.
    EXPECT_DOUBLE_EQ(deck.engine.getVirtualPlaybackPosition(), 2000.0);

    // Play starts at the cue point.
    deck.engine.startEngine();
    EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), 2000.0);
}

// On a paused CDJ deck with repeat, moveDeck shifts the cue point instead of scratching: half a
// second is 22050 frames, so 2000 becomes 24050. Neither the movement nor an explicit hold makes
// the deck count as held.
TEST(DeckEngineTest, JogOnAPausedCDJDeckMovesTheCuePoint)
{
    Deck deck;
    deck.engine.jump(2000, false);
    deck.engine.setCDJScratch(true);
    deck.engine.setCDJRepeat(true);
    deck.engine.moveDeck(0.5);
    EXPECT_FALSE(deck.engine.isHeld());
    EXPECT_DOUBLE_EQ(deck.engine.getVirtualPlaybackPosition(), 2000.0 + 0.5 * kRate);
    deck.engine.holdDeck(1);
    EXPECT_FALSE(deck.engine.isHeld());
}

// Tempo and bar phase of another deck time the restart of the scrub. Values that give no usable
// beat must be dropped before they become a countdown; at 1e9 BPM, for example, a beat is only
// about 0.0026 frames long.
TEST(DeckEngineTest, MasterTimeInfoWithoutUsableTempoIsIgnored)
{
    struct Case
    {
        const char* what;
        double barPhase;
        double bpm;
        bool valid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"tempo zero", 0.5, 0.0, true},
        {"negative tempo", 0.5, -120.0, true},
        {"tempo not a number", 0.5, nan, true},
        {"tempo so slow a beat overflows", 0.5, 1e-300, true},
        {"tempo so fast a beat has no half", 0.5, 1e9, true},
        {"infinite tempo", 0.5, inf, true},
        {"bar phase not a number", nan, 120.0, true},
        {"huge bar phase", 1e300, 120.0, true},
        {"not valid", 0.5, 120.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.engine.jump(2000, false);
        deck.engine.setCDJScratch(true);
        deck.engine.setCDJRepeat(true);
        deck.engine.setBPM(120.0);
        deck.engine.cueIsBlinking(true);
        deck.engine.setOtherDeckTimeInfo(c.barPhase, c.bpm, c.valid);
        // No countdown: the scrub runs from the cue point as without a master.
        deck.run(11026);
        EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), 2000.0 + 11026.0);
    }
    // A usable master starts the countdown: the scrub restarts on the master's beat.
    Deck deck;
    deck.engine.jump(2000, false);
    deck.engine.setCDJScratch(true);
    deck.engine.setCDJRepeat(true);
    deck.engine.setBPM(120.0);
    deck.engine.cueIsBlinking(true);
    deck.engine.setOtherDeckTimeInfo(0.0, 120.0, true);
    // At 120 BPM a beat is 22050 frames and half of it 11025. The countdown therefore returns to
    // the cue point on sample 11025, where the free scrub would still go forward.
    deck.run(11024);
    EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), 2000.0 + 11024.0);
    deck.run(1);
    EXPECT_DOUBLE_EQ(deck.engine.getActualPlaybackPosition(), 2000.0);
}

// The constants are read twice: values already in the map when the engine is built, and a value
// changed while it is in use.
TEST(DeckEngineTest, TuningConstantsArriveThroughTheirProperties)
{
    zem::refptr<StateMap> map = makeStateMap();
    setText(map.get(), "/Constants/CdjMouseSensitivity", "0.5");
    setText(map.get(), "/Constants/CdjScrubSegmentDuration", "16");
    // Listener and device are declared before the engine that gets their raw pointers, so they are
    // destroyed after it.
    zem::refptr<EngineListener> listener(new EngineListener(map.get()));
    zem::refptr<FakeDevice> device(new FakeDevice);

    // A sixteenth note instead of an eighth: 5512.5 frames.
    DeckEngine engine(Deck1, listener.get(), device.get());
    engine.setMinPosition(-kRate);
    engine.setMaxPosition(kMax);
    engine.jump(0, false);
    engine.setCDJScratch(true);
    engine.setCDJRepeat(true);
    engine.setBPM(120.0);
    engine.cueIsBlinking(true);
    double out = 0.0;
    double highest = 0.0;
    for (int i = 0; i < 20000; ++i) {
        engine.deckProcess(&out, 1);
        highest = std::max(highest, engine.getActualPlaybackPosition());
    }
    // The position moves in whole frames, so the first one past 5512.5 is 5513, and the step after
    // it returns to the cue point.
    EXPECT_DOUBLE_EQ(highest, 5513.0);

    // A change arrives at once.
    setText(map.get(), "/Constants/CdjScrubSegmentDuration", "4");
    // The jump has to come before stopEngine, which takes the new position 0 as cue point.
    engine.jump(0, false);
    engine.stopEngine(); // the cue point follows a stopping CDJ deck
    highest = 0.0;
    for (int i = 0; i < 50000; ++i) {
        engine.deckProcess(&out, 1);
        highest = std::max(highest, engine.getActualPlaybackPosition());
    }
    // A quarter note at 120 BPM is 44100 * 4 * 60 / 120 / 4 = 22050 frames, and the scrub goes one
    // frame past it.
    EXPECT_DOUBLE_EQ(highest, 22051.0);
    engine.stopEngine();
}

TEST(DeckEngineTest, IntegratorAllocatesNothing)
{
    Deck deck;
    // The fake device keeps its calls as strings in a vector, so recording them could allocate
    // inside the measured block.
    deck.device->setRecording(false);
    loop(deck.engine, 1000, 5000);
    playFrom(deck.engine, 1500);
    zem::thread::RealTimeThread::Scope realTime;
    // The steps take the integrator through its main paths: wrapping in the loop, relative platter
    // control, a movement without a hold, whose 6615 samples run out within the 8000, and the
    // reverse effect.
    EXPECT_NO_ALLOCATION({
        deck.run(10000);
        deck.engine.holdDeck(1);
        deck.engine.moveDeck(1.2);
        deck.run(5000);
        deck.engine.releaseDeck();
        deck.engine.moveDeck(0.01);
        deck.run(8000);
        deck.engine.startReverseEffect(1.0, 0.0);
        deck.run(1000);
        deck.engine.stopReverseEffect(0.0);
    });
}

} // namespace DeckEngineTest_cpp

// The scratch wheel control against the real engine: jog-wheel and mouse input written
// into the deck's properties must move the rendered deck as a hand on a record would.
// Ticks come from the idle tick between rendered blocks, on engine time only.
#include "foundation/translators/ChildListTranslator.h"
#include "tests/controls/support/ScratchWheelHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace ScratchWheelTest_cpp {

using namespace controlstest;

constexpr int kVinyl = 0;
constexpr int kCdj = 1;
constexpr int kHybrid = 2;

// One jog-wheel step, as controllers send it: a move counts 64 steps per unit.
constexpr float kStep = 1.0f / 64.0f;
// The speed one step gives a held deck per scratch sensitivity step, and the move one
// step gives a free deck per nudge sensitivity step.
constexpr double kScratchPerStep = double(0.049808219f);
constexpr double kNudgePerStep = 0.09 / 127.0;
// The engine bends a playing deck's speed by ten times each jog move for as long as
// moves keep coming.
constexpr double kEngineNudgeGain = 10.0;

constexpr int kBlock = DeckControlHarness::block;

class ScratchWheelTest : public ::testing::Test
{
protected:
    ScratchWheelHarness s;
    const int ours = ScratchWheelHarness::ours;
    const int twin = ScratchWheelHarness::twin;
};

// ---------------------------------------------------------------------------------------
// Moves

TEST(ScratchWheelMoves, TheDeckFollowsTheWheel)
{
    struct Case
    {
        const char* name;
        int mode;
        bool touched;
        bool playing;
        int scratchSensitivity;
        int nudgeSensitivity;
        float steps;   // per move
        bool streamed; // one move per block, or one move only
        double speed;  // of the deck while the wheel turns, in frames per frame
    };
    const double scratch5 = 5 * kScratchPerStep;
    const double nudge = kEngineNudgeGain * 5 * kNudgePerStep;
    const std::vector<Case> cases = {
        {"scratch forward", kVinyl, true, false, 5, 5, 4, false, 4 * scratch5},
        {"scratch backward", kVinyl, true, false, 5, 5, -4, false, -4 * scratch5},
        {"scratch a playing deck: the wheel, not the play speed", kVinyl, true, true, 5, 5, 2, false, 2 * scratch5},
        {"a whole turn at sensitivity 5 (about 15.9)", kVinyl, true, false, 5, 5, 64, false, 64 * scratch5},
        {"scratch sensitivity 9", kVinyl, true, false, 9, 5, 1, false, 9 * kScratchPerStep},
        {"scratch sensitivity 1", kVinyl, true, false, 1, 5, 8, false, 8 * kScratchPerStep},
        {"nudge forward in CDJ", kCdj, false, true, 5, 5, 4, true, 1.0 + 4 * nudge},
        {"nudge backward in CDJ", kCdj, false, true, 5, 5, -4, true, 1.0 - 4 * nudge},
        {"a touch in CDJ holds nothing", kCdj, true, true, 5, 5, 4, true, 1.0 + 4 * nudge},
        {"a touch in Hybrid holds nothing", kHybrid, true, true, 5, 5, 4, true, 1.0 + 4 * nudge},
        {"Vinyl without a touch nudges", kVinyl, false, true, 5, 5, 4, true, 1.0 + 4 * nudge},
        {"nudge sensitivity 9", kCdj, false, true, 5, 9, 4, true, 1.0 + 4 * nudge * 9 / 5},
    };
    const int ours = ScratchWheelHarness::ours;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchWheelHarness s;
        // The wheel-stopped time-out stays out of the way: a single move keeps its speed.
        s.stoppedMovingTime(1000.0f);
        s.sensitivities(c.scratchSensitivity, c.nudgeSensitivity);
        s.mode(c.mode);
        // A whole turn runs fast: it starts early in the track so that it has room.
        const int from = c.steps == 64 ? 10000 : ScratchWheelHarness::start;
        if (c.playing)
            s.playFrom(from);
        else
            s.standAt(from);
        if (c.touched)
            s.touch(true);
        s.wheel(c.steps * kStep);
        auto more = [&] {
            if (c.streamed)
                s.wheel(c.steps * kStep);
        };
        // The deck reaches the wheel's speed within 80 ms, then keeps it.
        s.speed(ours, 8, more);
        EXPECT_NEAR(s.speed(ours, 8, more), c.speed, 0.002 * std::max(1.0, std::fabs(c.speed)));
        EXPECT_EQ(s.held(ours), c.touched && c.mode == kVinyl);
    }
}

TEST(ScratchWheelMoves, AnUntouchedWheelMovesAStandingDeckBySecondsOfTrack)
{
    struct Case
    {
        float steps;
        int nudgeSensitivity;
        double frames; // the move in seconds, at 44100 Hz
    };
    const Case cases[] = {
        {4, 5, 4 * 5 * kNudgePerStep * 44100},
        {-4, 5, -4 * 5 * kNudgePerStep * 44100},
        {4, 9, 4 * 9 * kNudgePerStep * 44100},
        {16, 1, 16 * 1 * kNudgePerStep * 44100},
    };
    const int ours = ScratchWheelHarness::ours;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps at " << c.nudgeSensitivity);
        ScratchWheelHarness s;
        s.sensitivities(5, c.nudgeSensitivity);
        s.wheel(c.steps * kStep);
        s.renderSeconds(0.5);
        // The deck chases the jog and coasts a little past it.
        EXPECT_NEAR(s.position(ours) - ScratchWheelHarness::start, c.frames, 0.03 * std::fabs(c.frames));
        EXPECT_EQ(s.speed(ours, 10), 0.0);
    }
}

TEST_F(ScratchWheelTest, AWheelThatStopsUnderTheHandLeavesTheDeckHeldAndStanding)
{
    s.touch(true);
    s.wheel(4 * kStep);
    // 35 ms on: the move is still on.
    s.render(3 * kBlock);
    const int early = s.position(ours);
    s.render(kBlock);
    EXPECT_GT(s.position(ours), early);
    // The first tick after the 50 ms without a move stops the deck within 25 ms.
    s.renderSeconds(0.1);
    const int rest = s.position(ours);
    s.renderSeconds(0.3);
    EXPECT_EQ(s.position(ours), rest);
    EXPECT_TRUE(s.held(ours));
    EXPECT_LT(rest - ScratchWheelHarness::start, int(4 * 5 * kScratchPerStep * 44100 * 0.1));

    // Let go of a wheel that stands on a deck that does not play: the hold ends at once.
    s.touch(false);
    EXPECT_FALSE(s.held(ours));
    EXPECT_EQ(s.speed(ours, 10), 0.0);
}

TEST_F(ScratchWheelTest, TheWheelStoppedTimeComesFromThePreferences)
{
    s.stoppedMovingTime(300.0f);
    s.touch(true);
    s.wheel(4 * kStep);
    s.renderSeconds(0.25);
    EXPECT_NEAR(s.speed(ours, 3), 4 * 5 * kScratchPerStep, 0.002);
    s.renderSeconds(0.1);
    EXPECT_EQ(s.speed(ours, 10), 0.0);
}

TEST_F(ScratchWheelTest, ReleasedSlowerThanPlaySpeedTheDeckRampsBackAndIgnoresTheCoastingWheel)
{
    s.playFrom(ScratchWheelHarness::start);
    s.touch(true);
    auto slow = [&] { s.wheel(2 * kStep); };
    s.speed(ours, 20, slow);
    EXPECT_TRUE(s.held(ours));
    EXPECT_NEAR(s.speed(ours, 4, slow), 2 * 5 * kScratchPerStep, 0.05);

    s.touch(false);
    // The wheel coasts on backwards: its moves no longer reach the deck, which the engine
    // ramps up to play speed and the time-outs give back within two ticks.
    s.wheel(-8 * kStep);
    s.render(kBlock);
    s.wheel(-8 * kStep);
    s.renderSeconds(0.1);
    EXPECT_FALSE(s.held(ours));
    EXPECT_DOUBLE_EQ(s.speed(ours, 20), 1.0);
}

TEST_F(ScratchWheelTest, ReleasedFasterThanPlaySpeedTheDeckFollowsTheWheelDownToPlaySpeed)
{
    s.playFrom(ScratchWheelHarness::start);
    s.touch(true);
    auto fast = [&] { s.wheel(8 * kStep); };
    s.speed(ours, 12, fast);
    s.touch(false);
    // Coasting above play speed: still held, still at the wheel's speed.
    s.speed(ours, 4, fast);
    EXPECT_TRUE(s.held(ours));
    EXPECT_NEAR(s.speed(ours, 4, fast), 8 * 5 * kScratchPerStep, 0.03);

    // The wheel slows through play speed: the deck is handed back and plays; the moves of
    // the wheel coasting on no longer reach it, even when it is spun up again.
    s.wheel(4 * kStep);
    EXPECT_FALSE(s.held(ours));
    EXPECT_DOUBLE_EQ(s.speed(ours, 3, [&] { s.wheel(8 * kStep); }), 1.0);
    EXPECT_FALSE(s.held(ours));
    s.renderSeconds(0.1);
    EXPECT_DOUBLE_EQ(s.speed(ours, 10), 1.0);
}

TEST_F(ScratchWheelTest, ReleasedWhileTurningBackTheDeckFollowsUntilTheWheelTurnsThenRampsBack)
{
    s.playFrom(ScratchWheelHarness::start);
    s.touch(true);
    auto back = [&] { s.wheel(-4 * kStep); };
    s.speed(ours, 12, back);
    s.touch(false);
    EXPECT_TRUE(s.held(ours));
    s.speed(ours, 8, back);
    EXPECT_NEAR(s.speed(ours, 4, back), -4 * 5 * kScratchPerStep, 0.05);

    // The wheel turns round: the ramp takes the deck back to play speed.
    s.wheel(kStep);
    s.renderSeconds(0.15);
    EXPECT_FALSE(s.held(ours));
    EXPECT_DOUBLE_EQ(s.speed(ours, 20), 1.0);
}

TEST_F(ScratchWheelTest, LetGoOfAStandingDeckItStaysHeldUntilTheWheelStops)
{
    s.touch(true);
    s.wheel(4 * kStep);
    s.render(2 * kBlock);
    s.touch(false);
    EXPECT_TRUE(s.held(ours));
    s.renderSeconds(0.1);
    EXPECT_FALSE(s.held(ours));
    EXPECT_EQ(s.speed(ours, 10), 0.0);
}

TEST_F(ScratchWheelTest, GrabbingTheCoastingWheelAgainHoldsTheDeckAgain)
{
    s.playFrom(ScratchWheelHarness::start);
    s.touch(true);
    s.wheel(2 * kStep);
    s.renderSeconds(0.15);
    s.touch(false);
    s.render(kBlock);
    s.touch(true);
    EXPECT_TRUE(s.held(ours));
    auto back = [&] { s.wheel(-4 * kStep); };
    s.speed(ours, 20, back);
    EXPECT_NEAR(s.speed(ours, 4, back), -4 * 5 * kScratchPerStep, 0.05);
}

// ---------------------------------------------------------------------------------------
// The mouse

TEST_F(ScratchWheelTest, TheMouseHoldsScratchesAndLetsGoInVinyl)
{
    s.playFrom(ScratchWheelHarness::start);
    s.mouseDown(true);
    EXPECT_TRUE(s.held(ours));
    // A drag scratches at 60 times its amount: at full speed 40 ms after the drag, until
    // the mouse timer runs out 70 to 105 ms after it.
    s.drag(0.05f);
    s.speed(ours, 4);
    EXPECT_NEAR(s.speed(ours, 2), double(0.05f * 60.0f), 0.002);
    // 0.1 s without a drag: the held deck stands under the resting pointer.
    s.renderSeconds(0.1);
    EXPECT_EQ(s.speed(ours, 10), 0.0);
    EXPECT_TRUE(s.held(ours));
    // Button up: the deck plays again.
    s.mouseDown(false);
    EXPECT_FALSE(s.held(ours));
    s.render(kBlock);
    EXPECT_DOUBLE_EQ(s.speed(ours, 10), 1.0);
}

TEST_F(ScratchWheelTest, AMouseDragInCdjOrHybridNudgesAndInVinylWithoutTheButtonDoesNothing)
{
    struct Case
    {
        int mode;
        double speed;
    };
    const double nudged = 1.0 + kEngineNudgeGain * double(0.05f * 0.2f);
    for (const Case& c : {Case {kCdj, nudged}, Case {kHybrid, nudged}, Case {kVinyl, 1.0}}) {
        SCOPED_TRACE(c.mode);
        s.mode(c.mode);
        s.playFrom(ScratchWheelHarness::start);
        auto drag = [&] { s.drag(0.05f); };
        s.speed(ours, 4, drag);
        EXPECT_NEAR(s.speed(ours, 8, drag), c.speed, 0.002);
        s.renderSeconds(0.3);
    }
}

TEST_F(ScratchWheelTest, TheMouseTakesTheDeckFromTheWheelAndTheWheelTakesItBack)
{
    s.touch(true);
    auto forward = [&] { s.wheel(4 * kStep); };
    s.speed(ours, 8, forward);
    s.mouseDown(true);
    EXPECT_TRUE(s.held(ours));
    s.drag(-0.05f);
    s.speed(ours, 4);
    EXPECT_NEAR(s.speed(ours, 2), double(-0.05f * 60.0f), 0.002);
    s.mouseDown(false);
    EXPECT_FALSE(s.held(ours));

    // The wheel is still touched: its next move holds the deck and scratches again.
    s.wheel(4 * kStep);
    EXPECT_TRUE(s.held(ours));
    s.speed(ours, 20, forward);
    EXPECT_NEAR(s.speed(ours, 4, forward), 4 * 5 * kScratchPerStep, 0.05);
}

// ---------------------------------------------------------------------------------------
// Phase moves

TEST_F(ScratchWheelTest, PhaseMovesShiftTheGridByTheirShareOfTheViewOrBySamples)
{
    struct Case
    {
        const char* name;
        const char* property;
        float amount;
        float zoomSeconds;
        int samples;
    };
    const Case cases[] = {
        // 0.1 x 10/127 of the 10 s on show at 44100 Hz.
        {"wheel", "ExternalScratchWheelPhaseMove", 1.0f, 10.0f, 3472},
        {"wheel back", "ExternalScratchWheelPhaseMove", -1.0f, 10.0f, -3472},
        {"wheel with 20 s on show", "ExternalScratchWheelPhaseMove", 1.0f, 20.0f, 6944},
        {"mouse", "MousePhaseMove", 1.0f, 10.0f, 1500},
        {"mouse, whatever the zoom", "MousePhaseMove", -0.5f, 20.0f, -750},
    };
    auto* zoom =
        dynamic_cast<NormalizedFloatTranslator*>(s.h.map->getProperty("/Engine/Master/WaveformZoom")->translator());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zoom->setUnnormalized(c.zoomSeconds);
        s.move(ours, c.property, c.amount);
        s.h.commands(twin).offsetPhase(c.samples);
        EXPECT_EQ(s.firstBar(ours), s.firstBar(twin));
    }
    // The comparison means something: a sample more moves the grid elsewhere.
    s.move(ours, "MousePhaseMove", 1.0f);
    s.h.commands(twin).offsetPhase(1501);
    EXPECT_NE(s.firstBar(ours), s.firstBar(twin));
}

TEST_F(ScratchWheelTest, APhaseMoveEndsTheHandsHold)
{
    s.touch(true);
    s.wheel(4 * kStep);
    s.move(ours, "ExternalScratchWheelPhaseMove", 0.0f);
    EXPECT_FALSE(s.held(ours));

    s.mouseDown(true);
    EXPECT_TRUE(s.held(ours));
    s.move(ours, "MousePhaseMove", 0.0f);
    EXPECT_FALSE(s.held(ours));
}

// ---------------------------------------------------------------------------------------
// Modes

TEST_F(ScratchWheelTest, ControlModeAndTouchEnableFollowEachOther)
{
    struct Step
    {
        const char* what;
        int select;        // ControlMode index to select, or -1
        int touchEnable;   // TouchEnable to set (0 or 1), or -1
        int mode;          // ControlMode afterwards
        bool touchEnabled; // TouchEnable afterwards
    };
    const Step steps[] = {
        {"start", -1, -1, kVinyl, true},
        {"select CDJ", kCdj, -1, kCdj, false},
        {"select Hybrid", kHybrid, -1, kHybrid, false},
        {"select Vinyl", kVinyl, -1, kVinyl, true},
        {"touch off in Vinyl the first time: CDJ", -1, 0, kCdj, false},
        {"select Hybrid", kHybrid, -1, kHybrid, false},
        {"touch on remembers Hybrid", -1, 1, kVinyl, true},
        {"touch off returns to Hybrid", -1, 0, kHybrid, false},
        {"select Vinyl does not remember", kVinyl, -1, kVinyl, true},
        {"select CDJ", kCdj, -1, kCdj, false},
        {"select Vinyl", kVinyl, -1, kVinyl, true},
        {"touch off: still Hybrid", -1, 0, kHybrid, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.select >= 0)
            s.mode(step.select);
        if (step.touchEnable >= 0)
            s.h.set(ours, "TouchEnable", step.touchEnable != 0);
        EXPECT_EQ(s.modeIndex(), step.mode);
        EXPECT_EQ(s.h.isOn(ours, "TouchEnable"), step.touchEnabled);
        // The engine takes each mode selected; an untouched wheel in "Vinyl" nudges in
        // "Hybrid", which is where the start leaves it.
        if (step.select >= 0 || step.touchEnable >= 0) {
            EXPECT_EQ(s.engineMode(ours), step.mode);
        }
    }
}

TEST_F(ScratchWheelTest, SelectingTheModeAlreadySelectedSendsNothing)
{
    s.mode(kCdj);
    s.h.commands(ours).setControlMode(kHybrid);
    s.mode(kCdj);
    EXPECT_EQ(s.engineMode(ours), kHybrid);
    s.mode(kVinyl);
    EXPECT_EQ(s.engineMode(ours), kVinyl);
}

TEST_F(ScratchWheelTest, LeavingVinylEndsTheWheelsHold)
{
    for (int other : {kCdj, kHybrid}) {
        SCOPED_TRACE(other);
        s.mode(kVinyl);
        s.touch(true);
        s.wheel(4 * kStep);
        EXPECT_TRUE(s.held(ours));
        s.mode(other);
        EXPECT_FALSE(s.held(ours));
        s.touch(false);
    }
}

TEST_F(ScratchWheelTest, ControlModeIsSavedAndTheRestAlwaysStartsFresh)
{
    struct Case
    {
        const char* name;
        bool listed;
    };
    const Case cases[] = {
        {"ControlMode", true},
        {"ExternalPlatterSpeed", true},
        {"ExternalPlatterPhaseMove", true},
        {"Reverse", true},
        {"ExternalPlatterControlled", true},
        {"ExternalScratchWheelMove", false},
        {"ExternalScratchWheelTouch", false},
        {"MouseScratchTouch", false},
        {"TouchEnable", false},
        {"ExternalPlatterRunning", false},
    };
    auto* children = s.h.translator<ChildListTranslator>(ours, "children");
    ASSERT_NE(children, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(children->hasChild(c.name), c.listed);
    }
}

// ---------------------------------------------------------------------------------------
// External control

TEST_F(ScratchWheelTest, UnderExternalControlOnlyThePhaseMovesReachTheDeck)
{
    s.h.set(ours, "ExternalControl", true);
    // The twin stands under the same timecode control that turns no record.
    s.h.commands(twin).setDeckTimecodeControlled(s.h.device->isTimecodeControlled(EDeck(ours)), false);
    s.h.commands(twin).setAbsoluteTCMode(!s.h.device->getSignalPath(EDeck(ours))->isRelativeVinyl());
    s.h.idle();
    const bool heldBefore = s.held(ours);

    s.touch(true);
    s.speed(ours, 8, [&] { s.wheel(8 * kStep); });
    s.touch(false);
    s.mouseDown(true);
    s.speed(ours, 8, [&] { s.drag(0.05f); });
    s.mouseDown(false);
    s.renderSeconds(0.2);
    EXPECT_EQ(s.position(ours), s.position(twin));
    EXPECT_EQ(s.held(ours), heldBefore);

    s.move(ours, "ExternalScratchWheelPhaseMove", 1.0f);
    s.move(ours, "MousePhaseMove", 1.0f);
    s.h.commands(twin).offsetPhase(3472);
    s.h.commands(twin).offsetPhase(1500);
    EXPECT_EQ(s.firstBar(ours), s.firstBar(twin));
    s.h.set(ours, "ExternalControl", false);
}

// ---------------------------------------------------------------------------------------
// Engine teardown

TEST(ScratchWheelTeardown, TearingTheEngineDownWhileTheWheelHoldsTheDeckCrashesNothing)
{
    struct Case
    {
        const char* name;
        bool dropFacade; // the command facade goes too, not only the render device
    };
    for (const Case& c : {Case {"render device gone", false}, Case {"facade and device gone", true}}) {
        SCOPED_TRACE(c.name);
        ScratchWheelHarness s;
        DeckControlHarness& h = s.h;
        s.touch(true);
        s.wheel(4 * kStep);
        s.mouseDown(true, ScratchWheelHarness::twin);
        s.render(2 * kBlock);

        // The engine root goes down with the wheel and the mouse holding their decks.
        h.listener->setMuted(true);
        for (int d = 0; d < 4; ++d)
            h.device->getSignalPath(EDeck(d))->zem_pause();
        h.device = nullptr;
        if (c.dropFacade) {
            h.listener->setEngineWrapper(nullptr);
            h.wrapper = nullptr;
        }
        zem::RetireList::releaseRetired();

        // The time-outs run out on ticks, and hands go on turning and letting go.
        for (int tick = 0; tick < 10; ++tick) {
            h.timer->updateTime(0.04);
            h.timer->process();
        }
        s.wheel(-4 * kStep);
        s.drag(0.1f, ScratchWheelHarness::twin);
        s.touch(false);
        s.mouseDown(false, ScratchWheelHarness::twin);
        s.platter(0.75f);
        h.set(ScratchWheelHarness::ours, "ExternalPlatterControlled", true);
        for (int tick = 0; tick < 10; ++tick) {
            h.timer->updateTime(0.04);
            h.timer->process();
        }
    }
}

// ---------------------------------------------------------------------------------------
// Threads

TEST(ScratchWheelThreads, AControllerTurnsTheWheelWhileTheEngineTicksAndLoads)
{
    ScratchWheelHarness s;
    const int ours = ScratchWheelHarness::ours;
    s.playFrom(ScratchWheelHarness::start);
    s.h.observer.clear();
    // The loading thread reports a new load while the controller's worker thread turns the
    // wheel and the platter and the idle tick runs the time-outs.
    s.h.writeTrackName(ours, QString::fromStdString(s.folder.file("track.wav").getFullPathName().toStdString()));
    std::atomic<bool> done {false};
    std::thread controller([&] {
        for (int i = 0; i < 400; ++i) {
            s.touch(i % 40 < 25);
            s.wheel(float(i % 7 - 3) * kStep);
            s.move(ours, "ExternalScratchWheelPhaseMove", 0.0f);
            s.platter(0.6f + 0.02f * float(i % 10));
            if (i % 100 == 50)
                s.h.set(ours, "ExternalPlatterControlled", (i / 100) % 2 == 0);
            std::this_thread::yield();
        }
        s.h.set(ours, "ExternalPlatterControlled", false);
        s.touch(false);
        done = true;
    });
    while (!done)
        s.render(kBlock);
    controller.join();
    enginetest::waitUntil([&] {
        s.render(kBlock);
        return s.h.notified("fileLoaded", ours);
    });

    // Every hand let go: the time-outs end every hold.
    s.renderSeconds(0.6);
    EXPECT_FALSE(s.held(ours));
    EXPECT_FALSE(s.h.isOn(ours, "ExternalPlatterControlled"));
}

} // namespace ScratchWheelTest_cpp

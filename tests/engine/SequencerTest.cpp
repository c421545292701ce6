// The sequencer: the free-running bar clock, the quarter-line rule, tempo changes, the
// start on the next line, following the master deck, the incoming MIDI clock and its
// status messages, refused commands, and the audio block path without allocation or lock.
#include "tests/common/AllocationCounter.h"
#include "tests/common/LockCounter.h"
#include "tests/common/LockCounterHooks.h" // this program counts its lock calls
#include "tests/common/LogCapture.h"
#include "tests/engine/support/AudioThread.h"
#include "tests/engine/support/MidiClockTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginetest::fakeClockMs;
using enginetest::SequencerRig;

// NaN fails every ordered comparison and is unequal even to itself, so a plain check for a value
// at or below 0 would let it through. The refusal tests pass it in for that reason.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/** Moves the hand clock on by ms. */
void wait(double ms)
{
    // The load and the store are two separate steps, not one atomic addition. Two threads
    // advancing the clock at once could lose time, so only one may do it.
    fakeClockMs = fakeClockMs.load() + ms;
}

// The whole text must match, argument included: "waitingForDownbeat(false)" is not found by a
// "waitingForDownbeat(true)".
bool told(const SequencerRig& rig, const std::string& notification)
{
    const std::vector<std::string> calls = rig.notifications();
    return std::find(calls.begin(), calls.end(), notification) != calls.end();
}

// A bar is four beats, so it lasts 240000 / tempo ms. From 0.9, 500 ms at 120 BPM add 0.25 and
// give 1.15, which wraps to 0.15. The clock moves only by wait(), so the expected values can be
// checked almost to the last digit.
TEST(Sequencer, TheBarPhaseRunsFromTheWallClockAtTheTempo)
{
    struct Case
    {
        double tempo, from, elapsedMs, expected;
    };
    const Case cases[] = {
        {120.0, 0.0, 500.0, 0.25}, // a bar lasts 2000 ms
        {120.0, 0.9, 500.0, 0.15}, // across the bar line
        {60.0, 0.5, 1000.0, 0.75}, //
        {174.0, 0.2, 345.0, 0.2 + 345.0 * 0.25 / 1000.0 * 174.0 / 60.0},
        {120.0, 0.3, 0.0, 0.3}, // no time passed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " BPM from " << c.from << " for " << c.elapsedMs << " ms");
        SequencerRig rig;
        rig.sequencer->setTempo(c.tempo, false);
        rig.sequencer->setBarPhase(c.from, -1.0);
        wait(c.elapsedMs);
        rig.sequencer->run();
        EXPECT_NEAR(rig.sequencer->getBarPhase(), c.expected, 1e-12);
    }
}

TEST(Sequencer, QuarterLinesAreFoundEitherWayAndAcrossTheBarLine)
{
    struct Case
    {
        double newPhase, oldPhase;
        int line;
    };
    const Case
        cases
            [] =
                {
                    {0.02, 0.98, 0},  {0.98, 0.02, 0}, {0.3, 0.2, 1},   {0.2, 0.3, 1},
                    {0.55, 0.45, 2},  {0.45, 0.55, 2}, {0.8, 0.7, 3},   {0.7, 0.8, 3},
                    {0.4, 0.3, -1},   {0.1, 0.05, -1}, {1.02, 0.98, 0}, // a new phase not yet wrapped
                    {0.01, -0.01, 0}, // an old phase moved below 0 by a negative offset
                    {-0.2, -0.3, 3},  // both below 0: 0.8 from 0.7
                };
    for (const Case& c : cases)
        EXPECT_EQ(Sequencer::getPulseBeatMaster(c.newPhase, c.oldPhase), c.line)
            << "from " << c.oldPhase << " to " << c.newPhase;
}

// The phase is changed in place. The case of -1e-18 is the delicate one: adding 1 to it rounds to
// exactly 1.0 in a double, which is outside the bar, so it has to end as 0.0.
TEST(Sequencer, PhasesAreWrappedIntoOneBar)
{
    const std::pair<double, double> cases[] = {{0.25, 0.25}, {1.25, 0.25}, {-0.25, 0.75},
                                               {3.0, 0.0},   {-2.5, 0.5},  {-1e-18, 0.0}};
    for (const auto& c : cases) {
        double phase = c.first;
        Sequencer::normalizePhase(phase);
        // Exact comparison works because the results are values a double holds exactly, such as
        // 0.25 and 0.75.
        EXPECT_EQ(phase, c.second) << c.first;
        EXPECT_LT(phase, 1.0);
    }
}

/** Writes down every tempo it is told. */
struct TempoLog : TempoListener
{
    // Repeated values are kept, so the length of the list also counts the calls.
    void tempoChanged(double tempo) override { tempos.push_back(tempo); }
    std::vector<double> tempos;
};

// A fresh rig runs at 120 BPM, so the 120.0 case is no change: it is neither told nor warned
// about. The refused values leave 120 in place and write one warning.
TEST(Sequencer, OnlyANewTempoAbove0IsTakenAndTold)
{
    struct Case
    {
        double tempo;
        double expected;
        bool tellsListener;
        bool warns;
    };
    const Case cases[] = {
        {130.0, 130.0, true, false}, {120.0, 120.0, false, false}, {-5.0, 120.0, false, true},
        {0.0, 120.0, false, true},   {nan, 120.0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo);
        SequencerRig rig;
        TempoLog log;
        rig.sequencer->addTempoListener(&log);
        LogCapture warnings;
        rig.sequencer->setTempo(c.tempo, false);
        EXPECT_EQ(rig.sequencer->getTempo(), c.expected);
        EXPECT_EQ(log.tempos, c.tellsListener ? std::vector<double> {c.tempo} : std::vector<double> {});
        EXPECT_EQ(warnings.count("Sequencer::setTempo"), c.warns ? 1 : 0);
        // The log is declared after the rig and so is destroyed before it. Taking it off here
        // keeps the sequencer from holding the address of a dead listener.
        rig.sequencer->removeTempoListener(&log);
    }
}

// A listener added twice is told twice for each change, and a single removal takes out both
// entries. Were one entry left, the change to 126 would bring the list to three.
TEST(Sequencer, ARemovedTempoListenerIsToldNothing)
{
    SequencerRig rig;
    TempoLog log;
    rig.sequencer->addTempoListener(&log);
    rig.sequencer->addTempoListener(&log);
    rig.sequencer->setTempo(125.0, false);
    EXPECT_EQ(log.tempos, (std::vector<double> {125.0, 125.0}));
    rig.sequencer->removeTempoListener(&log);
    rig.sequencer->setTempo(126.0, false);
    EXPECT_EQ(log.tempos.size(), 2u);
}

// At 120 BPM 1 ms is 0.0005 bar. The request fires when phase plus offset reaches the next whole
// bar: with offset -0.25 the sum starts at 0.35 and needs 0.65 bar, which is 1300 ms. With -0.5 it
// starts at 0.1 and needs 0.9 bar, which is 1800 ms.
TEST(Sequencer, AStartRequestFiresWhenThePhasePlusOffsetPassesTheLine)
{
    struct Case
    {
        const char* name;
        int mode;
        double offset;
        double firesAfterMs; // from bar phase 0.6 at 120 BPM; -1 never
    };
    const Case cases[] = {
        {"at the bar line, not before", 1, 0.0, 800.0},
        {"an offset of a quarter bar moves the line to 0.75", 1, 0.25, 300.0},
        {"a negative offset moves it to 0.25 of the next bar", 1, -0.25, 1300.0},
        {"an offset past the phase fires in the next bar", 1, -0.5, 1800.0},
        {"a cancelled request never fires", 0, 0.0, -1.0},
        {"the beat-line request does not fire from the free run", 2, 0.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequencerRig rig;
        rig.sequencer->setMidiBeatClockOutputPhaseOffset(c.offset);
        rig.sequencer->setBarPhase(0.6, -1.0);
        rig.sequencer->sendMidiBeatClock(c.mode, -1.0, -1.0);
        double firedAfter = -1.0;
        // 300 blocks of 10 ms are 3000 ms, or 1.5 bars. That is longer than the slowest case of
        // 1800 ms, and it carries the cases that must not fire past two bar lines.
        for (int block = 1; block <= 300 && firedAfter < 0.0; ++block) {
            wait(10.0);
            rig.sequencer->run();
            // A cancelled request reads 0 from the beginning, so mode 0 is left out here;
            // otherwise it would count as fired in the first block.
            if (c.mode != 0 && rig.sequencer->getStartRequest() == 0)
                firedAfter = block * 10.0;
        }
        if (c.firesAfterMs < 0.0) {
            EXPECT_LT(firedAfter, 0.0);
            EXPECT_FALSE(rig.sequencer->isClockOutputRunning());
            continue;
        }
        // The block that crosses the line fires it: within one block of the line.
        EXPECT_GE(firedAfter, c.firesAfterMs);
        EXPECT_LE(firedAfter, c.firesAfterMs + 10.0);
        EXPECT_TRUE(rig.sequencer->isClockOutputRunning()) << "running, even without an output";
        EXPECT_TRUE(told(rig, "waitingForDownbeat(false)"));
    }
}

// The stop has to clear the pending request itself. If it only halted the output, the next bar
// line would start the clock again.
TEST(Sequencer, AStopCancelsAStartThatWaitsForItsDownbeat)
{
    SequencerRig rig;
    rig.sequencer->setBarPhase(0.6, -1.0);
    rig.sequencer->sendMidiBeatClock(1, -1.0, -1.0);
    wait(10.0);
    rig.sequencer->run();
    // After 10 ms the phase is 0.605, still short of the line, so the request must be waiting when
    // the stop arrives.
    ASSERT_EQ(rig.sequencer->getStartRequest(), 1);
    rig.sequencer->sendMidiStop();
    EXPECT_EQ(rig.sequencer->getStartRequest(), 0);
    EXPECT_TRUE(told(rig, "waitingForDownbeat(false)"));
    for (int block = 1; block <= 300; ++block) { // past two bar lines
        wait(10.0);
        rig.sequencer->run();
    }
    EXPECT_FALSE(rig.sequencer->isClockOutputRunning());
}

// A master moved close to the bar line on either side, with the offset counted in, restarts the
// clock at once. Elsewhere the restart is put off: 0.92 with offset 0.05 gives 0.97 and is near
// enough, while 0.5 is not.
TEST(Sequencer, TheMasterMovedOntoTheBarLineRestartsTheClockInTheSameBlock)
{
    struct Case
    {
        double masterPhase, offset;
        bool restartsNow;
    };
    const Case cases[] = {{0.97, 0.0, true}, {0.03, 0.0, true}, {0.92, 0.05, true}, {0.5, 0.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "master at " << c.masterPhase << " with offset " << c.offset);
        SequencerRig rig;
        enginetest::deckPlays[0] = true;
        rig.attachOutput();
        rig.startClock();
        rig.sequencer->setMidiBeatClockOutputPhaseOffset(c.offset);
        // Drops what startClock() sent, so that the messages checked below come from the master
        // report alone.
        rig.output->clear();

        // The -2.0 stands in the place of the tempo and reports a deck that was moved. It differs
        // from -1.0, after which the sequencer has no master.
        rig.sequencer->setMasterInfo(Deck1, -2.0, c.masterPhase, 0.01, -1.0, -1.0, false);
        EXPECT_EQ(rig.sequencer->getMasterDeck(), Deck1);
        if (c.restartsNow) {
            // No tick of the sender comes before this check: on an ordinary thread the start goes
            // out during setMasterInfo itself. On the audio thread it is left for the sender's
            // next tick.
            EXPECT_EQ(rig.output->kinds(), "S");
            EXPECT_EQ(rig.sequencer->getStartRequest(), 0);
            const double startPhase = c.masterPhase + c.offset;
            EXPECT_NEAR(rig.sequencer->getBarPhase(), startPhase, 1e-12);
            // Turns the bar phase into the fraction of the current beat, of which 24 clocks make a
            // whole. For 0.97 the rest is 0.22 bar, or 0.88 beat, so 21.12 clocks, of which 21
            // count as sent.
            const double intoBeat = std::fmod(startPhase, 0.25) * 4.0;
            EXPECT_EQ(rig.sender().getSentClocks(), int(intoBeat * 24.0)) << "the sender restarts at that phase";
        } else {
            EXPECT_EQ(rig.output->count('S'), 0);
            EXPECT_EQ(rig.sequencer->getStartRequest(), 1) << "a start waits for the next downbeat";
        }
    }
}

// The clock goes through three states here: waiting for the master's downbeat, locked to its phase
// and tempo, and waiting again after a jump. A report without a usable tempo ends the following.
TEST(Sequencer, TheClockFollowsAPlayingMasterDeckFromItsNextDownbeat)
{
    SequencerRig rig;
    enginetest::deckPlays[0] = true;
    rig.attachOutput();
    rig.startClock();
    rig.output->clear();

    double masterPhase = 0.5;
    const double tempo = 126.0;
    const double step = 0.01 * tempo / 240.0; // bars in a 10 ms block
    // The order matters: run() moves the sequencer by its own clock first, then the master's
    // report corrects it, and only then does the sender work from the result.
    auto block = [&](double reportedTempo) {
        wait(10.0);
        rig.sequencer->run();
        rig.sequencer->setMasterInfo(Deck1, reportedTempo, masterPhase, 0.01, -1.0, -1.0, false);
        rig.sender().tick();
    };

    block(tempo);
    EXPECT_EQ(rig.sequencer->getMasterDeck(), Deck1) << "the deck becomes master";
    EXPECT_EQ(rig.sequencer->getStartRequest(), 1) << "and the clock waits for its downbeat";

    // The master runs to its bar line: 0.5 bar.
    int blocks = 0;
    // The count is tested first and ends the loop before blocks++ is evaluated, so blocks holds
    // the number of blocks run. Half a bar at 0.00525 bar per block takes 96 of them, and the
    // limit of 200 only stops a clock that never starts.
    while (rig.output->count('S') == 0 && blocks++ < 200) {
        masterPhase = std::fmod(masterPhase + step, 1.0);
        block(tempo);
    }
    ASSERT_EQ(rig.output->count('S'), 1);
    EXPECT_NEAR(blocks * step, 0.5, step) << "on the master's bar line";
    EXPECT_NEAR(rig.sequencer->getBarPhase(), masterPhase, 1e-12);

    // Locked: the sequencer takes the master's phase and tempo block by block.
    for (int i = 0; i < 50; ++i) {
        masterPhase = std::fmod(masterPhase + step, 1.0);
        block(tempo);
        ASSERT_NEAR(rig.sequencer->getBarPhase(), masterPhase, 1e-9) << "block " << i;
    }
    // The master's tempo is taken over exactly, without the smoothing that the incoming MIDI clock
    // gets.
    EXPECT_EQ(rig.sequencer->getTempo(), tempo);
    EXPECT_EQ(rig.sequencer->getStartRequest(), 0);

    // The master jumps by 0.4 bar: the clock restarts on the next downbeat.
    masterPhase = std::fmod(masterPhase + 0.4, 1.0);
    block(tempo);
    EXPECT_EQ(rig.sequencer->getStartRequest(), 1);

    // No usable master any more.
    block(-1.0);
    EXPECT_EQ(rig.sequencer->getMasterDeck(), DeckNone);
}

// While a playing deck on an open device is master, run() leaves the phase to the deck's reports,
// so it stays at 0.0. If the deck is stopped or there is no device, no report can be relied on and
// the 500 ms add 0.25 bar.
TEST(Sequencer, AMasterDeckThatDoesNotPlayLeavesThePhaseToTheWallClock)
{
    struct Case
    {
        bool plays;
        bool device;
        double expected;
    };
    // 500 ms at 120 BPM from phase 0.
    const Case cases[] = {{true, true, 0.0}, {false, true, 0.25}, {true, false, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.plays ? "playing" : "stopped") << (c.device ? "" : ", no device"));
        SequencerRig rig(c.device);
        // The array counts from 0, so index 1 belongs to Deck2, the master set below.
        enginetest::deckPlays[1] = c.plays;
        rig.attachOutput();
        rig.startClock();
        rig.sequencer->setMasterDeck(Deck2, false);
        rig.sequencer->setBarPhase(0.0, -1.0);
        wait(500.0);
        rig.sequencer->run();
        EXPECT_NEAR(rig.sequencer->getBarPhase(), c.expected, 1e-12);
    }
}

/** Sends the 24 clocks of one quarter note spread over seconds, from time on. */
void quarter(Sequencer& sequencer, double& time, double seconds)
{
    // The time is advanced before each clock and handed back by reference. The 24th clock
    // therefore falls exactly one quarter after the starting time, and a following call goes on
    // without a gap.
    for (int i = 0; i < 24; ++i)
        sequencer.midiBeatClock(time += seconds / 24.0, 0.0);
}

// The downbeat opens the count, and each 24th clock after it sets the phase to the next quarter
// line plus the input offset. With offset 0.1 the first quarter lands on 0.35, and the fourth
// wraps to 0.1.
TEST(Sequencer, AnIncomingClockSetsTheTempoAndPutsEachQuarterOnItsLine)
{
    for (const double inputOffset : {0.0, 0.1}) {
        SCOPED_TRACE(testing::Message() << "input offset " << inputOffset);
        SequencerRig rig;
        rig.sequencer->setMidiBeatClockInputPhaseOffset(inputOffset);
        rig.sequencer->midiBeatClockStatus(MidiBeatClockHandler::Start);
        double time = 100.0;
        rig.sequencer->midiBeatClock(time, 0.0); // the downbeat
        EXPECT_NEAR(rig.sequencer->getBarPhase(), inputOffset, 1e-12);
        for (const double line : {0.25, 0.5, 0.75, 0.0, 0.25}) {
            // Between quarters the phase runs on by itself.
            rig.sequencer->setBarPhase(0.9, -1.0);
            // The phase was put at 0.9, which none of the expected values equals, so the check
            // below passes only if the 24th clock really placed it.
            quarter(*rig.sequencer, time, 0.5);
            EXPECT_NEAR(rig.sequencer->getBarPhase(), std::fmod(line + inputOffset, 1.0), 1e-12);
        }
        EXPECT_NEAR(rig.sequencer->getEstimatedInputTempo(), 120.0, 1e-9);
        EXPECT_NEAR(rig.sequencer->getTempo(), 120.0, 1e-9);
    }
}

// The first quarter is taken as measured; later ones are weighed against the estimate. 121 after
// 120 moves it by a quarter of the difference, to 120.25, while 130 is far enough off to replace
// it. A quarter of 4 s means 15 BPM, outside the accepted range, and leaves the estimate alone.
TEST(Sequencer, SmallTempoChangesOfTheIncomingClockAreSmoothedLargeOnesTaken)
{
    struct Case
    {
        const char* name;
        std::vector<double> quarterSeconds;
        double expected;
    };
    const Case cases[] = {
        {"120 steady", {0.5, 0.5}, 120.0},
        {"121 after 120 goes a quarter of the way", {0.5, 60.0 / 121.0}, 120.25},
        {"130 after 120 is taken at once", {0.5, 60.0 / 130.0}, 130.0},
        {"below 20 BPM is ignored", {0.5, 4.0}, 120.0},
        {"350 BPM and above is ignored", {0.5, 60.0 / 400.0}, 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequencerRig rig;
        double time = 50.0;
        rig.sequencer->midiBeatClock(time, 0.0); // without a start the first clock is a downbeat
        for (const double seconds : c.quarterSeconds)
            quarter(*rig.sequencer, time, seconds);
        EXPECT_NEAR(rig.sequencer->getEstimatedInputTempo(), c.expected, 1e-9);
        EXPECT_NEAR(rig.sequencer->getTempo(), c.expected, 1e-9);
    }
}

// If the time before the first clock counted as 0, a first clock at 0.5 s would look like a
// quarter at 120 BPM, and one at 2.0 s like 30 BPM. Both are in the accepted range and would pass
// as measurements.
TEST(Sequencer, TheFirstClockMeasuresNoTempoWhateverTheClockReads)
{
    // Clock times count from the machine's boot: on a machine just started they are small.
    for (const double first : {0.3, 0.5, 2.0, 50.0}) {
        for (const bool started : {false, true}) {
            SCOPED_TRACE(testing::Message() << "first clock at " << first << (started ? " after a start" : ""));
            SequencerRig rig;
            if (started)
                rig.sequencer->midiBeatClockStatus(MidiBeatClockHandler::Start);
            double time = first;
            rig.sequencer->midiBeatClock(time, 0.0);
            EXPECT_EQ(rig.sequencer->getEstimatedInputTempo(), 0.0);
            // The next quarter is the first one measured, and taken as it is.
            quarter(*rig.sequencer, time, 60.0 / 121.0);
            // Exactly 121 shows that nothing was measured before: after a false 120 the smoothing
            // would give 120.25.
            EXPECT_NEAR(rig.sequencer->getEstimatedInputTempo(), 121.0, 1e-9);
        }
    }
}

// After the downbeat and 30 clocks the count is 6 clocks past the first quarter line. Each case
// then shows by the phase reached whether the status kept that count or began it anew.
TEST(Sequencer, StartStopAndContinueOfTheIncomingClock)
{
    using Status = MidiBeatClockHandler::Status;
    struct Case
    {
        const char* name;
        bool freeWheel;
        std::vector<Status> between; // after 30 clocks of a started clock
        int clocksAfter;
        double phase; // where those clocks leave the bar phase; -1: not checked
        bool stopTold;
    };
    const Case cases[] = {
        {"a stop is reported", false, {MidiBeatClockHandler::Stop}, 0, -1.0, true},
        {"in free-wheel mode a stop is not reported", true, {MidiBeatClockHandler::Stop}, 0, -1.0, false},
        // 18 more clocks reach the second quarter line.
        {"a continue while running changes nothing", false, {MidiBeatClockHandler::Continue}, 18, 0.5, false},
        // The first quarter after a continue only measures; the next one is placed.
        {"a continue after a stop counts on from the stop",
         false,
         {MidiBeatClockHandler::Stop, MidiBeatClockHandler::Continue},
         18 + 24,
         0.75,
         true},
        // The next clock is a downbeat; 24 more reach the first quarter line.
        {"a start begins a new bar", false, {MidiBeatClockHandler::Start}, 25, 0.25, false},
        {"a replaced handler forgets the count", false, {MidiBeatClockHandler::HandlerReplaced}, 25, 0.25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequencerRig rig;
        rig.sequencer->setMBCFreeWheelMode(c.freeWheel);
        rig.sequencer->midiBeatClockStatus(MidiBeatClockHandler::Start);
        double time = 10.0;
        for (int i = 0; i < 31; ++i) // the downbeat and 30 more
            rig.sequencer->midiBeatClock(time += 0.5 / 24.0, 0.0);
        for (const Status s : c.between)
            rig.sequencer->midiBeatClockStatus(s);
        // Checked before more clocks are sent, so it covers only the statuses. The stop must be
        // told only when free-wheel mode is off.
        EXPECT_EQ(told(rig, "midiStopReceived()"), c.stopTold);
        if (c.phase < 0.0)
            continue;
        rig.sequencer->setBarPhase(0.9, -1.0);
        for (int i = 0; i < c.clocksAfter; ++i)
            rig.sequencer->midiBeatClock(time += 0.5 / 24.0, 0.0);
        EXPECT_NEAR(rig.sequencer->getBarPhase(), c.phase, 1e-12);
    }
}

TEST(Sequencer, AReplacedHandlerForgetsTheMeasuredTempo)
{
    SequencerRig rig;
    double time = 50.0;
    rig.sequencer->midiBeatClock(time, 0.0);
    quarter(*rig.sequencer, time, 0.5);
    quarter(*rig.sequencer, time, 0.5);
    // Makes sure there is a tempo to forget; an estimate of 0.0 is also what a sequencer without a
    // measurement gives.
    ASSERT_NEAR(rig.sequencer->getEstimatedInputTempo(), 120.0, 1e-9);
    rig.sequencer->midiBeatClockStatus(MidiBeatClockHandler::HandlerReplaced);
    EXPECT_EQ(rig.sequencer->getEstimatedInputTempo(), 0.0);
}

// Accepted values are set first, so that a refused command that still overwrote or cleared one of
// them would show.
TEST(Sequencer, UnusableCommandsAreRefusedWithOneLineAndChangeNothing)
{
    SequencerRig rig;
    rig.sequencer->setMasterDeck(Deck2, false);
    rig.sequencer->sendMidiBeatClock(1, -1.0, -1.0);
    rig.sequencer->setMidiBeatClockOutputPhaseOffset(0.1);
    LogCapture warnings;

    rig.sequencer->setMasterDeck(EDeck(-3), true);
    rig.sequencer->sendMidiBeatClock(7, -1.0, -1.0);
    rig.sequencer->setMidiBeatClockOutputPhaseOffset(nan);
    rig.sequencer->setMidiBeatClockInputPhaseOffset(std::numeric_limits<double>::infinity());

    EXPECT_EQ(rig.sequencer->getMasterDeck(), Deck2);
    EXPECT_EQ(rig.sequencer->getStartRequest(), 1);
    EXPECT_EQ(warnings.count("Sequencer::setMasterDeck"), 1);
    EXPECT_EQ(warnings.count("Sequencer::sendMidiBeatClock"), 1);
    EXPECT_EQ(warnings.count("Sequencer::setMidiBeatClockOutputPhaseOffset"), 1);
    EXPECT_EQ(warnings.count("Sequencer::setMidiBeatClockInputPhaseOffset"), 1);
    // The offset kept is still the one applied: the start fires at phase 0.9.
    rig.sequencer->setBarPhase(0.85, -1.0);
    // 150 ms at 120 BPM move the phase from 0.85 to 0.925. Only with the kept offset of 0.1 does
    // the sum, 1.025, pass the line; without it the request would still wait.
    wait(150.0);
    // With no master the phase comes from the wall clock, whatever Deck2 is doing.
    rig.sequencer->setMasterDeck(DeckNone, false);
    rig.sequencer->run();
    EXPECT_EQ(rig.sequencer->getStartRequest(), 0);
}

// Values that are no number or lie out of range, such as "high" and "42", fall back to 10 with one
// warning, while -1 is accepted as it is.
TEST(Sequencer, TheClockThreadPriorityComesFromItsConstant)
{
    struct Case
    {
        const char* text;
        int priority;
        bool warns;
    };
    const Case cases[] = {{"", 10, false}, {"5", 5, false}, {"-1", -1, false}, {"high", 10, true}, {"42", 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SequencerRig rig;
        enginetest::setText(rig.render.map.get(), "/Constants/MidiOutputThreadPriority", c.text);
        LogCapture warnings;
        // The rig's own sequencer was built before the text was set, so a second one is made to
        // read it. The log capture is already in place, since the warning comes during
        // construction.
        zem::refptr<Sequencer> sequencer(new Sequencer(rig.render.listener.get(), rig.wrapper.get()));
        EXPECT_EQ(sequencer->getThreadPriority(), c.priority);
        EXPECT_EQ(warnings.count("MidiOutputThreadPriority"), c.warns ? 1 : 0);
    }
}

/** The engine root's order, block after block, through every kind of report the render
    device makes: a deck becoming master and its downbeat, the lock to it (nudged now and
    then), a move onto its bar line, a jump, no master and a start from the free run. */
void everyKindOfReport(SequencerRig& rig)
{
    double masterPhase = 0.3;
    // The block numbers below are matched to the phase. It starts at 0.3 and gains 0.0052 per
    // block, so the master's bar line comes in block 134 and leaves the blocks up to 149 for the
    // lock. After the jump, the phase shifted by half a bar reaches its line in block 230, before
    // the master goes away at 250. Changing the step or a limit can lose one of the starts counted
    // by the allocation test.
    for (int block = 0; block < 500; ++block) {
        fakeClockMs = fakeClockMs.load() + 10.0;
        rig.sequencer->run();
        const double phase = rig.sequencer->getBarPhase();
        // Adding 0.0 sends the current tempo back, the case of no change. Only block 200 asks for
        // a different one.
        rig.sequencer->setTempo(rig.sequencer->getTempo() + (block == 200 ? 2.0 : 0.0), false);
        masterPhase = std::fmod(masterPhase + 0.0052, 1.0);
        if (block < 150)
            rig.sequencer->setMasterInfo(Deck1, 124.0, masterPhase, 0.01, 125.0, 3.0, block % 40 == 7);
        else if (block == 150)
            rig.sequencer->setMasterInfo(Deck1, -2.0, 0.98, 0.01, -1.0, -1.0, false);
        else if (block < 250)
            rig.sequencer->setMasterInfo(Deck1, 124.0, std::fmod(masterPhase + 0.5, 1.0), 0.01, -1.0, -1.0, false);
        else
            rig.sequencer->setMasterInfo(DeckNone, -1.0, phase, 0.01, -1.0, -1.0, false);
        // 239 blocks, or 2.39 s, follow this one. A bar at 120 BPM lasts 2 s, so the free run is
        // sure to pass a bar line and fire the request.
        if (block == 260)
            rig.sequencer->sendMidiBeatClock(1, -1.0, -1.0);
    }
}

// The output and the clock are set up beforehand, on the test's own thread, because only the
// blocks themselves must do without allocation.
TEST(Sequencer, TheAudioBlockPathAllocatesNothing)
{
    SequencerRig rig;
    enginetest::deckPlays[0] = true;
    rig.attachOutput();
    rig.startClock();
    rig.observer.clear();
    rig.output->clear();
    enginetest::AudioThread audio;
    audio.run([&] { EXPECT_TRUE(allocatesNothing([&] { everyKindOfReport(rig); })); });
    // Notifications raised on the audio thread are held back until delivered from another thread.
    // Without this call the list read next would lack them.
    rig.render.listener->deliverDeferredNotifications();
    const std::vector<std::string> calls = rig.notifications();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "waitingForDownbeat(false)"), 4)
        << "the blocks started the clock on the master's downbeat, on the move, after the jump and from the free run";
    rig.sender().tick();
    EXPECT_EQ(rig.output->kinds().front(), 'S') << "the start the audio thread left goes out first";
}

TEST(Sequencer, TheAudioBlockPathTakesNoLockWhileTheOtherThreadsUseTheSequencer)
{
    // The same blocks while the clock thread sends, a MIDI input feeds its clock, and a
    // command thread changes tempo, offsets and start requests: the audio thread waits for
    // none of them (run under ThreadSanitizer as well).
    SequencerRig rig;
    enginetest::deckPlays[0] = true;
    // Unlike the tests that tick the sender by hand, this one lets its thread run, so that it
    // really competes with the audio thread.
    rig.sequencer->setMidiBeatClockSender(rig.output.get());
    ASSERT_TRUE(rig.sender().isThreadRunning());
    rig.startClock();

    std::atomic<bool> done {false};
    std::thread midiIn([&] {
        // This thread keeps its own time instead of the hand clock. Clocks 0.0208 s apart make a
        // quarter of 0.4992 s, about 120.2 BPM, which is in the accepted range, so the tempo is
        // really changed from here.
        double time = 0.0;
        for (int clock = 0; !done.load(); ++clock) {
            if (clock % 300 == 0)
                rig.sequencer->midiBeatClockStatus(MidiBeatClockHandler::Start);
            rig.sequencer->midiBeatClock(time += 0.0208, 0.0);
            std::this_thread::yield();
        }
    });
    std::thread commands([&] {
        for (int i = 0; !done.load(); ++i) {
            rig.sequencer->setTempo(120.0 + i % 7, false);
            rig.sequencer->setMidiBeatClockOutputPhaseOffset(0.01 * (i % 5));
            if (i % 50 == 0)
                rig.sequencer->sendMidiBeatClock(1, -1.0, -1.0);
            std::this_thread::yield();
        }
    });
    enginetest::AudioThread audio;
    // Starts at -1 so that blocks that never ran cannot pass for a count of 0 locks.
    int locks = -1;
    audio.run([&] { locks = locksTakenBy([&] { everyKindOfReport(rig); }); });
    // Must come before the joins: both loops end only when they see it.
    done = true;
    midiIn.join();
    commands.join();
    rig.sequencer->setMidiBeatClockSender(nullptr);

    // Where locks cannot be counted the number says nothing, but the blocks have still run against
    // the other threads for ThreadSanitizer to watch.
    if (LockCounter::available()) {
        EXPECT_EQ(locks, 0);
    }
    for (const enginetest::SentMessage& m : rig.output->messages())
        EXPECT_NE(m.thread, audio.id()) << "'" << m.kind << "' was sent on the audio thread";
    // The loop above would also pass on an empty list, so at least one clock must have gone out
    // while the blocks ran.
    EXPECT_GT(rig.output->count('c'), 0);
}

} // namespace

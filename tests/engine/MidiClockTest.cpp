// The outgoing MIDI beat clock: clocks per quarter note and their spacing, the clock step
// on jumps and reversals, start on the downbeat and stop, phase offsets, the lock to the
// master deck (hold and drift), and the clock thread's life with outputs coming and going.
#include "tests/common/AllocationCounter.h"
#include "tests/engine/support/AudioThread.h"
#include "tests/engine/support/MidiClockTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace MidiClockTest_cpp {

using enginetest::fakeClockMs;
using enginetest::RecordingOutput;
using enginetest::SequencerRig;

// NaN equals nothing, itself included, so this marker has to be tested with std::isnan; a
// comparison with == would not find it.
constexpr double noReset = std::numeric_limits<double>::quiet_NaN();

/** Milliseconds between clocks at a tempo. */
double clockPeriod(double tempo)
{
    // A quarter note holds 24 clocks, so 120 BPM gives 60000 / 2880, about 20.83 ms.
    return 60000.0 / (tempo * 24.0);
}

TEST(MidiClock, TwentyFourClocksPerQuarterNoteEvenlySpacedAtTheSequencersTempo)
{
    for (const double tempo : {60.0, 120.0, 127.5, 174.0}) {
        SCOPED_TRACE(testing::Message() << tempo << " BPM");
        SequencerRig rig;
        rig.sequencer->setTempo(tempo, false);
        rig.attachOutput();
        // The first 300 ms are thrown away, so the counts and gaps below come from steady running
        // and not from the start-up.
        rig.advance(300);
        rig.output->clear();

        const int beats = 16;
        // The span is rounded to whole milliseconds: 16 beats at 174 BPM are 5517.24 ms and run as
        // 5517. It can begin anywhere within a clock period, so the expected 384 clocks may be one
        // off.
        rig.advance(int(std::lround(beats * 60000.0 / tempo)));
        const std::vector<double> times = rig.output->times('c');
        EXPECT_NEAR(double(times.size()), beats * 24.0, 1.0);
        ASSERT_GT(times.size(), 2u);

        // Passes come every millisecond: each gap is the period rounded either way.
        const double period = clockPeriod(tempo);
        for (size_t i = 1; i < times.size(); ++i) {
            const double gap = times[i] - times[i - 1];
            ASSERT_GE(gap, std::floor(period) - 1e-9) << "clock " << i;
            ASSERT_LE(gap, std::ceil(period) + 1e-9) << "clock " << i;
        }
        // Single gaps are off by up to a millisecond, but the rounding must not add up. Over some
        // 383 gaps an error of 1 ms at the ends moves the mean by less than 0.003 ms, well inside
        // the 0.01 allowed.
        EXPECT_NEAR((times.back() - times.front()) / double(times.size() - 1), period, 0.01);
        EXPECT_EQ(rig.output->count('S') + rig.output->count('P'), 0) << "no start or stop without a request";
    }
}

// Bar phases are handed straight to idle(), so no time has to pass and each jump is exact. The
// expected counts are running totals over the steps of a case, not the clocks of one step.
TEST(MidiClock, TheClockStepSendsWhatBecameDueAndNothingTwice)
{
    struct Step
    {
        double barPhase;
        int clocksSoFar;
    };
    struct Case
    {
        const char* name;
        double resetPhase; // noReset: a fresh sender
        std::vector<Step> steps;
    };
    // A clock is 1/96 of a bar, about 0.0104, as the bar has four beats of 24 clocks.
    const double clockInBars = 0.25 / 24.0;
    // Position in clocks within the beat is beat phase times 24, and only whole clocks count as
    // sent. Bar phase 0.225 is beat phase 0.9, or 21.6 clocks, so 21 are sent and 3 complete the
    // beat; 0.275 is 2.4 clocks into the next beat, which adds 2. Likewise 0.24 is 23.04 clocks,
    // leaving 1 to complete the bar.
    const Case cases[] = {
        {"the first step only takes the reference position", noReset, {{0.1, 0}, {0.1 + clockInBars, 1}}},
        {"a reset at bar phase 0.3 counts 4 clocks of its beat as sent",
         0.3,
         {{0.25 + 5 * clockInBars - 1e-9, 0}, {0.25 + 5 * clockInBars + 1e-9, 1}}},
        {"a jump from beat phase 0.9 to 0.1 completes the beat, then sends 2 more", 0.225, {{0.275, 3 + 2}}},
        {"a phase that moves back sends nothing until it has caught up",
         0.125,
         {{0.075, 0}, {0.1, 0}, {0.125 + 1.5 * clockInBars, 1}}},
        {"the last beat of a bar runs into the first of the next", 0.24, {{1.5 * clockInBars, 1 + 1}}},
        {"a step within the same clock sends nothing", 0.0, {{0.2 * clockInBars, 0}, {0.9 * clockInBars, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequencerRig rig;
        rig.attachOutput();
        if (!std::isnan(c.resetPhase))
            rig.sender().reset(c.resetPhase);
        for (const Step& step : c.steps) {
            rig.sender().idle(step.barPhase);
            EXPECT_EQ(rig.output->count('c'), step.clocksSoFar) << "after bar phase " << step.barPhase;
        }
    }
}

// The count of sent clocks follows the phase whether or not anything listens. The rig's output
// exists here but is never attached, so it must stay empty while the count reaches 12.
TEST(MidiClock, WithoutAnOutputTheClockStillCounts)
{
    SequencerRig rig;
    rig.sender().reset(0.0);
    rig.sender().idle(0.125); // half a beat
    EXPECT_EQ(rig.sender().getSentClocks(), 12);
    EXPECT_EQ(rig.output->count('c'), 0);
}

TEST(MidiClock, TheOutputPhaseOffsetMovesTheBeatLinesAndKeepsEveryClock)
{
    // A negative offset must behave as the positive one a bar later.
    for (const double offset : {0.0, 0.1, -0.1, -0.3, 0.6}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset << " bar");
        SequencerRig rig;
        rig.sequencer->setMidiBeatClockOutputPhaseOffset(offset);
        rig.attachOutput();
        // At 120 BPM a beat lasts 500 ms, and the offsets put the beat lines at 0, 100, 200 or 300
        // ms into each 500. Starting at 317 and ending at 4317 keeps every line at least 17 ms
        // from both ends, so each offset yields exactly 8.
        rig.advance(317); // no beat line falls on either end of the span
        rig.output->clear();

        std::vector<double> beatLines;
        int previous = rig.sender().getSentClocks();
        for (int ms = 0; ms < 4000; ++ms) {
            rig.advance(1);
            const int sent = rig.sender().getSentClocks();
            // The sent count starts again with every beat, so a value lower than that of the pass
            // before means a beat line was crossed in this millisecond.
            if (sent < previous)
                beatLines.push_back(fakeClockMs.load());
            previous = sent;
        }
        EXPECT_NEAR(double(rig.output->count('c')), 4000.0 / clockPeriod(120.0), 1.0);
        ASSERT_EQ(beatLines.size(), 8u);
        for (const double line : beatLines) {
            // Bars since the sequencer started at phase 0, shifted by the offset.
            const double bars = (line - SequencerRig::startMs) * 0.25 / 1000.0 * 120.0 / 60.0 + offset;
            // The distance is taken to the nearer line, since a value just below a line has a
            // fraction near 1. With offset 0.1, a line seen 801 ms after the start gives 0.5005
            // bars, or 2.002 beats, and so 0.002. The limit of 0.0021 beat is about 1 ms, the
            // spacing of the passes.
            const double intoBeat = bars * 4.0 - std::floor(bars * 4.0);
            EXPECT_LT(std::min(intoBeat, 1.0 - intoBeat), 0.0021) << "a beat line at " << line << " ms";
        }
    }
}

TEST(MidiClock, StartGoesOutOnTheNextDownbeatAndClocksFollowIt)
{
    SequencerRig rig;
    rig.attachOutput();
    rig.advance(1200); // bar phase 0.6
    ASSERT_NEAR(rig.sequencer->getBarPhase(), 0.6, 1e-9);
    EXPECT_GT(rig.output->count('c'), 0) << "clocks go out before any start";

    rig.sequencer->sendMidiBeatClock(1, -1.0, -1.0);
    // This brings the time to 1990 ms, 10 ms short of the bar line at 2000; the next 20 ms cross
    // it.
    rig.advance(790);
    EXPECT_EQ(rig.output->count('S'), 0) << "not before the bar line";
    EXPECT_FALSE(rig.sequencer->isClockOutputRunning());
    rig.advance(20);
    ASSERT_EQ(rig.output->count('S'), 1);
    const double start = rig.output->times('S').front();
    EXPECT_NEAR(start, SequencerRig::startMs + 2000.0, 10.0) << "on the bar line";
    EXPECT_TRUE(rig.sequencer->isClockOutputRunning());
    // The wait for the downbeat must also be reported as over to whoever listens to the sequencer.
    const std::vector<std::string> told = rig.notifications();
    EXPECT_NE(std::find(told.begin(), told.end(), "waitingForDownbeat(false)"), told.end());

    // Clocks up to and including the moment of the start are left out. From the bar line on, 1000
    // ms at 120 BPM are two beats, hence 48 clocks, the first of them 20.83 ms after the line.
    rig.advance(1000);
    std::vector<double> after;
    for (const double t : rig.output->times('c'))
        if (t > start)
            after.push_back(t);
    ASSERT_FALSE(after.empty());
    EXPECT_NEAR(after.front() - SequencerRig::startMs - 2000.0, clockPeriod(120.0), 1.0)
        << "the first clock after the start is one clock after the downbeat";
    EXPECT_NEAR(double(after.size()), 48.0, 1.0);

    // No time passes between this call and the next check, so the stop has to go out at once and
    // not wait for a bar line as the start does.
    rig.sequencer->sendMidiStop();
    EXPECT_EQ(rig.output->kinds().back(), 'P');
    EXPECT_FALSE(rig.sequencer->isClockOutputRunning());
    const int clocksAtStop = rig.output->count('c');
    rig.advance(100);
    EXPECT_GT(rig.output->count('c'), clocksAtStop) << "clocks keep going after a stop";
    EXPECT_EQ(rig.output->count('S'), 1);
}

TEST(MidiClock, NothingIsSentFromTheAudioThreadTheClockThreadSendsItWithinAPass)
{
    SequencerRig rig;
    rig.attachOutput();
    rig.advance(1990);
    rig.sequencer->sendMidiBeatClock(1, -1.0, -1.0);
    // A real second thread with its own id, so that a message sent from inside run() would be
    // recognised by the thread stored with it.
    enginetest::AudioThread audio;
    // The block that crosses the bar line, on the audio thread.
    fakeClockMs = fakeClockMs.load() + 20.0;
    // The time was moved by hand from 1990 to 2010 ms, across the bar line at 2000. Using
    // advance() instead would let the sender's passes run too, and the start could be sent before
    // the check that it has not been.
    audio.run([&] { rig.sequencer->run(); });
    ASSERT_EQ(rig.sequencer->getStartRequest(), 0) << "the start fired in that block";
    EXPECT_EQ(rig.output->count('S'), 0);

    // One pass, run on the test's thread in place of the clock thread, is enough to send the start
    // that the audio block left behind.
    rig.sender().tick();
    ASSERT_EQ(rig.output->count('S'), 1);
    for (const enginetest::SentMessage& m : rig.output->messages())
        EXPECT_NE(m.thread, audio.id()) << "'" << m.kind << "' was sent on the audio thread";
}

// The start has already fired in the audio block but still waits for the next pass. If the stop
// did not cancel it, the receiver would get the start after the stop and keep running.
TEST(MidiClock, AStopDropsAStartNotYetSent)
{
    SequencerRig rig;
    rig.attachOutput();
    rig.advance(1990);
    rig.sequencer->sendMidiBeatClock(1, -1.0, -1.0);
    enginetest::AudioThread audio;
    fakeClockMs = fakeClockMs.load() + 20.0;
    audio.run([&] { rig.sequencer->run(); });
    rig.sequencer->sendMidiStop();
    rig.sender().tick();
    EXPECT_EQ(rig.output->count('S'), 0);
    EXPECT_EQ(rig.output->count('P'), 1);
}

/** A sender following deck 1, aligned on bar phase 0 at the rig's start. */
void followDeck1(SequencerRig& rig)
{
    // The reset gives the sender a reference position; a fresh one would spend its first step on
    // taking it and send no clock for it.
    rig.sender().setMasterDeck(Deck1);
    rig.sender().reset(0.0);
    rig.attachOutput();
}

TEST(MidiClock, ASyncThatFindsTheSenderAheadHoldsItForTheLead)
{
    struct Case
    {
        double masterPhase; // where the master is after 100 ms; the sender extrapolated 0.05
        bool holds;
        double nextClockFrom, nextClockTo; // ms after the sync
    };
    const Case cases[] = {
        // 0.01 bar ahead at 120 BPM: 20 ms of hold, then the 5th clock (0.0021 bar on) ~4 ms later.
        {0.04, true, 24.0, 26.0},
        // Behind the master: the missed clock goes out at once and the sender runs on.
        {0.06, false, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "master at " << c.masterPhase);
        SequencerRig rig;
        followDeck1(rig);
        fakeClockMs = SequencerRig::startMs + 100.0;
        rig.sender().tick();
        ASSERT_EQ(rig.output->count('c'), 4) << "0.05 bar is 4.8 clocks";

        // The master is said to have moved by its phase in 0.1 s of audio, equal to the 100 ms the
        // wall clock ran. With no drift between the two clocks, only the sender's lead or lag
        // decides the result.
        rig.sender().sync(c.masterPhase, c.masterPhase, 0.1, -1.0, 0.0, false);
        EXPECT_EQ(rig.sender().isHolding(), c.holds);
        EXPECT_NEAR(rig.sequencer->getBarPhase(), c.masterPhase, 1e-12) << "the sequencer takes the master's phase";
        const double sync = fakeClockMs.load();
        rig.advance(40, 1000); // passes only; no audio block in this span
        const std::vector<double> clocks = rig.output->times('c');
        ASSERT_GT(clocks.size(), 4u);
        // Index 4 is the first clock after the four counted before the sync, whether it was sent
        // by the sync or by a later pass.
        EXPECT_GE(clocks[4] - sync, c.nextClockFrom) << "the 5th clock";
        EXPECT_LE(clocks[4] - sync, c.nextClockTo) << "the 5th clock";
    }
}

// Drift is wall time minus audio time between two syncs, turned into bars: 10 ms at 120 BPM are
// 0.005 bar. A lag of 0.005 against a move of only 0.001 would push the phase backwards, and 3000
// ms are 1.5 bars; both leave the master's phase as it is.
TEST(MidiClock, DriftBetweenWallAndAudioClockIsCorrectedUnlessItIsMoreThanABar)
{
    struct Case
    {
        const char* name;
        double wallMs, audioMs, d;
        double correction; // bars added to the master's phase
    };
    const Case cases[] = {
        {"the wall clock ran 10 ms ahead", 100.0, 90.0, 0.05, 0.005},
        {"the wall clock ran 10 ms behind", 90.0, 100.0, 0.05, -0.005},
        {"a lag larger than the master's move is not corrected", 90.0, 100.0, 0.001, 0.0},
        {"1.5 bars of drift are dropped", 3000.0, 0.0, 0.05, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequencerRig rig;
        followDeck1(rig);
        // The first sync only sets the point from which the second measures both clocks.
        rig.sender().sync(0.0, 0.1, 0.01, -1.0, 0.0, false);
        fakeClockMs = fakeClockMs.load() + c.wallMs;
        rig.sender().sync(c.d, 0.3, c.audioMs / 1000.0, -1.0, 0.0, false);
        EXPECT_NEAR(rig.sequencer->getBarPhase(), 0.3 + c.correction, 1e-9);
    }
}

// This test uses the sender's own thread and real time instead of the rig's fake clock, so it
// waits for counts and does not expect exact times.
TEST(MidiClock, TheThreadRunsFromSetOutputToRemovalAndKeepsEachOutputAliveWhileItSends)
{
    std::atomic<int> liveOutputs {0};
    zem::refptr<Sequencer> sequencer(new Sequencer(nullptr, nullptr));
    const double since = sequencer->getBarPhaseTime();

    zem::refptr<RecordingOutput> first(new RecordingOutput(true, &liveOutputs));
    sequencer->setMidiBeatClockSender(first.get());
    EXPECT_TRUE(sequencer->getClockSender()->isThreadRunning());
    enginetest::waitUntil([&] { return first->count('c') >= 6; });
    // Late clocks are allowed, early ones are not. The added 1 is the clock that may fall on phase
    // 0 itself, so 6 clocks need at least 5 periods, about 104 ms.
    const std::vector<double> times = first->times('c');
    // The clock is never ahead of time: at most one clock per 1/96 bar since phase 0.
    EXPECT_LE(double(times.size()), (times.back() - since) / clockPeriod(120.0) + 1.0);

    // Only the clock thread's reference keeps the first output now; replacing it must
    // neither free it while in use nor keep sending to it.
    first = nullptr;
    EXPECT_EQ(liveOutputs.load(), 1);
    zem::refptr<RecordingOutput> second(new RecordingOutput(true, &liveOutputs));
    // When this call returns, the old output must have been released already, as the count is
    // checked without waiting.
    sequencer->setMidiBeatClockSender(second.get());
    EXPECT_EQ(liveOutputs.load(), 1) << "the replaced output is let go";
    enginetest::waitUntil([&] { return second->count('c') >= 6; });

    sequencer->setMidiBeatClockSender(nullptr);
    EXPECT_FALSE(sequencer->getClockSender()->isThreadRunning());
    // The thread has ended here, so this count cannot grow until the output is set again; any
    // higher value proves that a new thread runs.
    const int clocksAtRemoval = second->count('c');
    sequencer->setMidiBeatClockSender(second.get());
    EXPECT_TRUE(sequencer->getClockSender()->isThreadRunning());
    enginetest::waitUntil([&] { return second->count('c') > clocksAtRemoval; });

    second = nullptr;
    sequencer = nullptr; // stops the running thread
    EXPECT_EQ(liveOutputs.load(), 0);
}

TEST(MidiClock, AudioMidiAndCommandThreadsMeetTheClockThreadWithoutARace)
{
    // Every thread the sequencer serves, at once, while the output comes and goes; the
    // sanitizer build checks the locks and atomics.
    enginetest::SequencerRig rig;
    enginetest::deckPlays[0] = true;
    zem::refptr<Sequencer> sequencer(new Sequencer(rig.render.listener.get(), rig.wrapper.get()));
    std::atomic<bool> done {false};

    std::thread audio([&] {
        zem::thread::RealTimeThread::Scope realTime;
        double phase = 0.0;
        // The loop runs until told to stop, but for at least 200 blocks, so that the rarer
        // branches are reached even when the main thread finishes early.
        for (int block = 0; !done.load() || block < 200; ++block) {
            sequencer->run();
            const double tempo = sequencer->getTempo();
            phase = std::fmod(phase + 0.0046, 1.0);
            // The master deck goes away for 10 of every 50 blocks, and block 0 and each 97th after
            // it pass a value that is no tempo, so the lock is taken and lost again and again.
            const int deck = block % 50 < 40 ? Deck1 : DeckNone;
            sequencer->setMasterInfo(deck, block % 97 == 0 ? -2.0 : tempo, phase, 0.0116, -1.0, 3.0, false);
            std::this_thread::yield();
        }
    });
    std::thread midiIn([&] {
        double time = 0.0;
        for (int clock = 0; !done.load() || clock < 500; ++clock) {
            if (clock % 300 == 0)
                sequencer->midiBeatClockStatus(MidiBeatClockHandler::Start);
            // Steps of 0.0208 s are 24 clocks per beat at close to 120 BPM.
            sequencer->midiBeatClock(time += 0.0208, 0.0);
            std::this_thread::yield();
        }
    });

    std::atomic<int> liveOutputs {0};
    for (int round = 0; round < 3; ++round) {
        zem::refptr<RecordingOutput> output(new RecordingOutput(true, &liveOutputs));
        sequencer->setMidiBeatClockSender(output.get());
        sequencer->sendMidiBeatClock(1, -1.0, -1.0);
        sequencer->setMidiBeatClockOutputPhaseOffset(round * 0.1);
        sequencer->setMasterDeck(round % 2 ? Deck1 : DeckNone, false);
        enginetest::waitUntil([&] { return output->count('c') >= 3; });
        sequencer->sendMidiStop();
        // Round 1 removes the output, the others set the same one again. Round 2 leaves it
        // attached, so the sequencer is later destroyed with its clock thread running.
        sequencer->setMidiBeatClockSender(round == 1 ? nullptr : output.get());
    }
    // Both loops wait for this flag, so it must be set before the joins. The sequencer may go only
    // after them, since both threads call into it.
    done = true;
    audio.join();
    midiIn.join();
    sequencer = nullptr;
    // Objects on the retire list stay alive until it is emptied, so this has to come before the
    // count of live outputs.
    zem::RetireList::releaseRetired();
    EXPECT_EQ(liveOutputs.load(), 0);
}

TEST(MidiClock, TheLockToTheMasterAllocatesNothing)
{
    SequencerRig rig;
    followDeck1(rig);
    enginetest::AudioThread audio;
    // The rig and the thread are built before the counted part, as they may allocate; only the
    // calls inside the inner lambda must not.
    audio.run([&] {
        EXPECT_TRUE(allocatesNothing([&] {
            for (int block = 0; block < 50; ++block) {
                fakeClockMs = fakeClockMs.load() + 10.0;
                // Tempo argument and last flag change with periods 2 and 3, so 50 blocks go
                // through all six combinations. Each block moves the phase by 0.005 bar, which is
                // its 10 ms at 120 BPM.
                rig.sender().sync(0.005, 0.005 * block, 0.01, block % 2 ? 121.0 : -1.0, 4.0, block % 3 == 0);
            }
            rig.sender().reset(0.7);
            rig.sender().startAt(0.0, true, 0.0);
        }));
    });
}

} // namespace MidiClockTest_cpp

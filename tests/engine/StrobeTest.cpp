// The strobe unit: created by name with its labels and value texts, the gate's timing
// against the deck's bar phase (straight, triplet, inverted, inside a short loop), the
// re-rate of a unit built before the rate was known, a shuffle change from another
// thread, and processing free of allocation. Finite output over every signal and rate:
// EffectUnitsTableTest.
#include "engine/api/EngineListener.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/EffectsRack.h"
#include "engine/effects/Strobe.h"
#include "foundation/base/RetireList.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/RealTimeThreadRunner.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace StrobeTest_cpp {

using namespace enginetest;

using StrobeProbe = OpenUnit<Strobe>; // processing without the base's level ramp

// Short blocks, about 1.45 ms at 44.1 kHz, so the gate is handed a new bar phase often. Renders
// whose length is not a multiple of 64 end in a shorter block.
constexpr int kBlock = 64;

// The listener, recorder and timer the tests use come from the base fixture; this class adds a way
// to drive a unit block by block without a rack.
class StrobeTest : public EffectUnitFixture
{
protected:
    // Runs before each test body, so the constant is in place before a unit is built. The tests
    // compare the open gate's output directly with an input of 1.0.
    StrobeTest() { setConstant("AdditionalGainStrobe", "1.0"); }

    /** Runs frames of DC 1 through the gate the way the rack does: the bar phase of the
        block's first frame, then the block; returns the left output. */
    static std::vector<double> gate(StrobeProbe& unit, double rate, double bpm, double startPhase, int frames)
    {
        std::vector<double> out(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        const std::vector<double> in(std::size_t(kBlock), 1.0);
        // A bar is four beats, or 240 / bpm seconds. At 120 BPM and 44100 Hz that is 88200 frames,
        // so each frame advances the phase by 1/88200.
        const double barsPerFrame = bpm / (60.0 * 4.0 * rate);
        for (int done = 0; done < frames; done += kBlock) {
            const int n = std::min(kBlock, frames - done);
            unit.setTempo(bpm);
            // The phase is worked out from the frame count, not summed block by block, so rounding
            // does not build up. fmod wraps it below 1 when the render crosses a bar line.
            unit.setBarPhase(std::fmod(startPhase + done * barsPerFrame, 1.0));
            unit.processImp(in.data(), in.data(), out.data() + done, right.data() + done, n);
        }
        return out;
    }
};

TEST_F(StrobeTest, IsCreatedByNameThroughTheRackWithItsLabels)
{
    EffectsRack rack(Deck3, m_listener.get(), nullptr, nullptr);
    // Drops whatever building the rack reported, leaving only the calls that setEffect causes.
    m_recorder.clear();
    rack.setEffect(1, "Strobe");
    ASSERT_NE(dynamic_cast<Strobe*>(rack.slotValues(1).effect.get()), nullptr);
    const std::vector<std::string> labels = recordedCalls("setParameter");
    // Order counts as well as content: the slot's old labels are blanked first, then the unit's
    // own labels arrive, and the value text comes last. Deck3 and slot 1 appear as the zero-based
    // pair (2, 1).
    EXPECT_EQ(labels,
              (std::vector<std::string> {
                  "setParameterKnobLabel(2, 1, \"\")",
                  "setParameterButtonLabel(2, 1, \"\")",
                  "setParameterKnobLabel(2, 1, \"Rate\")",
                  "setParameterKnobToolTip(2, 1, \"Rate\")",
                  "setParameterButtonLabel(2, 1, \"Invert\")",
                  "setParameterButtonToolTip(2, 1, \"Invert\")",
                  "setParameterKnobValueLabel(2, 1, \"Rate: 1/4\")",
              }));
}

TEST_F(StrobeTest, KnobSelectsTheNoteValueAndItsText)
{
    struct Case
    {
        double knob;
        bool shuffle;
        const char* label;
        int noteValue;
        // A triplet lasts two thirds of its straight value: 1/16T is 1/16 * 2/3 = 1/24 bar. A full
        // open and closed cycle is twice this time.
        double time; // bars per half-cycle
    };
    // 0.19 and 0.2 sit on either side of a step, and 1.0 has a value of its own. With shuffle on,
    // 1/4 stays straight: its text gets no T and its time stays 1/4.
    const Case cases[] = {
        {0.0, false, "Rate: 1/4", 4, 1.0 / 4},       {0.19, false, "Rate: 1/4", 4, 1.0 / 4},
        {0.2, false, "Rate: 1/8", 8, 1.0 / 8},       {0.5, false, "Rate: 1/16", 16, 1.0 / 16},
        {0.6, false, "Rate: 1/32", 32, 1.0 / 32},    {0.8, false, "Rate: 1/64", 64, 1.0 / 64},
        {1.0, false, "Rate: 1/128", 128, 1.0 / 128}, {0.1, true, "Rate: 1/4", 4, 1.0 / 4},
        {0.5, true, "Rate: 1/16T", 16, 1.0 / 24},    {1.0, true, "Rate: 1/128T", 128, 1.0 / 192},
    };
    for (const Case& c : cases) {
        // A new unit for each case, so no knob or shuffle state carries over from the one before.
        zem::refptr<StrobeProbe> unit(new StrobeProbe(Deck1, 0, 44100.0, m_listener.get(), c.shuffle));
        unit->setParameterKnobValue(0, c.knob);
        EXPECT_EQ(lastValueLabel(), "setParameterKnobValueLabel(0, 0, \"" + std::string(c.label) + "\")")
            << "knob " << c.knob << " shuffle " << c.shuffle;
        EXPECT_EQ(unit->getNoteValue(), c.noteValue) << c.knob;
        EXPECT_DOUBLE_EQ(unit->leftStrobe()->getTime(), c.time) << c.knob;
        EXPECT_DOUBLE_EQ(unit->rightStrobe()->getTime(), c.time) << c.knob;
    }
}

TEST_F(StrobeTest, GatesAtItsRateLockedToTheBarPhase)
{
    struct Case
    {
        double rate;
        double knob;
        bool shuffle;
        bool inverted;
        double startPhase;
    };
    // Straight, inverted, slower and triplet gates. The cases that start above phase 0 also cross
    // a bar line within the one bar rendered.
    const Case cases[] = {
        {44100.0, 0.5, false, false, 0.0},
        {48000.0, 0.5, false, true, 0.3},
        {96000.0, 0.2, false, false, 0.71},
        {44100.0, 0.5, true, false, 0.1},
    };
    for (const Case& c : cases) {
        zem::refptr<StrobeProbe> unit(new StrobeProbe(Deck1, 0, c.rate, m_listener.get(), c.shuffle));
        unit->setParameterKnobValue(0, c.knob);
        unit->setParameterButtonState(0, c.inverted);
        unit->setEnabled(true);
        const double bpm = 126.0;
        const int frames = int(c.rate * 60.0 / bpm * 4.0); // one bar
        const std::vector<double> out = gate(*unit, c.rate, bpm, c.startPhase, frames);

        const double halfCycle = unit->leftStrobe()->getTime();
        const double barsPerFrame = bpm / (60.0 * 4.0 * c.rate);
        const double settle = 0.02 / (60.0 * 4.0 / bpm); // 20 ms in bars: beyond 6 time constants
        int open = 0, closed = 0, checked = 0;
        for (int i = 0; i < frames; ++i) {
            // Turns the bar phase into a gate phase, where one cycle is two half-cycles and the
            // gate runs 0.05 of a cycle ahead. At 1/16 and bar phase 0.1 this gives 0.1 * 8 + 0.05
            // = 0.85, in the closed half. The bar phase need not be wrapped here, because a bar
            // holds 4, 8 or 12 whole cycles in these cases.
            const double d = (c.startPhase + i * barsPerFrame) * 0.5 / halfCycle + 0.05;
            const double phase = d - std::floor(d);
            // Stay clear of the edges, where the level glides.
            const double fromEdge = std::min(std::fabs(phase - 0.5), std::min(phase, 1.0 - phase));
            // The factor 2 * halfCycle turns a fraction of a cycle into bars, the unit of settle.
            // The middle of a triplet half-cycle is 1/48 = 0.0208 bar from its edges and settle is
            // 0.0105, so about half the frames are still checked.
            if (fromEdge * 2.0 * halfCycle < settle || i < int(0.03 * c.rate)) // the level starts closed
                continue;
            // Inverting swaps the halves: the first half of the cycle is then the closed one.
            const bool expectOpen = (phase < 0.5) != c.inverted;
            ++checked;
            (expectOpen ? open : closed) += 1;
            ASSERT_NEAR(out[std::size_t(i)], expectOpen ? 1.0 : 0.0, 0.01)
                << "frame " << i << " rate " << c.rate << " knob " << c.knob << " inverted " << c.inverted;
        }
        // Guards against a gate that matches only because one state is hardly sampled. As the
        // comparisons are strict, they also fail if no frame was checked at all.
        EXPECT_GT(open, checked / 4);
        EXPECT_GT(closed, checked / 4);
    }
}

TEST_F(StrobeTest, AnEdgeGlidesWithAThreeMillisecondRamp)
{
    zem::refptr<StrobeProbe> unit(new StrobeProbe(Deck1, 0, 44100.0, m_listener.get(), false));
    unit->setParameterKnobValue(0, 0.5);
    unit->setEnabled(true);
    // Bar phase just past the closing edge (gate phase 0.5) while the level is fully open.
    std::vector<double> out = gate(*unit, 44100.0, 120.0, 0.0, 2048);
    // The 2048 frames end at bar phase 0.023, before the closing edge at 0.05625. They last 46 ms,
    // over 15 time constants of 3 ms, so the remaining gap is below 1e-6.
    ASSERT_NEAR(out.back(), 1.0, 1e-6);
    // Solves phase * 8 + 0.05 = 0.5 for the bar phase, which gives 0.05625.
    const double closingEdge = (0.5 - 0.05) * 2.0 / 16.0;
    // 132 frames are 3 ms at 44100 Hz, one time constant, after which a level falling from 1
    // stands at 1/e, about 0.37.
    const std::vector<double> in(132, 1.0);
    std::vector<double> left(132), right(132);
    // The tiny addition keeps rounding from leaving the phase on the open side of the edge.
    unit->setBarPhase(closingEdge + 1e-9);
    unit->processImp(in.data(), in.data(), left.data(), right.data(), 132);
    EXPECT_NEAR(left.back(), std::exp(-1.0), 0.01); // 63 % of the way down after 3 ms
}

TEST_F(StrobeTest, InsideALoopShorterThanOneCycleTheGateRunsOnByItself)
{
    zem::refptr<StrobeProbe> unit(new StrobeProbe(Deck1, 0, 44100.0, m_listener.get(), false));
    unit->setParameterKnobValue(0, 0.0); // N = 4: one cycle is half a bar
    unit->setLoopInfos(true, 0.125);
    unit->setEnabled(true);
    unit->setBarPhase(0.25); // the first phase after enabling is always taken
    EXPECT_DOUBLE_EQ(unit->leftStrobe()->getPosition(), 0.25);
    // Ignored, because the loop of 0.125 bar is shorter than the cycle of 0.5 bar. Nothing is
    // processed in between, so the position stays exactly at 0.25.
    unit->setBarPhase(0.3);
    EXPECT_DOUBLE_EQ(unit->leftStrobe()->getPosition(), 0.25);
    unit->setParameterKnobValue(0, 0.6); // N = 32: one cycle is 1/16 bar, shorter than the loop
    // The same phase is accepted now: the cycle of 2/32 = 0.0625 bar fits into the loop.
    unit->setBarPhase(0.3);
    EXPECT_DOUBLE_EQ(unit->leftStrobe()->getPosition(), 0.3);
    EXPECT_DOUBLE_EQ(unit->rightStrobe()->getPosition(), 0.3);
}

TEST_F(StrobeTest, AUnitBuiltAtRateZeroGatesOnceRated)
{
    EffectsRack rack(Deck1, m_listener.get(), nullptr, nullptr);
    rack.setEffect(0, "Strobe"); // before the rack knows its rate
    auto* unit = dynamic_cast<Strobe*>(rack.slotValues(0).effect.get());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->leftStrobe()->getSampleRate(), 0.0);
    unit->setTempo(120.0);
    // The step is tempo / (rate * 240), which a rate of zero would make infinite, so it has to
    // stay at 0 until a rate arrives.
    EXPECT_EQ(unit->leftStrobe()->getStep(), 0.0); // no infinite step
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        rack.setBufferSize(512);
        rack.setSampleRate(44100.0);
    });
    (void)counts; // set-up may allocate
    EXPECT_EQ(unit->leftStrobe()->getSampleRate(), 44100.0);
    EXPECT_EQ(unit->rightStrobe()->getSampleRate(), 44100.0);
    // Set before the rate was known, the tempo must still count: the step becomes 1/88200 bar per
    // frame without another setTempo.
    EXPECT_DOUBLE_EQ(unit->leftStrobe()->getStep(), 120.0 / (44100.0 * 4.0 * 60.0));

    rack.setParameterKnobValue(0, 0, 0.5);
    rack.setSendLevel(0, 1.0);
    rack.setEnabled(0, true);
    // Each starts at the opposite extreme, so both checks below fail if no sample is looked at.
    double lowest = 1.0, highest = 0.0;
    testsupport::runOnRealTimeThread([&] {
        std::vector<double> left(512), right(512);
        rack.setTempo(120.0);
        for (int b = 0; b < 200; ++b) { // about 2.3 s: the level ramp settles, then a bar is watched
            // The rack processes in place, so the input has to be refilled before each block.
            std::fill(left.begin(), left.end(), 1.0);
            std::fill(right.begin(), right.end(), 1.0);
            rack.setBarPhase(std::fmod(b * 512 * 120.0 / (60.0 * 4.0 * 44100.0), 1.0));
            rack.process(left.data(), right.data(), 512);
            // The last 100 blocks are 51200 frames. A 1/16 gate has a cycle of 11025 frames at
            // this tempo, so more than four cycles are seen, each with an open and a closed half.
            if (b >= 100)
                for (double v : left) {
                    lowest = std::min(lowest, v);
                    highest = std::max(highest, v);
                }
        }
    });
    EXPECT_LT(lowest, 0.01);
    EXPECT_GT(highest, 0.99);
    rack.setEffect(0, "");

    // The rack may store a rate right before an enable; the enable re-rates the blocks.
    zem::refptr<Strobe> stored(new Strobe(Deck1, 0, 0.0, m_listener.get(), false));
    stored->storeSampleRate(96000.0);
    stored->setEnabled(true);
    EXPECT_EQ(stored->leftStrobe()->getSampleRate(), 96000.0);
    EXPECT_EQ(stored->rightStrobe()->getSampleRate(), 96000.0);
}

TEST_F(StrobeTest, AShuffleChangeFromAnotherThreadTakesEffectAtTheNextBlock)
{
    zem::refptr<StrobeProbe> unit(new StrobeProbe(Deck2, 0, 44100.0, m_listener.get(), false));
    unit->setParameterKnobValue(0, 0.5);
    unit->setEnabled(true);
    // Runs alongside the blocks below, so the change may land before, between or after them; the
    // loop itself checks no timing.
    std::thread writer([&] { unit->setSchaffelMode(true); });
    std::vector<double> in(kBlock, 1.0), left(kBlock), right(kBlock);
    testsupport::runOnRealTimeThread([&] {
        for (int b = 0; b < 50; ++b) {
            unit->setBarPhase(0.01 * b);
            unit->processImp(in.data(), in.data(), left.data(), right.data(), kBlock);
        }
    });
    // After the join the change has certainly been made, so one more block is enough for it to
    // show, however the threads were scheduled.
    writer.join();
    unit->setBarPhase(0.6);
    unit->processImp(in.data(), in.data(), left.data(), right.data(), kBlock);
    EXPECT_DOUBLE_EQ(unit->leftStrobe()->getTime(), 1.0 / 24);
    EXPECT_STREQ(unit->getValueText(), "1/16T");
    m_timer->process(); // labels reported on the audio thread arrive on the idle tick
    EXPECT_EQ(lastValueLabel(), "setParameterKnobValueLabel(1, 0, \"Rate: 1/16T\")");
}

// ---------------------------------------------------------------------------------------

TEST_F(StrobeTest, ProcessingAndParameterChangesAllocateNothing)
{
    // A plain Strobe instead of the probe, so that the base's process, level ramp included, is
    // measured too.
    zem::refptr<Strobe> unit(new Strobe(Deck1, 0, 48000.0, m_listener.get(), false));
    unit->setSendLevel(1.0);
    // Allocated before the counted stretch, which must contain only the unit's own work.
    std::vector<double> left(512, 0.5), right(512, 0.5);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        unit->setEnabled(true);
        // The tempo climbs from 120 to 219 BPM, the knob sweeps from 0 to 0.99 through several
        // note values, and the invert button flips every block, so label reports fall inside the
        // count as well.
        for (int b = 0; b < 100; ++b) {
            unit->setTempo(120.0 + b);
            unit->setParameterKnobValue(0, b / 100.0);
            unit->setParameterButtonState(0, b % 2 == 0);
            if (b == 30)
                unit->setSchaffelMode(true);
            unit->setBarPhase(b / 100.0);
            unit->process(left.data(), right.data(), 512, false);
        }
        unit->setEnabled(false);
    });
    // Frees count as well as allocations, and enabling and disabling the unit lie inside the
    // measured stretch.
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    // Label reports put off during the run are handled here, outside the count and while the unit
    // still exists.
    m_timer->process();
}

} // namespace StrobeTest_cpp

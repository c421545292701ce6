// The re-order unit: created by name with its labels and value texts, slices replayed
// in the order the engine's generator gives for its seed (eighths and sixteenths, the
// first and fifth eighth always live, jumps beyond the ring returning live), the fall
// back to the dry sound when the deck stops, and processing (an enable included) free of
// allocation. Finite output over every signal and rate: EffectUnitsTableTest.
#include "engine/api/EngineListener.h"
#include "engine/core/EngineRandom.h"
#include "engine/core/PellorTimer.h"
#include "engine/effects/EffectsRack.h"
#include "engine/effects/Shuffle.h"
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
#include <set>
#include <string>
#include <vector>

namespace ShuffleTest_cpp {

using namespace enginetest;

using ShuffleProbe = OpenUnit<Shuffle>; // processing without the base's level ramp

class ShuffleTest : public EffectUnitFixture
{
protected:
    ~ShuffleTest() override { EngineRandom::seed(1); }

    /** Plays in through the unit as the rack does, a bar phase per block moving with the
        tempo from bar phase 0 (or standing still from frame stopAt on). */
    static std::vector<double> play(ShuffleProbe& unit, const std::vector<double>& in, double rate, double bpm,
                                    int stopAt = -1)
    {
        const int block = 256;
        std::vector<double> out(in.size()), right(in.size());
        const double barsPerFrame = bpm / (60.0 * 4.0 * rate);
        for (int done = 0; done < int(in.size()); done += block) {
            const int n = std::min(block, int(in.size()) - done);
            const int at = stopAt >= 0 ? std::min(done, stopAt) : done;
            unit.setTempo(bpm);
            unit.setBarPhase(std::fmod(at * barsPerFrame, 1.0));
            unit.processImp(in.data() + done, in.data() + done, out.data() + done, right.data() + done, n);
        }
        return out;
    }
};

TEST_F(ShuffleTest, IsCreatedByNameThroughTheRackWithItsLabels)
{
    EffectsRack rack(Deck4, m_listener.get(), nullptr, nullptr);
    m_recorder.clear();
    rack.setEffect(1, "Re-Order");
    ASSERT_NE(dynamic_cast<Shuffle*>(rack.slotValues(1).effect.get()), nullptr);
    const std::vector<std::string> labels = recordedCalls("setParameter");
    EXPECT_EQ(labels,
              (std::vector<std::string> {
                  "setParameterKnobLabel(3, 1, \"\")",
                  "setParameterButtonLabel(3, 1, \"\")",
                  "setParameterButtonLabel(3, 1, \"8th/16th\")",
                  "setParameterKnobLabel(3, 1, \"Probability\")",
                  "setParameterKnobValueLabel(3, 1, \"Probability: 0 %\")",
              }));
}

TEST_F(ShuffleTest, KnobSetsProbabilityReachAndText)
{
    struct Case
    {
        double knob;
        const char* label;
        int mask;
    };
    const Case cases[] = {
        {0.0, "Probability: 0 %", 1},  {0.4, "Probability: 16 %", 1}, {0.5, "Probability: 25 %", 3},
        {0.6, "Probability: 36 %", 3}, {0.8, "Probability: 64 %", 7}, {1.0, "Probability: 100 %", 7},
    };
    for (const Case& c : cases) {
        zem::refptr<ShuffleProbe> unit(new ShuffleProbe(Deck1, 0, 44100.0, m_listener.get()));
        unit->setParameterKnobValue(0, c.knob);
        EXPECT_EQ(lastValueLabel(), "setParameterKnobValueLabel(0, 0, \"" + std::string(c.label) + "\")");
        EXPECT_EQ(unit->block()->getJumpMask(), c.mask) << c.knob;
        EXPECT_DOUBLE_EQ(unit->block()->getJumpThreshold(), c.knob * c.knob * 2147483647.0);
    }
    zem::refptr<ShuffleProbe> unit(new ShuffleProbe(Deck1, 0, 44100.0, m_listener.get()));
    unit->setParameterButtonState(0, true);
    EXPECT_TRUE(unit->block()->getSixteenths());
    EXPECT_EQ(lastValueLabel(), "setParameterKnobValueLabel(0, 0, \"Probability: 0 %\")");
}

TEST_F(ShuffleTest, SlicesComeBackInTheOrderTheSeedGives)
{
    struct Case
    {
        double bpm;
        double knob;
        bool sixteenths;
    };
    const double rate = 44100.0;
    const int ring = int(4 * rate);
    for (const Case c :
         {Case {120.0, 1.0, false}, Case {120.0, 0.7, true}, Case {50.0, 1.0, false}, Case {120.0, 0.0, false}}) {
        std::vector<double> in(std::size_t(rate * 20));
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = double(i); // each frame tells where it came from
        std::vector<std::vector<double>> runs;
        for (int run = 0; run < 2; ++run) {
            zem::refptr<ShuffleProbe> unit(new ShuffleProbe(Deck1, 0, rate, m_listener.get()));
            unit->setSendLevel(1.0);
            unit->setParameterKnobValue(0, c.knob);
            unit->setParameterButtonState(0, c.sixteenths);
            unit->setEnabled(true);
            EngineRandom::seed(1);
            runs.push_back(play(*unit, in, rate, c.bpm));
        }
        EXPECT_EQ(runs[0], runs[1]) << "the same seed gives the same order";
        const std::vector<double>& out = runs[0];

        // The cuts in time order, each drawing the generator's next value.
        EngineRandom::seed(1);
        const double eighth = rate * 60.0 / c.bpm / 2.0;
        const double lead = 0.009999999776482582 * 8.0 * eighth; // cuts come a hundredth of a bar early
        const double threshold = c.knob * c.knob * 2147483647.0;
        const int mask = c.knob * c.knob <= 0.2 ? 1 : c.knob * c.knob <= 0.4 ? 3 : 7;
        std::set<long> offsetsSeen;
        int checked = 0, ringReturns = 0;
        for (int k = 0; (k + 1) * eighth - lead < double(in.size()); ++k) {
            // Cuts inside eighth k: its start (not for the first) and, with sixteenths, its middle.
            for (int half = 0; half < 2; ++half) {
                if (half == 0 && k == 0)
                    continue;
                if (half == 1 && !c.sixteenths)
                    continue;
                const std::int32_t r = EngineRandom::next();
                long offset = 0;
                if ((k & 3) != 0 && threshold > double(r))
                    offset = long(r & mask) * long(eighth);
                const bool beyondRing = offset >= ring;
                if (beyondRing)
                    offset = 0;
                const double cut = k * eighth - lead + half * eighth / 2.0;
                const std::size_t probe = std::size_t(cut + (c.sixteenths ? eighth / 4.0 : eighth / 2.0));
                if (probe + 100 >= out.size() || cut < ring)
                    continue; // before the ring holds what a jump reaches
                ++checked;
                ringReturns += beyondRing;
                offsetsSeen.insert(offset);
                EXPECT_NEAR(in[probe] - out[probe], double(offset), double(mask) + 1e-6)
                    << "bpm " << c.bpm << " eighth " << k << " half " << half;
                EXPECT_NEAR(out[probe + 100] - out[probe], 100.0, 1e-6) << "plays forward from the jump";
            }
        }
        EXPECT_GT(checked, 20);
        if (c.knob == 0.0) {
            EXPECT_EQ(offsetsSeen, std::set<long> {0});
        } else {
            EXPECT_GE(offsetsSeen.size(), 3u) << c.bpm;
        }
        if (c.bpm == 50.0) {
            EXPECT_GE(ringReturns, 1) << "seven eighths at 50 bpm lie beyond the ring";
        }
    }
}

TEST_F(ShuffleTest, AStoppedDeckFadesBackToTheDrySound)
{
    zem::refptr<ShuffleProbe> unit(new ShuffleProbe(Deck1, 0, 44100.0, m_listener.get()));
    unit->setSendLevel(1.0);
    unit->setParameterKnobValue(0, 1.0);
    unit->setEnabled(true);
    std::vector<double> in(44100 * 8);
    std::uint32_t state = 5;
    for (double& x : in)
        x = noise(state);
    const int stopAt = 44100 * 6;
    EngineRandom::seed(1);
    const std::vector<double> out = play(*unit, in, 44100.0, 120.0, stopAt);
    EXPECT_TRUE(unit->block()->isFrozen());
    for (std::size_t i = std::size_t(stopAt + 256 + 3000); i < out.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-6) << i;
}

TEST_F(ShuffleTest, ProcessingAndAPreparedEnableAllocateNothing)
{
    zem::refptr<Shuffle> unit(new Shuffle(Deck1, 0, 96000.0, m_listener.get()));
    unit->setSendLevel(1.0);
    const AllocationCounter::Counts counts = preparedEnableAllocations(*unit, 96000.0);
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    m_timer->process();
}

} // namespace ShuffleTest_cpp

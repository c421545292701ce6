// The re-order unit: created by name with its labels and value texts, slices replayed
// in the order the engine's generator gives for its seed (eighths and sixteenths, the
// first and fifth eighth always live, jumps beyond the ring returning live), the fall
// back to the dry sound when the deck stops, finite output over every signal and rate,
// and processing (an enable included) free of allocation.
#include "engine/core/EngineListener.h"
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
#include "tests/engine/support/RecordingObserver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

/** A re-order unit whose processing the test can run without the base's level ramp. */
class ShuffleProbe : public Shuffle
{
public:
    using Shuffle::processImp;
    using Shuffle::Shuffle;
};

/** Deterministic full-scale noise. */
double noise(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return double(state) / 2147483648.0 - 1.0;
}

class ShuffleTest : public ::testing::Test
{
protected:
    ShuffleTest()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
        , m_listener(new EngineListener(m_map.get()))
        , m_timer(new PellorTimer(m_map.get()))
    {
        m_timer->setEngine(nullptr);
        m_timer->captureOwnerThreadId();
        m_listener->attachTimer(m_timer.get());
        m_listener->addObserver(&m_recorder);
        m_map->registerProperty("/Constants/NumFX", StringTranslator::createInitialState("2", false), true);
        Effect::setBufferSize(4096);
    }
    ~ShuffleTest() override
    {
        m_listener->removeObserver(&m_recorder);
        Effect::releaseBuffers();
        zem::RetireList::releaseRetired();
        EngineRandom::seed(1);
    }

    std::string lastValueLabel() const
    {
        const std::vector<std::string> calls = m_recorder.calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind("setParameterKnobValueLabel", 0) == 0)
                return *it;
        return {};
    }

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

    zem::refptr<StateMap> m_map;
    zem::refptr<EngineListener> m_listener;
    zem::refptr<PellorTimer> m_timer;
    RecordingObserver m_recorder;
};

TEST_F(ShuffleTest, IsCreatedByNameThroughTheRackWithItsLabels)
{
    EffectsRack rack(Deck4, m_listener.get(), nullptr, nullptr);
    m_recorder.clear();
    rack.setEffect(1, "Re-Order");
    ASSERT_NE(dynamic_cast<Shuffle*>(rack.slotValues(1).effect.get()), nullptr);
    std::vector<std::string> labels;
    for (const std::string& call : m_recorder.calls())
        if (call.rfind("setParameter", 0) == 0)
            labels.push_back(call);
    EXPECT_EQ(labels, (std::vector<std::string>{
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
    for (const Case c : {Case{120.0, 1.0, false}, Case{120.0, 0.7, true}, Case{50.0, 1.0, false},
                         Case{120.0, 0.0, false}}) {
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
            EXPECT_EQ(offsetsSeen, std::set<long>{0});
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

TEST_F(ShuffleTest, OutputStaysFiniteForEverySignalRateAndRateChange)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int signal = 0; signal < 3; ++signal) { // silence, noise, DC
            zem::refptr<Shuffle> unit(new Shuffle(Deck1, -1, rate, m_listener.get()));
            unit->setSendLevel(1.0);
            unit->setEnabled(true);
            std::uint32_t state = 13;
            double phase = 0.0;
            for (double current : {rate, 0.0, rate, 32000.0}) {
                unit->setSampleRate(current);
                for (int b = 0; b < 150; ++b) {
                    std::vector<double> left(512), right(512);
                    for (int i = 0; i < 512; ++i) {
                        left[std::size_t(i)] = signal == 0 ? 0.0 : signal == 1 ? noise(state) : 1.0;
                        right[std::size_t(i)] = signal == 0 ? 0.0 : signal == 1 ? noise(state) : -1.0;
                    }
                    unit->setTempo(b == 70 ? 0.0 : 40.0 + b);
                    unit->setParameterKnobValue(0, (b % 11) / 10.0);
                    unit->setParameterButtonState(0, b % 3 == 0);
                    unit->setBarPhase(phase);
                    phase = std::fmod(phase + 0.041, 1.0);
                    unit->process(left.data(), right.data(), 512, false);
                    for (int i = 0; i < 512; ++i)
                        ASSERT_TRUE(std::isfinite(left[std::size_t(i)]) && std::isfinite(right[std::size_t(i)]))
                            << "rate " << rate << " signal " << signal << " current rate " << current;
                }
            }
        }
    }
}

TEST_F(ShuffleTest, ProcessingAndAPreparedEnableAllocateNothing)
{
    zem::refptr<Shuffle> unit(new Shuffle(Deck1, 0, 96000.0, m_listener.get()));
    unit->setSendLevel(1.0);
    const zem::refptr<Effect::PreparedState> prepared = unit->prepareState(96000.0);
    std::vector<double> left(512, 0.5), right(512, -0.5);
    const AllocationCounter::Counts counts = testsupport::runOnRealTimeThread([&] {
        unit->offerPreparedState(prepared.get());
        unit->setEnabled(true);
        unit->offerPreparedState(nullptr);
        for (int b = 0; b < 300; ++b) {
            unit->setTempo(120.0 + b % 7);
            unit->setParameterKnobValue(0, (b % 10) / 10.0);
            unit->setParameterButtonState(0, b % 2 == 0);
            unit->setBarPhase(std::fmod(b * 0.01, 1.0));
            unit->process(left.data(), right.data(), 512, false);
        }
        unit->setEnabled(false);
    });
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocation(s), " << counts.frees << " free(s)";
    m_timer->process();
}

} // namespace

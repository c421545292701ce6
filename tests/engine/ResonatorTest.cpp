// The resonator unit: its labels and note names, the comb's delay and feedback per
// knob and button, its echoes and resonance. Finite output over every signal and rate:
// EffectUnitsTableTest.
#include "engine/effects/Resonator.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ResonatorTest_cpp {

using namespace enginetest;

TEST(ResonatorTest, ReportsItsLabelsAndTheNoteItSounds)
{
    SingleUnitRack h;
    h.makeRack(44100.0);
    h.rack->setEffect(2, "Resonator");
    Resonator* unit = h.unit<Resonator>(2);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(h.reported(2),
              (std::vector<std::string> {
                  "setParameterKnobLabel(1, 2, \"\")",
                  "setParameterButtonLabel(1, 2, \"\")",
                  "setParameterKnobLabel(1, 2, \"Pitch\")",
                  "setParameterKnobToolTip(1, 2, \"Pitch\")",
                  "setParameterButtonLabel(1, 2, \"S/L\")",
                  "setParameterButtonToolTip(1, 2, \"Short/Long\")",
                  "setParameterKnobValueLabel(1, 2, \"E0\")",
              }));

    const struct
    {
        double knob;
        const char* label;
        int delay;
    } cases[] = {
        {0.0, "E0", 1070}, {0.03125, "F0", 1009}, {0.25, "C1", 674}, {0.375, "E1", 535}, {1.0, "C3", 168},
    };
    h.enable(2, "Resonator", 0.0);
    std::vector<double> left(16), right(16);
    h.run(left, right);
    unit = h.unit<Resonator>(2);
    for (const auto& c : cases) {
        h.rack->setParameterKnobValue(2, 0, c.knob);
        h.run(left, right);
        EXPECT_EQ(h.lastValueLabel(2), c.label) << c.knob;
        EXPECT_EQ(unit->block()->getDelay(), c.delay) << c.knob;
    }
}

TEST(ResonatorTest, ButtonChoosesTheRingLength)
{
    const struct
    {
        double knob;
        bool longRing;
        double feedback;
        double gain;
    } cases[] = {
        {0.0, false, 0.7, double(0.85f)},
        {0.0, true, 0.9, 0.5},
        {1.0, false, 1.0 - std::pow(2.0, -32.0 / 12.0) * 0.3, 0.5},
    };
    for (const auto& c : cases) {
        zem::refptr<Resonator> unit(new Resonator(Deck1, -1, 44100.0, nullptr));
        unit->setParameterKnobValue(0, c.knob);
        unit->setParameterButtonState(0, c.longRing);
        EXPECT_EQ(unit->block()->getLineLength(), 1070);
        EXPECT_NEAR(unit->block()->getFeedbackTarget(), c.feedback, 1e-6) << c.knob << ' ' << c.longRing;
        EXPECT_EQ(unit->block()->getOutputGain(), c.gain) << c.knob << ' ' << c.longRing;
    }
}

// With the wet level and feedback settled, an impulse comes back every delay frames,
// scaled by the output gain and then by the feedback each time round.
TEST(ResonatorTest, AnImpulseEchoesEveryDelayAndDecays)
{
    zem::refptr<ResonatorImp> block(new ResonatorImp(44100.0, nullptr));
    block->setParametre(0.375, false); // delay 535, feedback 0.85, gain 0.5
    std::vector<double> in(4000, 0.0), outL(in.size()), outR(in.size());
    block->Traitement(in.data(), in.data(), outL.data(), outR.data(), int(in.size()), 1.0, false);
    ASSERT_NEAR(block->getWetLevel(), 1.0, 1e-12);

    const int n = 535 * 4;
    std::vector<double> impulse(std::size_t(n) + 1, 0.0);
    impulse[0] = 1.0;
    outL.assign(impulse.size(), 0.0);
    outR.assign(impulse.size(), 0.0);
    block->Traitement(impulse.data(), impulse.data(), outL.data(), outR.data(), int(impulse.size()), 1.0, false);
    double expected = 0.5;
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(outL[std::size_t(535 * k)], expected, 1e-5) << "echo " << k;
        EXPECT_NEAR(outL[std::size_t(535 * k - 1)], 0.0, 1e-5);
        expected *= block->getFeedback();
    }
}

// The comb rings at rate / delay: a sine on that note comes out far louder than one a
// little beside it, and even full-scale DC at the long ring stays bounded.
TEST(ResonatorTest, RingsOnItsNoteAndStaysBounded)
{
    auto gainAt = [](double frequency) {
        zem::refptr<ResonatorImp> block(new ResonatorImp(44100.0, nullptr));
        block->setParametre(0.375, true);
        std::vector<double> left, right;
        UnitSignal::fill(UnitSignal::Sine, left, right, 44100, 44100.0, frequency, 0.1);
        std::vector<double> outL(left.size()), outR(left.size());
        block->Traitement(left.data(), right.data(), outL.data(), outR.data(), int(left.size()), 1.0, false);
        return peak(outL, 22050) / 0.1;
    };
    const double note = 44100.0 / 535.0;
    EXPECT_GT(gainAt(note), 3.0 * gainAt(note * std::pow(2.0, 0.5 / 12.0)));

    zem::refptr<ResonatorImp> block(new ResonatorImp(44100.0, nullptr));
    block->setParametre(1.0, true);
    std::vector<double> left, right;
    UnitSignal::fill(UnitSignal::DC, left, right, 44100 * 2, 44100.0);
    std::vector<double> outL(left.size()), outR(left.size());
    block->Traitement(left.data(), right.data(), outL.data(), outR.data(), int(left.size()), 1.0, false);
    // Steady state: the line holds 1 / (1 − feedback) and the output half of it.
    const double feedback = block->getFeedback();
    EXPECT_LE(peak(outL), 0.5 / (1.0 - feedback) + 1e-3);
    EXPECT_NEAR(outL.back(), 0.5 / (1.0 - feedback), 1e-2);
}

} // namespace ResonatorTest_cpp

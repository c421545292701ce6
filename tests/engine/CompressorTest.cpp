// The compressor unit: its labels, the gain curve at the drive extremes, attack and
// release. Finite output over every signal and rate: EffectUnitsTableTest.
#include "engine/effects/Compressor.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace CompressorTest_cpp {

using namespace enginetest;

TEST(CompressorTest, ReportsItsLabelsAndKnobAsPercent)
{
    SingleUnitRack h;
    h.makeRack(44100.0);
    h.rack->setEffect(1, "Compressor");
    ASSERT_NE(h.unit<Compressor>(1), nullptr);
    EXPECT_EQ(h.reported(1),
              (std::vector<std::string> {
                  "setParameterKnobLabel(1, 1, \"\")",
                  "setParameterButtonLabel(1, 1, \"\")",
                  "setParameterKnobLabel(1, 1, \"Release\")",
                  "setParameterKnobToolTip(1, 1, \"Release\")",
                  "setParameterButtonLabel(1, 1, \"Attack\")",
                  "setParameterButtonToolTip(1, 1, \"Fast Attack\")",
                  "setParameterKnobValueLabel(1, 1, \"0%\")",
              }));

    const struct
    {
        double knob;
        const char* label;
    } cases[] = {{0.0, "0%"}, {0.5, "50%"}, {0.999, "99%"}, {1.0, "100%"}};
    std::vector<double> left(16), right(16);
    for (const auto& c : cases) {
        h.rack->setParameterKnobValue(1, 0, c.knob);
        h.run(left, right);
        EXPECT_EQ(h.lastValueLabel(1), c.label) << c.knob;
    }
    // A button change sets the knob's label and tool tip again.
    h.m_recorder.clear();
    h.rack->setParameterButtonState(1, 0, true);
    h.run(left, right);
    const std::vector<std::string> labels = h.reported(1, "setParameterKnob");
    EXPECT_NE(std::find(labels.begin(), labels.end(), "setParameterKnobToolTip(1, 1, \"Release\")"), labels.end());
}

TEST(CompressorTest, KnobSetsTheReleaseAndTheButtonMakesTheAttackInstant)
{
    for (double rate : {44100.0, 96000.0}) {
        zem::refptr<Compressor> unit(new Compressor(Deck1, -1, rate, nullptr));
        unit->setParameterKnobValue(0, 0.5);
        EXPECT_DOUBLE_EQ(unit->block()->getReleaseCoefficient(), 1.0 - std::exp(-std::exp(0.9) / rate));
        EXPECT_DOUBLE_EQ(unit->block()->getAttackCoefficient(), 1.0 - std::exp(-1500.0 / rate));
        unit->setParameterButtonState(0, true);
        EXPECT_EQ(unit->block()->getAttackCoefficient(), 1.0);
    }
}

// Send level 0: drive 1, and peaks of 0.25 keep the envelope at its floor of 0.5, so the
// gain is 0.5 − 2/27 × 0.25 everywhere.
TEST(CompressorTest, QuietInputAtLevelZeroComesOutAtAFixedGain)
{
    zem::refptr<CompressorImp> block(new CompressorImp(44100.0, nullptr));
    block->setCoefficients(1.0 - std::exp(-1500.0 / 44100.0), 1.0 - std::exp(-std::exp(2.4) / 44100.0));
    std::vector<double> left, right, outL(4410), outR(4410);
    UnitSignal::fill(UnitSignal::Sine, left, right, 4410, 44100.0, 440.0, 0.25);
    block->Traitement(left.data(), right.data(), outL.data(), outR.data(), 4410, 0.0);
    const double gain = 0.5 - 2.0 / 27.0 * 0.25;
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_NEAR(outL[i], left[i] * gain, 1e-12) << i;
}

// Send level 1: drive 8; a full-scale sine drives the envelope to about 8 and the
// output peaks settle near 0.5, while a quiet sine keeps far more of its level.
TEST(CompressorTest, LoudInputAtFullLevelSettlesNearHalfScale)
{
    auto run = [](double amplitude) {
        zem::refptr<CompressorImp> block(new CompressorImp(44100.0, nullptr));
        block->setCoefficients(1.0 - std::exp(-1500.0 / 44100.0), 1.0 - std::exp(-std::exp(2.4) / 44100.0));
        std::vector<double> left, right;
        UnitSignal::fill(UnitSignal::Sine, left, right, 44100, 44100.0, 1000.0, amplitude);
        std::vector<double> outL(left.size()), outR(left.size());
        block->Traitement(left.data(), right.data(), outL.data(), outR.data(), int(left.size()), 1.0);
        EXPECT_NEAR(block->getDriveGain(), 8.0, 1e-9);
        return peak(outL, 22050) / amplitude;
    };
    const double loud = run(1.0);
    EXPECT_NEAR(loud, 0.5, 0.03);
    const double quiet = run(0.05); // drive 8 brings it to 0.4: under the knee
    EXPECT_GT(quiet, 4.0 * loud) << "gain is reduced above the threshold";
}

} // namespace CompressorTest_cpp

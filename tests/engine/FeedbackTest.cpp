// The feedback unit: its labels, the loop's length and coefficient, and the self-running
// drone that stays within ±0.2. Finite output over every signal and rate:
// EffectUnitsTableTest.
#include "engine/effects/Feedback.h"
#include "tests/engine/support/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace FeedbackTest_cpp {

using namespace enginetest;

TEST(FeedbackTest, ReportsItsLabelsAndDriveValue)
{
    SingleUnitRack h;
    h.makeRack(44100.0);
    h.rack->setEffect(0, "Feedback");
    ASSERT_NE(h.unit<Feedback>(0), nullptr);
    // The expected list fixes the order as well as the content: the slot's knob and button labels
    // are emptied first, then "Drive" and the value text for knob 0 arrive. The button label stays
    // empty.
    EXPECT_EQ(h.reported(0),
              (std::vector<std::string> {
                  "setParameterKnobLabel(1, 0, \"\")",
                  "setParameterButtonLabel(1, 0, \"\")",
                  "setParameterKnobLabel(1, 0, \"Drive\")",
                  "setParameterButtonLabel(1, 0, \"\")",
                  "setParameterKnobValueLabel(1, 0, \"Drive: 0 %\")",
              }));
    // Percentages are cut, not rounded: 0.257 is 25.7 % and must read "25 %".
    const struct
    {
        double knob;
        const char* label;
    } cases[] = {{0.5, "Drive: 50 %"}, {0.257, "Drive: 25 %"}, {1.0, "Drive: 100 %"}};
    std::vector<double> left(16), right(16);
    for (const auto& c : cases) {
        h.rack->setParameterKnobValue(0, 0, c.knob);
        h.run(left, right);
        EXPECT_EQ(h.lastValueLabel(0), c.label) << c.knob;
    }
}

TEST(FeedbackTest, LoopIsOnePeriodOf55HzAndTheKnobSetsItsCoefficient)
{
    // The loop length is rate / 55 rounded to the nearest frame: 44100 / 55 = 801.8 gives 802, and
    // 96000 / 55 = 1745.5 gives 1745. Rate 0 still has to leave one frame.
    const struct
    {
        double rate;
        int frames;
    } cases[] = {{44100.0, 802}, {48000.0, 873}, {96000.0, 1745}, {0.0, 1}};
    for (const auto& c : cases) {
        zem::refptr<Feedback> unit(new Feedback(Deck1, -1, c.rate, nullptr));
        EXPECT_EQ(unit->block()->getLoopLength(), c.frames) << c.rate;
    }
    zem::refptr<Feedback> unit(new Feedback(Deck1, -1, 44100.0, nullptr));
    unit->setParameterKnobValue(0, 0.5);
    // This comes to 0.2875 × 12000 / 44100, about 0.0782. The constants are floats widened to
    // double; plain 0.95 and 0.05 would miss the few-ulp tolerance.
    EXPECT_DOUBLE_EQ(unit->block()->getCoefficient(), (double(0.95f) * 0.25 + double(0.05f)) * 12000.0 / 44100.0);
    unit->setParameterButtonState(0, true);
    EXPECT_TRUE(unit->block()->getDrive());
}

// The loop gain at low frequencies is 2, so even a silent input grows into a drone that
// swings between −0.2 and 0.2 at every knob setting, and never beyond.
TEST(FeedbackTest, SilenceGrowsIntoABoundedDrone)
{
    for (double knob : {0.0, 0.5, 1.0}) {
        zem::refptr<Feedback> unit(new Feedback(Deck1, -1, 44100.0, nullptr));
        unit->setParameterKnobValue(0, knob);
        std::vector<double> in(44100 * 3, 0.0), outL(in.size()), outR(in.size());
        unit->block()->Traitement(in.data(), in.data(), outL.data(), outR.data(), int(in.size()), 0.0, false);
        // Only the last half second of the three is measured, so the drone has had 2.5 s to grow
        // out of silence. The upper bounds below cover the whole run, growth included.
        const double drone = peak(outL, in.size() - 22050);
        EXPECT_GT(drone, 0.19) << knob;
        EXPECT_LE(peak(outL), 0.2 + 1e-9) << knob;
        EXPECT_LE(peak(outR), 0.2 + 1e-9) << knob;
    }
}

TEST(FeedbackTest, AddsAtMostTwoTenthsToLoudInput)
{
    zem::refptr<Feedback> unit(new Feedback(Deck1, -1, 48000.0, nullptr));
    unit->setParameterKnobValue(0, 1.0);
    std::vector<double> left, right;
    UnitSignal::fill(UnitSignal::FullScaleNoise, left, right, 48000, 48000.0);
    std::vector<double> outL(left.size()), outR(left.size());
    unit->block()->Traitement(left.data(), right.data(), outL.data(), outR.data(), int(left.size()), 0.0, false);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Full-scale noise is itself far above 0.2, so the bound applies to the difference from
        // the input, sample by sample. This also requires the dry signal to pass at unity gain.
        ASSERT_LE(std::fabs(outL[i] - left[i]), 0.2 + 1e-9) << i;
        ASSERT_LE(std::fabs(outR[i] - right[i]), 0.2 + 1e-9) << i;
    }
}

} // namespace FeedbackTest_cpp

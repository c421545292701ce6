// The phase-alignment meters of the master section: the decks' bar positions, written as
// the decks' play-and-cue controls write them, give the meters of decks 1 and 2, decks 3
// and 4 and the pair a controller's deck switches address: 0.5 in phase, above when the
// right deck is ahead, saturating a third of a beat off, smoothed report by report, and
// recomputed only when the higher-numbered deck of a pair reports.
#include "tests/controls/support/MasterTempoHarness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace MasterTempoAlignmentTest_cpp {

using namespace controlstest;

/** Each report moves a meter this share of the way to its target. */
constexpr float kSmoothing = 0.2f;

/** The target a first report aims at, from the meter it moved away from 0.5. */
double targetFrom(float meter)
{
    return 0.5 + (double(meter) - 0.5) / double(kSmoothing);
}

struct AlignmentCase
{
    float left;  // the left deck's position in its bar, beats
    float right; // the right deck's
    double target;
};

std::ostream& operator<<(std::ostream& out, const AlignmentCase& c)
{
    return out << "left " << c.left << ", right " << c.right;
}

class MasterTempoAlignment : public ::testing::TestWithParam<AlignmentCase>
{
protected:
    MasterTempoHarness h;
};

TEST_P(MasterTempoAlignment, TheFixedPairsAimAtTheTargetOfTheirPhaseDifference)
{
    const AlignmentCase& c = GetParam();
    h.setDeckPhase(0, c.left);
    h.setDeckPhase(1, c.right);
    EXPECT_NEAR(targetFrom(h.value("PhaseAlignmentDeck12")), c.target, 1e-3);
    h.setDeckPhase(2, c.left);
    h.setDeckPhase(3, c.right);
    EXPECT_NEAR(targetFrom(h.value("PhaseAlignmentDeck34")), c.target, 1e-3);
}

TEST_P(MasterTempoAlignment, TheSwitchedPairComparesTheDecksTheControllerAddresses)
{
    const AlignmentCase& c = GetParam();
    // Deck 4 on the left, deck 1 on the right: here the left deck is the higher-numbered
    // one, whose report recomputes the pair.
    h.setDeckSwitches(3, 0);
    h.setDeckPhase(0, c.right);
    ASSERT_FLOAT_EQ(h.value("PhaseAlignmentDeckSwitch"), 0.5f);
    h.setDeckPhase(3, c.left);
    EXPECT_NEAR(targetFrom(h.value("PhaseAlignmentDeckSwitch")), c.target, 1e-3);
}

// A quarter of a beat is a sixteenth of the bar; differences go the shorter way round
// the bar, and from about 0.3 beat on the meter stays at its end.
INSTANTIATE_TEST_SUITE_P(Differences, MasterTempoAlignment,
                         ::testing::Values(AlignmentCase {1.0f, 1.0f, 0.5}, AlignmentCase {1.0f, 1.25f, 0.935},
                                           AlignmentCase {1.25f, 1.0f, 0.065}, AlignmentCase {2.0f, 2.1f, 0.709},
                                           AlignmentCase {0.5f, 0.8f, 1.0}, AlignmentCase {1.0f, 3.0f, 1.0},
                                           AlignmentCase {3.0f, 1.0f, 0.0}, AlignmentCase {0.25f, 3.75f, 0.0},
                                           AlignmentCase {3.75f, 0.25f, 1.0}, AlignmentCase {3.9f, 0.1f, 0.8641}));

TEST(MasterTempoAlignmentTest, ReportsMoveTheMeterAFifthOfTheWayEachTime)
{
    MasterTempoHarness h;
    h.setDeckPhase(0, 1.0f);
    const float expected[] = {0.6f, 0.68f, 0.744f, 0.7952f, 0.83616f};
    for (float meter : expected) {
        h.setDeckPhase(1, 3.0f);
        EXPECT_NEAR(h.value("PhaseAlignmentDeck12"), meter, 1e-6);
    }
    // In phase again: back down by a fifth of the distance.
    h.setDeckPhase(1, 1.0f);
    EXPECT_NEAR(h.value("PhaseAlignmentDeck12"), 0.83616f + (0.5f - 0.83616f) * kSmoothing, 1e-6);
}

TEST(MasterTempoAlignmentTest, OnlyTheHigherNumberedDeckOfAPairRecomputesIt)
{
    // The controller's switches address decks 2 (left) and 3 (right).
    MasterTempoHarness h;
    h.setDeckPhase(0, 1.0f);
    h.setDeckPhase(0, 2.0f);
    EXPECT_FLOAT_EQ(h.value("PhaseAlignmentDeck12"), 0.5f);
    h.setDeckPhase(1, 2.25f);
    EXPECT_GT(h.value("PhaseAlignmentDeck12"), 0.5f);
    EXPECT_FLOAT_EQ(h.value("PhaseAlignmentDeckSwitch"), 0.5f) << "deck 2 is the lower deck of the switched pair";

    h.setDeckPhase(2, 3.0f);
    EXPECT_FLOAT_EQ(h.value("PhaseAlignmentDeck34"), 0.5f) << "deck 3 is the lower deck of its pair";
    EXPECT_GT(h.value("PhaseAlignmentDeckSwitch"), 0.5f) << "and the higher deck of the switched pair";
    h.setDeckPhase(3, 3.2f);
    EXPECT_GT(h.value("PhaseAlignmentDeck34"), 0.5f);
}

TEST(MasterTempoAlignmentTest, TheSwitchedPairWaitsForBothSwitches)
{
    // The controller layer gives its switches their States one after the other.
    MasterSectionHarness h;
    const auto phase = [&](int d, float beats) {
        h.translator<NormalizedFloatTranslator>(d, "Phase")->setValue(beats / 4.0f);
    };
    h.map->registerProperty("/Engine/ControllerDevicesControl/DeckSwitchLeft",
                            StringListTranslator::createInitialState(0, 0, "Deck 1,Deck 2,Deck 3,Deck 4"), true);
    for (int round = 0; round < 3; ++round)
        for (int d = 0; d < 4; ++d)
            phase(d, float(d + round) * 0.3f);
    EXPECT_FLOAT_EQ(h.value("PhaseAlignmentDeckSwitch"), 0.5f) << "a switch without State names no deck";
    EXPECT_NE(h.value("PhaseAlignmentDeck12"), 0.5f) << "the fixed pairs work meanwhile";

    h.map->registerProperty("/Engine/ControllerDevicesControl/DeckSwitchRight",
                            StringListTranslator::createInitialState(1, 1, "Deck 1,Deck 2,Deck 3,Deck 4"), true);
    phase(0, 1.0f);
    phase(1, 1.25f);
    EXPECT_NEAR(targetFrom(h.value("PhaseAlignmentDeckSwitch")), 0.935, 1e-3);
}

} // namespace MasterTempoAlignmentTest_cpp

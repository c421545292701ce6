// The crossfader properties as the master output hears them: the real engine renders
// offline with a constant line input on deck 1 (left side, left channel) and on deck 3
// (right side, right channel), so the master's left channel carries the left side's gain
// and its right channel the right side's. Position and curve give the gains of the
// engine's standard law; side assignment, swap, transform and pre-fade listening move
// the decks between the gains.
#include "tests/controls/support/MasterSectionHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace CrossfaderRenderTest_cpp {

using namespace controlstest;

constexpr float kLevel = 0.25f;
// The engine adds a denormal guard and ramps its gains: well below what a wrong gain shows.
constexpr double kTolerance = 1e-4;

class CrossfaderRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.useLineInputs();
        // The master at unity: a level heard is the crossfader's alone.
        h.setValue("MasterVolume", 1.0f);
    }

    /** The gains of the left and right sides, heard on deck 1 and deck 3. */
    MasterLevels gains()
    {
        const MasterLevels levels = h.renderConstant({{{kLevel, 0.0f}, {0, 0}, {0.0f, kLevel}, {0, 0}}});
        return {levels.left / kLevel, levels.right / kLevel};
    }

    /** How loud deck d's constant input reaches the master (left channel). */
    double deckGain(int d)
    {
        std::array<std::array<float, 2>, 4> inputs {};
        inputs[size_t(d)] = {kLevel, kLevel};
        return h.renderConstant(inputs).left / kLevel;
    }

    MasterSectionHarness h;
};

struct GainCase
{
    float curve;
    float position;
    double left;
    double right;
};

std::ostream& operator<<(std::ostream& out, const GainCase& c)
{
    return out << "curve " << c.curve << ", position " << c.position;
}

class CrossfaderGainTable : public CrossfaderRenderTest, public ::testing::WithParamInterface<GainCase>
{};

TEST_P(CrossfaderGainTable, PositionAndCurveGiveTheSideGains)
{
    const GainCase& c = GetParam();
    h.setValue("CrossfaderCurve", c.curve);
    h.setValue("Crossfader", c.position);
    const MasterLevels g = gains();
    EXPECT_NEAR(g.left, c.left, kTolerance);
    EXPECT_NEAR(g.right, c.right, kTolerance);
}

// Curve 0 is constant power (the square root of each side's share), 0.5 linear with full
// level from the middle on (twice the share, at most 1), between them a blend of both,
// and above 0.5 ever steeper cuts (the share over 1 - curve, the curve at most 0.97).
INSTANTIATE_TEST_SUITE_P(Gains, CrossfaderGainTable,
                         ::testing::Values(GainCase {0.0f, 0.0f, 1.0, 0.0}, GainCase {0.0f, 0.25f, 0.8660254, 0.5},
                                           GainCase {0.0f, 0.5f, 0.7071068, 0.7071068},
                                           GainCase {0.0f, 0.9f, 0.3162278, 0.9486833}, GainCase {0.0f, 1.0f, 0.0, 1.0},
                                           GainCase {0.25f, 0.25f, 0.9330127, 0.5},
                                           GainCase {0.25f, 0.5f, 0.8535534, 0.8535534},
                                           GainCase {0.5f, 0.1f, 1.0, 0.2}, GainCase {0.5f, 0.5f, 1.0, 1.0},
                                           GainCase {0.5f, 0.75f, 0.5, 1.0}, GainCase {0.9f, 0.5f, 1.0, 1.0},
                                           GainCase {0.9f, 0.95f, 0.5, 1.0}, GainCase {0.9f, 0.99f, 0.1, 1.0},
                                           GainCase {1.0f, 0.99f, 0.3333333, 1.0}));

TEST_F(CrossfaderRenderTest, ANewCurveReshapesTheStandingPosition)
{
    h.setValue("Crossfader", 0.25f);
    EXPECT_NEAR(gains().left, 1.0, kTolerance);
    h.setValue("CrossfaderCurve", 0.0f);
    const MasterLevels g = gains();
    EXPECT_NEAR(g.left, 0.8660254, kTolerance);
    EXPECT_NEAR(g.right, 0.5, kTolerance);
}

TEST_F(CrossfaderRenderTest, EachDeckIsHeardThroughTheSideItIsOn)
{
    h.setValue("Crossfader", 0.0f);
    EXPECT_NEAR(deckGain(0), 1.0, kTolerance);
    EXPECT_NEAR(deckGain(1), 1.0, kTolerance);
    EXPECT_NEAR(deckGain(2), 0.0, kTolerance);
    EXPECT_NEAR(deckGain(3), 0.0, kTolerance);

    h.toggle(MasterSectionHarness::side(0, false), true);
    EXPECT_NEAR(deckGain(0), 0.0, kTolerance) << "deck 1 now on the right";
    h.setValue("Crossfader", 1.0f);
    EXPECT_NEAR(deckGain(0), 1.0, kTolerance);
    EXPECT_NEAR(deckGain(1), 0.0, kTolerance);

    // On neither side, a deck skips the crossfader.
    h.toggle(MasterSectionHarness::side(1, true), false);
    EXPECT_NEAR(deckGain(1), 1.0, kTolerance);
    h.setValue("Crossfader", 0.0f);
    EXPECT_NEAR(deckGain(1), 1.0, kTolerance);
}

TEST_F(CrossfaderRenderTest, TheSwapMovesEveryDeckToTheOtherSide)
{
    h.setValue("Crossfader", 0.0f);
    h.fire("CrossfaderInverted");
    const MasterLevels g = gains();
    EXPECT_NEAR(g.left, 0.0, kTolerance) << "deck 1 now on the right";
    EXPECT_NEAR(g.right, 1.0, kTolerance) << "deck 3 now on the left";
    EXPECT_NEAR(deckGain(1), 0.0, kTolerance);
    EXPECT_NEAR(deckGain(3), 1.0, kTolerance);
}

TEST_F(CrossfaderRenderTest, ATransformOpensItsSideWhileHeld)
{
    h.setValue("Crossfader", 0.0f);
    h.toggle("CrossfaderTransformRight", true);
    MasterLevels g = gains();
    EXPECT_NEAR(g.left, 1.0, kTolerance);
    EXPECT_NEAR(g.right, 1.0, kTolerance);
    h.toggle("CrossfaderTransformRight", false);
    g = gains();
    EXPECT_NEAR(g.left, 1.0, kTolerance);
    EXPECT_NEAR(g.right, 0.0, kTolerance);

    h.setValue("Crossfader", 1.0f);
    h.toggle("CrossfaderTransformLeft", true);
    EXPECT_NEAR(gains().left, 1.0, kTolerance);
    h.toggle("CrossfaderTransformLeft", false);
    EXPECT_NEAR(gains().left, 0.0, kTolerance);
}

TEST_F(CrossfaderRenderTest, PreFadeListeningLeavesTheMasterMixAlone)
{
    h.setValue("Crossfader", 0.01f);
    const MasterLevels before = gains();
    EXPECT_NEAR(before.right, 0.02, kTolerance);

    h.toggle("CrossFaderPFL", true);
    h.setValue("Crossfader", 0.9f);
    MasterLevels g = gains();
    EXPECT_NEAR(g.left, before.left, kTolerance) << "only the headphones follow";
    EXPECT_NEAR(g.right, before.right, kTolerance);

    h.toggle("CrossFaderPFL", false);
    g = gains();
    EXPECT_NEAR(g.left, before.left, kTolerance) << "back at the remembered position";
    EXPECT_NEAR(g.right, before.right, kTolerance);
    h.setValue("Crossfader", 0.9f);
    EXPECT_NEAR(gains().right, 1.0, kTolerance);
}

} // namespace CrossfaderRenderTest_cpp

// The master section's crossfader properties against the real engine's crossfaders: the
// styles and their variants choose the engine's algorithm, the selector and the buttons
// follow each other, the curve is editable with the standard style only, pre-fade
// listening may start only near an end and gives the master its position back, the
// transform buttons open one side, and each deck sits on one side at most.
#include "tests/controls/support/MasterSectionHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CrossfaderStylesTest_cpp {

using namespace controlstest;

// In the order of the style selector, where Freq is 1 and Morph is 4. Index 0 there is the
// standard style, which has no button in this list.
const char* const kStyleButtons[] = {"CrossfaderStyleFreq", "CrossfaderStyleDuck", "CrossfaderStyleCut",
                                     "CrossfaderStyleMorph"};

class CrossfaderStylesTest : public ::testing::Test
{
protected:
    /** The style buttons that are on. */
    std::vector<std::string> buttonsOn()
    {
        // Collects names instead of counting, so comparing with a one-element vector proves both
        // that the expected button is on and that the other three are off.
        std::vector<std::string> on;
        for (const char* button : kStyleButtons)
            if (h.on(button))
                on.emplace_back(button);
        return on;
    }

    MasterSectionHarness h;
};

struct StyleCase
{
    const char* button;
    const char* variantList; // null: the variant the list starts with
    // Selected only when variantList is set. Otherwise it just records which variant the list
    // starts with, for the printed case.
    int variant;
    // The engine's number for the style and variant together; 0 is the standard law.
    int algorithm;
    // The index the style selector should show once the button is on.
    int selected;
};

std::ostream& operator<<(std::ostream& out, const StyleCase& c)
{
    return out << c.button << " " << (c.variantList != nullptr ? c.variantList : "default") << " " << c.variant;
}

class CrossfaderStyleTable : public CrossfaderStylesTest, public ::testing::WithParamInterface<StyleCase>
{};

TEST_P(CrossfaderStyleTable, AStyleButtonChoosesItsAlgorithmAndShowsItsStyle)
{
    const StyleCase& c = GetParam();
    // The variant is chosen first, while the style is still off, so pressing the button has to
    // pick it up from the list.
    if (c.variantList != nullptr)
        h.select(c.variantList, c.variant);
    h.toggle(c.button, true);
    EXPECT_EQ(h.mainFader().getAlgorithm(), c.algorithm);
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), c.selected);
    EXPECT_FALSE(h.editable("CrossfaderCurve")) << "the curve shapes the standard law only";
    EXPECT_EQ(buttonsOn(), std::vector<std::string> {c.button});

    // Switching off the active style's button goes back to the standard style, which also makes
    // the curve editable again.
    h.toggle(c.button, false);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 0);
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), 0);
    EXPECT_TRUE(h.editable("CrossfaderCurve"));
}

// Freq, Cut and Morph count upwards from 1, 5 and 3, so Cut with variant 2 is 5 + 2 = 7. Duck runs
// the other way: variant 1 is 8 and variant 0 is 9.
INSTANTIATE_TEST_SUITE_P(Styles, CrossfaderStyleTable,
                         ::testing::Values(StyleCase {"CrossfaderStyleFreq", nullptr, 0, 1, 1},
                                           StyleCase {"CrossfaderStyleFreq", "CrossfaderFilterType", 1, 2, 1},
                                           StyleCase {"CrossfaderStyleDuck", nullptr, 1, 8,
                                                      2}, // "Band-Duck", the default
                                           StyleCase {"CrossfaderStyleDuck", "CrossfaderDuckType", 0, 9, 2},
                                           StyleCase {"CrossfaderStyleCut", nullptr, 0, 5, 3},
                                           StyleCase {"CrossfaderStyleCut", "CrossfaderCutType", 1, 6, 3},
                                           StyleCase {"CrossfaderStyleCut", "CrossfaderCutType", 2, 7, 3},
                                           StyleCase {"CrossfaderStyleMorph", nullptr, 0, 3, 4},
                                           StyleCase {"CrossfaderStyleMorph", "CrossfaderMorphType", 1, 4, 4}));

TEST_F(CrossfaderStylesTest, AnotherStyleButtonTakesOverFromTheActiveOne)
{
    h.toggle("CrossfaderStyleFreq", true);
    // Freq is not switched off first: the Duck button alone must clear it, move the selector and
    // send algorithm 8 for its default variant.
    h.toggle("CrossfaderStyleDuck", true);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 8);
    EXPECT_EQ(buttonsOn(), std::vector<std::string> {"CrossfaderStyleDuck"});
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), 2);
    EXPECT_FALSE(h.editable("CrossfaderCurve"));

    // A button whose style is not active goes off without effect.
    h.toggle("CrossfaderStyleMorph", false);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 8);
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), 2);
    EXPECT_FALSE(h.editable("CrossfaderCurve"));
}

TEST_F(CrossfaderStylesTest, TheSelectorSwitchesTheButtons)
{
    // The cut variant is set while another style is active and must be remembered: choosing Cut
    // next gives 7 and not the default 5.
    h.select("CrossfaderCutType", 2);
    h.select("CrossfaderStyleSelect", 3);
    EXPECT_EQ(buttonsOn(), std::vector<std::string> {"CrossfaderStyleCut"});
    EXPECT_EQ(h.mainFader().getAlgorithm(), 7);

    const struct
    {
        int choice;
        const char* button;
        int algorithm;
    } choices[] = {{1, "CrossfaderStyleFreq", 1},
                   {2, "CrossfaderStyleDuck", 8},
                   {4, "CrossfaderStyleMorph", 3},
                   {3, "CrossfaderStyleCut", 7}};
    // The first choice has to differ from Cut, which is already active, as a repeated choice does
    // nothing. Ending on Cut shows that its variant 2 outlived the other styles: the algorithm is
    // 7 again.
    for (const auto& c : choices) {
        SCOPED_TRACE(c.choice);
        h.select("CrossfaderStyleSelect", c.choice);
        EXPECT_EQ(buttonsOn(), std::vector<std::string> {c.button});
        EXPECT_EQ(h.mainFader().getAlgorithm(), c.algorithm);
        EXPECT_EQ(h.index("CrossfaderStyleSelect"), c.choice);
    }

    h.select("CrossfaderStyleSelect", 0);
    EXPECT_TRUE(buttonsOn().empty());
    EXPECT_EQ(h.mainFader().getAlgorithm(), 0);
    EXPECT_TRUE(h.editable("CrossfaderCurve"));
}

TEST_F(CrossfaderStylesTest, ChoosingTheActiveStyleAgainDoesNothing)
{
    h.select("CrossfaderStyleSelect", 3);
    ASSERT_EQ(h.mainFader().getAlgorithm(), 5);
    // The algorithm moved under the style's feet: a repeated choice would bring it back.
    h.wrapper->masterSection()->setCrossfaderAlgorithm(11);
    // No style in these tests uses 11, so it serves as a marker. If the repeated choice were acted
    // on, the algorithm would be back at 5.
    h.select("CrossfaderStyleSelect", 3);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 11);
    EXPECT_TRUE(h.on("CrossfaderStyleCut"));

    h.select("CrossfaderStyleSelect", 0);
    // The same check for the standard style, where a repeated choice would send 0 over the marker.
    h.wrapper->masterSection()->setCrossfaderAlgorithm(11);
    h.select("CrossfaderStyleSelect", 0);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 11) << "already standard";
}

TEST_F(CrossfaderStylesTest, AVariantListResendsTheActiveStyleWhicheverListItIs)
{
    h.select("CrossfaderFilterType", 1);
    h.toggle("CrossfaderStyleFreq", true);
    ASSERT_EQ(h.mainFader().getAlgorithm(), 2);
    h.wrapper->masterSection()->setCrossfaderAlgorithm(11);
    // Moved with a flag change, which the control does not act on.
    h.masterTranslator<StringListTranslator>("CrossfaderStyleSelect")->setValue(1.0f, 0, 5);
    // Value 1.0 is the last of the five entries, Morph. The selector now disagrees with the active
    // style, which is still Freq, so the next step shows which of the two the control goes by.
    ASSERT_EQ(h.index("CrossfaderStyleSelect"), 4);

    // This changes Duck's list while Freq is active. The control goes by the active style: it
    // sends Freq's algorithm 2 over the marker 11 and moves the selector back to 1.
    h.select("CrossfaderDuckType", 0);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 2) << "Freq's algorithm again";
    EXPECT_TRUE(h.on("CrossfaderStyleFreq"));
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), 1);

    // The copied variant is the one the duck style uses when chosen.
    h.toggle("CrossfaderStyleDuck", true);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 9);
}

TEST_F(CrossfaderStylesTest, ACutVariantOutsideTheThreePatternsKeepsTheAlgorithm)
{
    h.toggle("CrossfaderStyleDuck", true);
    // Starting from Duck's 8 makes a missing send visible. From the standard style, an algorithm
    // left alone could not be told from one reset to 0.
    ASSERT_EQ(h.mainFader().getAlgorithm(), 8);
    // A list with a fourth pattern, as a newer skin could bring it.
    h.masterProperty("CrossfaderCutType")
        ->replace(StringListTranslator::createInitialState(3, 3, "1/8 - 1/8,1/16 - 3/16,1/16 - 1/16,1/32 - 1/32"),
                  false);
    // The list stands at index 3, for which there is no algorithm. The rest of the style change
    // still takes place: button, selector and curve all follow Cut.
    h.toggle("CrossfaderStyleCut", true);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 8) << "no algorithm sent";
    EXPECT_FALSE(h.editable("CrossfaderCurve"));
    EXPECT_EQ(h.index("CrossfaderStyleSelect"), 3);
    EXPECT_EQ(buttonsOn(), std::vector<std::string> {"CrossfaderStyleCut"});
}

TEST(CrossfaderStyleSelect, TheFirstChangeAfterConstructionIsNotAChoice)
{
    // Not built through the fixture, because this test needs the harness in the state just after
    // construction, before the selector has changed once.
    MasterSectionHarness fresh(false);
    fresh.attachEngineWithoutRound();
    fresh.select("CrossfaderStyleSelect", 3);
    EXPECT_FALSE(fresh.on("CrossfaderStyleCut"));
    EXPECT_EQ(fresh.mainFader().getAlgorithm(), 0);
    // The same index as before, yet now it works. The first change was not taken as a choice, so
    // Cut is not the active style and this is no repeat.
    fresh.select("CrossfaderStyleSelect", 3);
    EXPECT_TRUE(fresh.on("CrossfaderStyleCut"));
    EXPECT_EQ(fresh.mainFader().getAlgorithm(), 5);
}

TEST_F(CrossfaderStylesTest, StyleInversionReachesTheEngineAndTheSwapFlipsIt)
{
    h.toggle("CrossfaderStyleInverted", true);
    EXPECT_TRUE(h.on("CrossfaderStyleInverted"));
    // Each swap flips the style inversion along with the deck sides, so a second swap restores it.
    h.fire("CrossfaderInverted");
    EXPECT_FALSE(h.on("CrossfaderStyleInverted"));
    h.fire("CrossfaderInverted");
    EXPECT_TRUE(h.on("CrossfaderStyleInverted"));
}

TEST_F(CrossfaderStylesTest, TheSwapExchangesEverySideAndLeavesDecksOnNeitherAlone)
{
    // Decks 1 and 2 start on the left and decks 3 and 4 on the right. The second argument of
    // side() is true for left, so this clears deck 4's right side.
    h.toggle(MasterSectionHarness::side(3, false), false); // deck 4 on neither side
    h.toggle("CrossfaderInverted", true);
    EXPECT_FALSE(h.on(MasterSectionHarness::side(0, true)));
    EXPECT_TRUE(h.on(MasterSectionHarness::side(0, false)));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(1, true)));
    EXPECT_TRUE(h.on(MasterSectionHarness::side(1, false)));
    EXPECT_TRUE(h.on(MasterSectionHarness::side(2, true)));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(2, false)));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(3, true)));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(3, false)));
    EXPECT_TRUE(h.on("CrossfaderStyleInverted"));

    // The swap acts on the change to on alone. If the release counted too, one press would swap
    // twice and leave everything as it was.
    h.toggle("CrossfaderInverted", false);
    EXPECT_TRUE(h.on(MasterSectionHarness::side(0, false))) << "the trigger's return to Idle swaps nothing";
    EXPECT_TRUE(h.on("CrossfaderStyleInverted"));
}

TEST_F(CrossfaderStylesTest, ADeckIsOnOneSideAtMost)
{
    // Switching one side on clears the other, so a deck moves across in one step.
    h.toggle(MasterSectionHarness::side(0, false), true);
    EXPECT_TRUE(h.on(MasterSectionHarness::side(0, false)));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(0, true)));
    h.toggle(MasterSectionHarness::side(0, true), true);
    EXPECT_TRUE(h.on(MasterSectionHarness::side(0, true)));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(0, false)));
    // Switching a side off does not bring the other back, which is how a deck ends up on neither.
    h.toggle(MasterSectionHarness::side(0, true), false);
    EXPECT_FALSE(h.on(MasterSectionHarness::side(0, true)));
    EXPECT_FALSE(h.on(MasterSectionHarness::side(0, false))) << "on neither side";
    EXPECT_TRUE(h.on(MasterSectionHarness::side(1, true))) << "the other decks stay";
}

struct PflBandCase
{
    float position;
    bool editable;
};

class CrossfaderPflBand : public CrossfaderStylesTest, public ::testing::WithParamInterface<PflBandCase>
{};

TEST_P(CrossfaderPflBand, PreFadeListeningMayStartOnlyNearAnEnd)
{
    const PflBandCase& c = GetParam();
    h.setValue("Crossfader", c.position);
    EXPECT_EQ(h.editable("CrossFaderPFL"), c.editable);
    // An exact comparison is possible because the position reaches the engine unchanged, merely
    // widened from float to double.
    EXPECT_EQ(h.mainFader().getFadeB(), double(c.position));
}

// The button is editable below 0.02 and above 0.98, with both limits excluded: 0.02 and 0.98 are
// refused, while 0.0199 and 0.9801 are accepted.
INSTANTIATE_TEST_SUITE_P(Positions, CrossfaderPflBand,
                         ::testing::Values(PflBandCase {0.0f, true}, PflBandCase {0.0199f, true},
                                           PflBandCase {0.02f, false}, PflBandCase {0.5f, false},
                                           PflBandCase {0.98f, false}, PflBandCase {0.9801f, true},
                                           PflBandCase {1.0f, true}));

TEST_F(CrossfaderStylesTest, PreFadeListeningKeepsTheMasterWhereTheFaderWas)
{
    // Pre-fade listening has to start inside the band near an end. The 0.01 set here is the
    // position that the master keeps and that the fader gets back.
    h.setValue("Crossfader", 0.01f);
    h.toggle("CrossFaderPFL", true);
    EXPECT_FLOAT_EQ(h.value("CrossfaderMasterValue"), 0.01f);
    EXPECT_FALSE(h.editable("CrossfaderCurve"));

    h.setValue("Crossfader", 0.6f);
    EXPECT_FLOAT_EQ(float(h.pflFader().getFadeB()), 0.6f) << "the headphones preview";
    EXPECT_FLOAT_EQ(float(h.mainFader().getFadeB()), 0.01f) << "the master stays";
    // 0.6 is outside the band, but the button stays editable while previewing; otherwise the
    // preview could not be ended from it.
    EXPECT_TRUE(h.editable("CrossFaderPFL"));

    // A repeated On only repeats the engine command: the remembered position stays.
    h.toggle("CrossFaderPFL", true);
    EXPECT_FLOAT_EQ(h.value("CrossfaderMasterValue"), 0.01f);

    // Styles chosen while previewing go to the preview's crossfader.
    h.toggle("CrossfaderStyleCut", true);
    EXPECT_EQ(h.pflFader().getAlgorithm(), 5);
    EXPECT_EQ(h.mainFader().getAlgorithm(), 0);
    // Puts the preview's crossfader back to the standard style before leaving.
    h.toggle("CrossfaderStyleCut", false);

    h.toggle("CrossFaderPFL", false);
    EXPECT_TRUE(h.editable("CrossfaderCurve"));
    EXPECT_FLOAT_EQ(h.value("Crossfader"), 0.01f);
    EXPECT_FLOAT_EQ(float(h.mainFader().getFadeB()), 0.01f);
    EXPECT_FALSE(h.editable("CrossFaderPFL")) << "previewed at 0.6: disabled until the fader moves";
    // The button is judged again when the fader moves, and 0.005 lies inside the band.
    h.setValue("Crossfader", 0.005f);
    EXPECT_TRUE(h.editable("CrossFaderPFL"));
}

TEST_F(CrossfaderStylesTest, LeavingPreFadeListeningNearAnEndKeepsTheButton)
{
    h.setValue("Crossfader", 0.99f);
    h.toggle("CrossFaderPFL", true);
    // The preview ends at 0.001, near the opposite end. On leaving, the button goes by this
    // preview position and not by the restored 0.99; the test above shows the difference, with the
    // button disabled after 0.6 although 0.01 came back.
    h.setValue("Crossfader", 0.001f);
    h.toggle("CrossFaderPFL", false);
    EXPECT_FLOAT_EQ(h.value("Crossfader"), 0.99f);
    EXPECT_TRUE(h.editable("CrossFaderPFL"));
}

TEST_F(CrossfaderStylesTest, TheCurveEditableFollowsPreFadeListeningUntilTheNextStyleChange)
{
    h.toggle("CrossfaderStyleDuck", true);
    ASSERT_FALSE(h.editable("CrossfaderCurve"));
    // Moves the fader to an end, where pre-fade listening may start.
    h.setValue("Crossfader", 1.0f);
    h.toggle("CrossFaderPFL", true);
    EXPECT_FALSE(h.editable("CrossfaderCurve"));
    h.toggle("CrossFaderPFL", false);
    EXPECT_TRUE(h.editable("CrossfaderCurve")) << "whatever the style";
    // Duck is still the active style, so changing its variant applies the style again and locks
    // the curve.
    h.select("CrossfaderDuckType", 0);
    EXPECT_FALSE(h.editable("CrossfaderCurve")) << "the next variant change sets it by the style again";
}

TEST_F(CrossfaderStylesTest, TheTransformButtonsHoldOneSideOpen)
{
    h.setValue("Crossfader", 0.2f);
    h.toggle("CrossfaderTransformRight", true);
    EXPECT_EQ(h.mainFader().getFadeB(), 1.0);
    // Fade A is one minus the position, 1 - 0.2 = 0.8, and the held right side does not affect it.
    EXPECT_FLOAT_EQ(float(h.mainFader().getFadeA()), 0.8f);
    // Moving the fader while a side is held still updates the free side: 1 - 0.7 = 0.3.
    h.setValue("Crossfader", 0.7f);
    EXPECT_EQ(h.mainFader().getFadeB(), 1.0) << "the held side stays open";
    EXPECT_FLOAT_EQ(float(h.mainFader().getFadeA()), 0.3f);
    h.toggle("CrossfaderTransformRight", false);
    // The release takes the fader's present position, 0.7, and not the 0.2 from when the button
    // was pressed.
    EXPECT_FLOAT_EQ(float(h.mainFader().getFadeB()), 0.7f);

    // The mirrored case: fade A is held at 1 while fade B keeps following the position.
    h.toggle("CrossfaderTransformLeft", true);
    EXPECT_EQ(h.mainFader().getFadeA(), 1.0);
    EXPECT_FLOAT_EQ(float(h.mainFader().getFadeB()), 0.7f);
    h.toggle("CrossfaderTransformLeft", false);
    EXPECT_FLOAT_EQ(float(h.mainFader().getFadeA()), 0.3f);
}

} // namespace CrossfaderStylesTest_cpp

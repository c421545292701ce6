// Snapshots heard through the real engine, rendered offline: a tone at the third deck's
// line input, a snapshot applied (latched or held, on its own deck or taking another
// deck's values) and released, and the master measured before, during and after. Applying
// reaches the engine only through the mixer, effect and master controls' properties.
#include "tests/controls/support/SnapshotHarness.h"
#include "tests/controls/support/MasterSectionHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace SnapshotRenderTest_cpp {

using namespace controlstest;

// Zero-based, so index 2 is the third deck: the one whose button is DeckC and which the texts of
// the cases call deck 3.
constexpr int deck = 2;
// Long enough for ramps and filters to settle; the measured part holds whole periods.
constexpr int settleFrames = 13230; // 0.3 s
// 8820 frames for 0.2 s means 44100 frames a second. A tone at a multiple of 5 Hz completes whole
// periods in that time, so the level does not depend on the phase at which measuring starts.
constexpr int measureFrames = 8820; // 0.2 s
const Tone tone {0.0, 0.1, 1000.0};

class SnapshotRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        e.fx.openLineInput(deck);
        // The user has moved the channel since start-up: these are the values beneath.
        setValueAt(map(), controls::mixerPropertyPath(deck, "Volume"), 0.8f);
        // Neither value is one the snapshots store, so a release that left the snapshot's values
        // in place would show in the comparison with the values beneath.
        setValueAt(map(), controls::mixerPropertyPath(deck, "EqLow"), 0.4f);
    }

    StateMap* map() { return e.map(); }
    // Each call renders again from the engine's present state and gives a linear level. Ratios of
    // two levels therefore go through decibels(), while restored levels are compared directly.
    double level() { return e.fx.mixer.masterLevel(deck, tone, settleFrames, measureFrames); }

    /** Every value a snapshot binds. */
    std::vector<float> boundValues()
    {
        // Values follow the order of snapshotUnitPaths, so two results can be compared element by
        // element.
        std::vector<float> values;
        for (const std::string& path : snapshotUnitPaths(EffectRackHarness::builtInNumFx))
            values.push_back(valueAt(map(), path));
        return values;
    }

    /** Stores, for deck from, a quieter channel with a flanger in slot 1. */
    static void storeFlangedChannel(Snapshot* snapshot, int from)
    {
        // The paths belong to deck from, not to the deck under test. When the two differ, the
        // values can reach the tested deck only through its deck source.
        const std::vector<std::pair<std::string, float>> stored = {
            {controls::mixerPropertyPath(from, "Volume"), 0.5f},
            {controls::mixerPropertyPath(from, "EqGain"), 0.3f},
            {controls::mixerPropertyPath(from, "EqHigh"), 0.2f},
            {controls::fxSlotPropertyPath(from, 0, "Effect"), 3.0f / 13.0f},
            {controls::fxSlotPropertyPath(from, 0, "Enable"), 1.0f},
            {controls::fxSlotPropertyPath(from, 0, "Mix"), 1.0f},
            {controls::fxSlotPropertyPath(from, 0, "ParamKnob"), 0.8f},
        };
        for (const auto& value : stored)
            SnapshotRig::setStored(snapshot, value.first, value.second);
    }

    SnapshotEngineHarness e;
};

TEST_F(SnapshotRenderTest, ApplyingChangesTheSoundAndReleasingRestoresTheValuesBeneath)
{
    struct Case
    {
        const char* what;
        bool latched;
        bool swap;
    };
    const std::vector<Case> cases = {
        {"held", false, false},
        {"latched", true, false},
        {"held, deck 3 takes deck 2's values", false, true},
        {"latched, deck 3 takes deck 2's values", true, true},
    };
    // Both references are taken once, before any snapshot exists, and serve all four cases. Each
    // case must therefore end released, or the next one starts from the wrong sound.
    const double dry = level();
    const std::vector<float> beneath = boundValues();
    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& test = cases[c];
        SCOPED_TRACE(test.what);
        // Snapshots of earlier cases stay in the rig, so each case needs an id of its own.
        Snapshot* snapshot = e.rig->addSnapshot("S" + std::to_string(c));
        storeFlangedChannel(snapshot, test.swap ? 1 : deck);
        SnapshotRig::enable(snapshot, {"DeckC", "Volume", "Gain", "EqKnobs", "FX"});
        SnapshotRig::setSwitch(snapshot, "Latch", test.latched);
        if (test.swap) {
            SnapshotRig::setSwitch(snapshot, "Swap", true);
            // Deck sources count from 1 because entry 0 means no deck. Entry 2 is thus deck index
            // 1, the one storeFlangedChannel was given for a swap.
            SnapshotRig::selectSource(snapshot, deck, 2);
        }

        // A click is a press and a release, after which a latched snapshot stays applied. A held
        // one has to be kept pressed while the level is measured.
        if (test.latched)
            SnapshotRig::click(snapshot);
        else
            SnapshotRig::press(snapshot, true);
        ASSERT_TRUE(snapshot->isApplied());
        EXPECT_EQ(e.fx.engineEffect(deck, 0), QString("Flanger"));
        EXPECT_FLOAT_EQ(valueAt(map(), controls::mixerPropertyPath(deck, "Volume")), 0.5f);
        // The volume going from 0.8 to 0.5 accounts for only 20 log10(0.625) = -4.1 dB, so passing
        // -6 dB needs other stored values to have reached the engine too.
        EXPECT_LT(decibels(level() / dry), -6.0);
        EXPECT_EQ(valueAt(map(), controls::kBlockEffectUpdatesPath), 0.0f) << "the racks publish again";

        if (test.latched)
            SnapshotRig::click(snapshot);
        else
            SnapshotRig::press(snapshot, false);
        ASSERT_FALSE(snapshot->isApplied());
        EXPECT_EQ(e.fx.engineEffect(deck, 0), QString());
        EXPECT_NEAR(level(), dry, 1e-4) << "the rendered master returns to what it was";
        // Exact equality is intended: a release has to put back the very floats that were there,
        // not values close to them.
        EXPECT_EQ(boundValues(), beneath);
    }
}

TEST_F(SnapshotRenderTest, StackedSnapshotsGiveBackInTurn)
{
    const std::string volume = controls::mixerPropertyPath(deck, "Volume");
    const double dry = level();
    Snapshot* a = e.rig->addSnapshot("A");
    Snapshot* b = e.rig->addSnapshot("B");
    // Both snapshots bind the same single unit group of the same deck, so the one applied later
    // covers the earlier one.
    for (Snapshot* s : {a, b})
        SnapshotRig::enable(s, {"DeckC", "Volume"});
    SnapshotRig::setStored(a, volume, 0.4f);
    SnapshotRig::setStored(b, volume, 0.2f);
    // A is latched so that it stays applied without being held while B is pressed and released on
    // top of it.
    SnapshotRig::setSwitch(a, "Latch", true);

    SnapshotRig::click(a);
    const double levelA = level();
    EXPECT_NEAR(decibels(levelA / dry), decibels(0.4 / 0.8), 0.1);
    SnapshotRig::press(b, true);
    // B replaces A's value instead of scaling it: 0.2 / 0.8 is -12 dB from dry, whereas both
    // factors multiplied would give -18 dB.
    EXPECT_NEAR(decibels(level() / dry), decibels(0.2 / 0.8), 0.1);
    EXPECT_EQ(SnapshotRig::status(a, "VolumeState"), controls::kModuleOver);
    SnapshotRig::press(b, false);
    // B gives back what it covered, which is A's 0.4 and not the 0.8 under both. Only A's own
    // release brings back dry.
    EXPECT_NEAR(level(), levelA, 1e-4) << "A's values again";
    EXPECT_EQ(SnapshotRig::status(a, "VolumeState"), controls::kModuleActive);
    SnapshotRig::click(a);
    EXPECT_NEAR(level(), dry, 1e-4);
}

TEST_F(SnapshotRenderTest, TheCrossfaderModuleMovesTheMasterCrossfaderAndBack)
{
    // Deck 3 on the left side, the fader to the left: heard.
    auto* left = dynamic_cast<TwoStateTranslator*>(
        map()->getProperty(("/Engine/Master/" + MasterSectionHarness::side(deck, true)).c_str())->translator());
    ASSERT_NE(left, nullptr);
    left->toggle(true);
    setValueAt(map(), "/Engine/Master/Crossfader", 0.0f);
    const double heard = level();
    // Guards the ratio below: if the deck were already silent here, a silent master later would
    // prove nothing.
    ASSERT_GT(heard, 0.02);

    Snapshot* snapshot = e.rig->addSnapshot("X");
    // Replaces the 0.0 that the snapshot took from the live fader when it was added. Left as it
    // was, applying would move nothing.
    SnapshotRig::setStored(snapshot, "/Engine/Master/Crossfader", 1.0f);
    // No deck button is switched on, because the crossfader belongs to the master and its group is
    // enough by itself.
    SnapshotRig::enable(snapshot, {"Crossfader"});
    SnapshotRig::press(snapshot, true);
    EXPECT_FLOAT_EQ(valueAt(map(), "/Engine/Master/Crossfader"), 1.0f);
    // A hundredth of the level is -40 dB, so the deck has to be all but gone from the master.
    EXPECT_LT(level(), heard * 0.01) << "the fader on the other side";
    SnapshotRig::press(snapshot, false);
    EXPECT_FLOAT_EQ(valueAt(map(), "/Engine/Master/Crossfader"), 0.0f);
    EXPECT_NEAR(level(), heard, 1e-4);
}

} // namespace SnapshotRenderTest_cpp

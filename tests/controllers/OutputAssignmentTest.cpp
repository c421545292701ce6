// The source side of a feedback assignment: which property it watches for its record's
// path and deck-switch mode, how it follows the deck switches, and what it pushes when
// asked to synchronise.
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "controllers/assignments/OutputAssignment.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TimeTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include "tests/controllers/support/AssignmentRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace OutputAssignmentTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::TestControllerDevice;

/** What a value operation was called with. */
struct Shown
{
    float value;
    bool flashing;
    bool operator==(const Shown& o) const { return value == o.value && flashing == o.flashing; }
};

std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << "(" << s.value << (s.flashing ? ", flashing)" : ")");
}

/** The smallest output kind: a type-17 record, and every source change and every
    synchronisation recorded as what it would show. */
class ProbeOutputAssignment : public OutputAssignment
{
public:
    // The record goes in before the observer, so a type-17 translator is in place when the first
    // change arrives. Both steps are skipped when there is no settings property, which lets a test
    // build the probe without a map.
    ProbeOutputAssignment(StateMap* map, ControllerDevice* device, int assignmentIndex = 3)
        : OutputAssignment(1, assignmentIndex, "Probe", map, device, nullptr)
    {
        if (Property* settings = settingsProperty()) {
            settings->replace(MIDIOutputAssignmentTranslator::createInitialState(), true);
            settings->addObserver(this);
        }
    }
    // The rig's map can keep the settings property longer than the probe lives, so the observer
    // must come off here.
    ~ProbeOutputAssignment() override
    {
        if (Property* settings = settingsProperty())
            settings->removeObserver(this);
    }

    void stateChanged(Property* property) override
    {
        // The base class runs first, so its source is up to date before the change is sorted.
        // Settings and deck-switch changes are left out, so sourceChanges holds source properties
        // alone.
        OutputAssignment::stateChanged(property);
        if (property == settingsProperty() || isDeckSwitch(property))
            return;
        sourceChanges.push_back(property);
    }
    void valueSetDirectly(float value, bool flashing) override { shown.push_back({value, flashing}); }

    // Dereferences the settings property without a check, so it may be called only on a probe
    // built with a map.
    MIDIOutputAssignmentTranslator* record() const
    {
        return dynamic_cast<MIDIOutputAssignmentTranslator*>(settingsProperty()->translator());
    }

    std::vector<Property*> sourceChanges;
    std::vector<Shown> shown;
};

class OutputSources : public ::testing::Test
{
protected:
    // The deck switches are registered before a test builds its assignment, which is to find them
    // at construction. They start on deck 2 (left) and deck 3 (right), and the four Play values
    // start off.
    OutputSources()
    {
        rig.registerControlStates();
        rig.registerDeckSwitches();
        rig.makeDeckTwoStates("/Engine/Deck%1/Deck/Play");
    }

    // Takes a deck number from 1 to 4, while setDeckSwitch takes an index from 0 to 3:
    // setDeckSwitch(1, 2) puts the left switch on play(3).
    ExternalControllerTranslator* play(int deck) const
    {
        return rig.controller(QStringLiteral("/Engine/Deck%1/Deck/Play").arg(deck));
    }

    // Must stay ahead of device, whose initialiser calls rig.map(); the reverse order of
    // destruction then ends the device before the rig.
    AssignmentRig rig;
    TestControllerDevice device {rig.map()};
};

TEST_F(OutputSources, LeftDeckSwitchModeWatchesTheSelectedDeck)
{
    rig.setDeckSwitch(1, 2);
    ProbeOutputAssignment output(rig.map(), &device);
    // With the mode set before the path, the path is resolved through the switch on its first use,
    // so deck 2 is not taken as a source in between and exactly one change is expected below.
    output.record()->setAutoDeckSwitch(1);
    output.record()->setPath("/Engine/Deck2/Deck/Play");

    // The path reads back as written, with deck 2, although the value comes from deck 3.
    EXPECT_EQ(output.getSourcePath(), "/Engine/Deck2/Deck/Play");
    EXPECT_EQ(output.getTranslator(), play(3));
    // Taking the source shows the followed deck's value at once.
    ASSERT_EQ(output.sourceChanges.size(), 1u);
    EXPECT_EQ(output.sourceChanges[0], rig.property("/Engine/Deck3/Deck/Play"));

    output.sourceChanges.clear();
    play(2)->setValue(1.0f, 0, 0);
    EXPECT_TRUE(output.sourceChanges.empty());
    play(3)->setValue(1.0f, 0, 0);
    ASSERT_EQ(output.sourceChanges.size(), 1u);
    EXPECT_EQ(output.sourceChanges[0], rig.property("/Engine/Deck3/Deck/Play"));

    // Moving the switch moves the watch and resends the newly followed deck's value.
    play(4)->setValue(1.0f, 0, 0);
    output.shown.clear();
    output.sourceChanges.clear();
    rig.setDeckSwitch(1, 3);
    EXPECT_EQ(output.getTranslator(), play(4));
    ASSERT_FALSE(output.shown.empty());
    EXPECT_EQ(output.shown.back(), (Shown {1.0f, false}));
    output.sourceChanges.clear();
    // Deck 3 has been at 1 since the step above, so this is a real change that would be recorded
    // if the old watch were still in place.
    play(3)->setValue(0.0f, 0, 0);
    EXPECT_TRUE(output.sourceChanges.empty());
    play(4)->setValue(0.0f, 0, 0);
    EXPECT_EQ(output.sourceChanges.size(), 1u);
}

TEST_F(OutputSources, ModeZeroWatchesThePathAsWritten)
{
    // No mode is set, so the test also relies on a fresh record starting in mode 0.
    ProbeOutputAssignment output(rig.map(), &device);
    output.record()->setPath("/Engine/Deck2/Deck/Play");
    EXPECT_EQ(output.getTranslator(), play(2));
    output.sourceChanges.clear();
    output.shown.clear();

    // A deck switch only moves the cached index.
    rig.setDeckSwitch(1, 0);
    EXPECT_EQ(output.leftDeckIndex(), 0);
    EXPECT_TRUE(output.shown.empty());
    EXPECT_TRUE(output.sourceChanges.empty());
    // Deck 1 is where the left switch now points, and in mode 0 that must not make it a source.
    play(1)->setValue(1.0f, 0, 0);
    EXPECT_TRUE(output.sourceChanges.empty());
    play(2)->setValue(1.0f, 0, 0);
    EXPECT_EQ(output.sourceChanges.size(), 1u);

    // The per-deck siblings exist for a later change of mode.
    for (int deck = 0; deck < 4; ++deck)
        EXPECT_EQ(output.deckSourceProperty(deck),
                  rig.property(QStringLiteral("/Engine/Deck%1/Deck/Play").arg(deck + 1)));
}

TEST_F(OutputSources, RightModeFollowsTheRightSwitch)
{
    ProbeOutputAssignment output(rig.map(), &device);
    output.record()->setPath("/Engine/Deck1/Deck/Play");
    // The mode is changed after the path here, so the change of mode alone has to move the source
    // from deck 1 to the right switch's deck: index 2, which is deck 3.
    output.record()->setAutoDeckSwitch(2);
    EXPECT_EQ(output.getTranslator(), play(3));
    rig.setDeckSwitch(2, 1);
    EXPECT_EQ(output.getTranslator(), play(2));
    // The left switch does not concern it.
    output.shown.clear();
    rig.setDeckSwitch(1, 3);
    EXPECT_TRUE(output.shown.empty());
}

TEST_F(OutputSources, APathChangeAfterTheFirstTellsTheDeviceOnce)
{
    ProbeOutputAssignment output(rig.map(), &device);
    output.record()->setPath("/Engine/Deck1/Deck/Play");
    // The first path fills an assignment that had none and is not reported; replacing one path
    // with another is.
    EXPECT_EQ(device.pathChanges, 0);
    output.record()->setPath("/Engine/Deck2/Deck/Play");
    EXPECT_EQ(device.pathChanges, 1);
    // The same path again, or an empty one, changes nothing.
    output.record()->setPath("/Engine/Deck2/Deck/Play");
    output.record()->setPath("");
    EXPECT_EQ(device.pathChanges, 1);
    // The empty path was written last, so this shows that the assignment holds on to its previous
    // path and source.
    EXPECT_EQ(output.getSourcePath(), "/Engine/Deck2/Deck/Play");
    EXPECT_EQ(output.getTranslator(), play(2));
    // The old source is no longer watched.
    output.sourceChanges.clear();
    play(1)->setValue(1.0f, 0, 0);
    EXPECT_TRUE(output.sourceChanges.empty());
    play(2)->setValue(1.0f, 0, 0);
    EXPECT_EQ(output.sourceChanges.size(), 1u);
}

TEST_F(OutputSources, SetSourcePathWritesTheRecord)
{
    ProbeOutputAssignment output(rig.map(), &device);
    output.setSourcePath("/Engine/Deck4/Deck/Play");
    EXPECT_EQ(output.record()->path(), "/Engine/Deck4/Deck/Play");
    EXPECT_EQ(output.getTranslator(), play(4));
}

TEST_F(OutputSources, PathWithoutDeckHasNoSiblings)
{
    rig.makeTwoState("/Engine/Master/Light", true);
    ProbeOutputAssignment output(rig.map(), &device);
    // Mode 1 needs a deck number in the path to find the followed deck. This path has none, so
    // there is no source and nothing to push, even though the light itself is on.
    output.record()->setAutoDeckSwitch(1);
    output.record()->setPath("/Engine/Master/Light");
    for (int deck = 0; deck < 4; ++deck)
        EXPECT_EQ(output.deckSourceProperty(deck), nullptr);
    EXPECT_EQ(output.getTranslator(), nullptr);
    output.shown.clear();
    output.synchronizeState();
    EXPECT_TRUE(output.shown.empty());

    // In mode 0 the source itself is shown.
    output.record()->setAutoDeckSwitch(0);
    output.shown.clear();
    output.synchronizeState();
    ASSERT_EQ(output.shown.size(), 1u);
    EXPECT_EQ(output.shown[0], (Shown {1.0f, false}));
}

TEST_F(OutputSources, SynchroniseShowsValueOrOneForTimeAndText)
{
    rig.property("/Engine/Test/Clock")->replace(TimeTranslator::createInitialState(true), true);
    rig.property("/Engine/Test/Title")->replace(StringTranslator::createInitialState("Song", false), true);
    rig.makeTwoState("/Engine/Test/Light", false);
    ProbeOutputAssignment output(rig.map(), &device);

    // The light's 0 tells a value that was read from the fixed 1 that time and text get.
    const std::vector<std::pair<const char*, Shown>> cases = {{"/Engine/Test/Clock", {1.0f, false}},
                                                              {"/Engine/Test/Title", {1.0f, false}},
                                                              {"/Engine/Test/Light", {0.0f, false}}};
    // One assignment runs through the three cases, so its source changes kind twice. Clearing
    // after setPath drops anything pushed on taking the source and leaves the single push of
    // synchronizeState.
    for (const auto& [path, expected] : cases) {
        output.record()->setPath(path);
        output.shown.clear();
        output.synchronizeState();
        ASSERT_EQ(output.shown.size(), 1u) << path;
        EXPECT_EQ(output.shown[0], expected) << path;
    }

    // The loop ends on the light, so the assignment still watches it and no new path is needed.
    rig.controller("/Engine/Test/Light")->setFlashing(true);
    output.shown.clear();
    output.synchronizeState();
    ASSERT_EQ(output.shown.size(), 1u);
    EXPECT_TRUE(output.shown[0].flashing);
}

TEST_F(OutputSources, ASourceThatChangesItsKindIsSeenThroughItsNewTranslator)
{
    rig.makeTwoState("/Engine/Test/Changing", true);
    ProbeOutputAssignment output(rig.map(), &device);
    output.record()->setPath("/Engine/Test/Changing");
    ASSERT_NE(output.getTranslator(), nullptr);

    // The old translator goes with the new State; the assignment must not keep it.
    rig.property("/Engine/Test/Changing")->replace(StringTranslator::createInitialState("now text", false), true);
    // A text source has no controller translator, so this must turn null and the text is reached
    // through getStringTranslator(). The record was not touched: the source's own change has to
    // bring this about.
    EXPECT_EQ(output.getTranslator(), nullptr);
    ASSERT_NE(output.getStringTranslator(), nullptr);
    EXPECT_EQ(output.getStringTranslator()->getText(), "now text");
    output.shown.clear();
    output.synchronizeState();
    ASSERT_EQ(output.shown.size(), 1u);
    EXPECT_EQ(output.shown[0], (Shown {1.0f, false}));
}

TEST_F(OutputSources, WithoutMapOnlyThePathIsKept)
{
    // Without a map there is no record to hold the path, so getSourcePath() stays empty after
    // setSourcePath(). synchronizeState() still pushes the fixed 1, unlike a followed deck without
    // a source, which pushes nothing.
    ProbeOutputAssignment output(nullptr, nullptr);
    output.setSourcePath("/Engine/Deck1/Deck/Play");
    EXPECT_EQ(output.getSourcePath(), "");
    EXPECT_EQ(output.getTranslator(), nullptr);
    output.synchronizeState();
    ASSERT_EQ(output.shown.size(), 1u);
    EXPECT_EQ(output.shown[0], (Shown {1.0f, false}));
}

} // namespace OutputAssignmentTest_cpp

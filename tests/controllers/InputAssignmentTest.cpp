// The destination side every input shares: connecting the record's target,
// the deck siblings the deck switches select, the hand-over when a switch
// moves, the range and Alt copies, and destinations whose value kind changes.
#include "controllers/assignments/InputAssignment.h"
#include "foundation/base/refptr.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/controllers/support/AssignmentRig.h"

#include <gtest/gtest.h>

#include <memory>

namespace InputAssignmentTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::kDeckSwitchLeftPath;
using controllerstest::ProbeInputAssignment;
using controllerstest::TestControllerDevice;

// The sides that setAutoDeckSwitch() takes. With Off, the assignment keeps to the deck named in
// its path; with Left or Right, it follows that deck switch.
constexpr int Off = 0;
constexpr int Left = 1;
constexpr int Right = 2;

// The deck number in a path counts from 1 and a switch position from 0, so position 2 selects
// "/Engine/Deck3/...".
const QString kPlay = "/Engine/Deck%1/Deck/Play";
const QString kVolume = "/Engine/Deck%1/Deck/Volume";

// Sets up a property tree with deck switches, play buttons and faders, and one input assignment on
// it that starts without a destination.
class InputAssignments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.registerControlStates();
        rig.registerDeckSwitches();
        rig.makeDeckTwoStates(kPlay);
        rig.makeDeckFaders(kVolume, 0.5f, 0.5f);
        rig.makeList("/Engine/Master/Mode");
        // Created here and not as a member initialiser, so that the control states, switches and
        // destinations are already in the tree when the assignment is made.
        input = std::make_unique<ProbeInputAssignment>(rig.map(), &device, 42);
    }

    // Looks the translator up by path at each call, so after a property has been replaced the
    // result is the new translator and not one remembered from before.
    ExternalControllerTranslator* play(int deck) const { return rig.controller(kPlay.arg(deck)); }
    ExternalControllerTranslator* volume(int deck) const { return rig.controller(kVolume.arg(deck)); }
    bool playing(int deck) const { return rig.translator<TwoStateTranslator>(kPlay.arg(deck))->state(); }

    // The order matters: device is built from rig.map(), and members are destroyed in reverse, so
    // the assignment goes first while the device and the map it was given still exist.
    AssignmentRig rig;
    TestControllerDevice device {rig.map()};
    std::unique_ptr<ProbeInputAssignment> input;
};

// Follows one assignment from no destination to a first and then a second one. Only the move from
// one path to another counts as a path change on the device.
TEST_F(InputAssignments, ConnectsWhenTheRecordCarriesAnotherPath)
{
    EXPECT_EQ(input->getPathToProperty(), "/Engine/Device1/Assignment42");
    EXPECT_EQ(input->assignmentNumber(), 42);
    EXPECT_EQ(input->getDestinationPath(), "");
    EXPECT_EQ(input->getTranslator(false), nullptr);
    ASSERT_NE(input->record(), nullptr);
    EXPECT_TRUE(input->belongsTo(input->record()));

    input->setDestinationPath(kPlay.arg(1));
    EXPECT_EQ(input->getDestinationPath(), kPlay.arg(1));
    EXPECT_EQ(input->getConnectedProperty(), rig.property(kPlay.arg(1)));
    EXPECT_EQ(input->getTranslator(false), play(1));
    EXPECT_EQ(device.pathChanges, 0) << "a first connection is no change";

    input->setDestinationPath(kVolume.arg(2));
    EXPECT_EQ(input->getTranslator(false), volume(2));
    EXPECT_EQ(device.pathChanges, 1);

    // The same path, an empty one or a new range leave the connection alone.
    input->setDestinationPath(kVolume.arg(2));
    input->setDestinationPath("");
    input->setRangeMax(0.75f);
    input->setRangeMin(0.25f);
    EXPECT_EQ(device.pathChanges, 1);
    EXPECT_EQ(input->getDestinationPath(), kVolume.arg(2));
    EXPECT_FLOAT_EQ(input->getRangeMax(), 0.75f);
    EXPECT_FLOAT_EQ(input->getRangeMin(), 0.25f);
}

// With the left switch at 2 and the right one at 0, the path of deck 1 leads to deck 3 for Left
// and to deck 1 for Right and Off.
TEST_F(InputAssignments, DeckSwitchSelectsTheSibling)
{
    input->setDestinationPath(kPlay.arg(1));
    rig.setDeckSwitch(Left, 2);
    rig.setDeckSwitch(Right, 0);

    struct Case
    {
        int side;
        int deck;
    };
    const Case cases[] = {{Off, 1}, {Left, 3}, {Right, 1}};
    for (const Case& c : cases) {
        input->setAutoDeckSwitch(c.side);
        EXPECT_EQ(input->getTranslator(false), play(c.deck)) << "side " << c.side;
    }
    input->setAutoDeckSwitch(Left);
    // Moving the switch after the side was chosen must take effect too: position 3 leads to deck
    // 4.
    rig.setDeckSwitch(Left, 3);
    EXPECT_EQ(input->deckIndex(Left), 3);
    EXPECT_EQ(input->getTranslator(false), play(4));
}

// The left switch points at deck 3 throughout, so a path wrongly treated as a deck control would
// lead away from itself.
TEST_F(InputAssignments, PathsThatAreNoDeckControlGetNoSiblings)
{
    // Deck 3 exists here as well, so it is the missing "/Engine" at the start, not a missing
    // sibling, that keeps this path on its own deck.
    for (int deck = 1; deck <= 3; ++deck)
        rig.makeTwoState(QString("/Deck%1/Deck/Play").arg(deck));
    rig.makeTwoState("/Engine/Deck1/Deck/Solo"); // only deck 1 has it
    rig.setDeckSwitch(Left, 2);
    input->setAutoDeckSwitch(Left);

    struct Case
    {
        const char* path;
    };
    const Case cases[] = {{kDeckSwitchLeftPath}, {"/Deck1/Deck/Play"}, {"/Engine/Deck1/Deck/Solo"}};
    for (const Case& c : cases) {
        input->setDestinationPath(c.path);
        // Without this check, two null pointers would compare equal below and the case would pass
        // without testing anything.
        ASSERT_NE(rig.controller(c.path), nullptr) << c.path;
        EXPECT_EQ(input->getTranslator(false), rig.controller(c.path)) << c.path;
    }
}

// With the reset flag, deck 3 takes over 0.8 and deck 1 returns to 0.5. Without it, both decks
// keep their values, 0.8 and 0.3.
TEST_F(InputAssignments, MovingTheSwitchHandsTheValueOverWithTheResetFlag)
{
    struct Case
    {
        bool reset;
        float deck1After;
        float deck3After;
    };
    const Case cases[] = {{true, 0.5f, 0.8f}, {false, 0.8f, 0.3f}};
    for (const Case& c : cases) {
        // The switch goes back before the values are set. In the second round the assignment still
        // follows it with the reset flag on, so a later move would hand values over and spoil the
        // starting point.
        rig.setDeckSwitch(Left, 0);
        volume(1)->setValue(0.8f, 0, 0);
        volume(3)->setValue(0.3f, 0, 0);
        input->setDestinationPath(kVolume.arg(1));
        input->setAutoDeckSwitch(Left);
        input->setResetOnDeckSwitch(c.reset);
        ASSERT_EQ(input->getResetOnDeckSwitch(), c.reset);

        rig.setDeckSwitch(Left, 2);
        EXPECT_FLOAT_EQ(volume(1)->value(), c.deck1After) << "reset " << c.reset;
        EXPECT_FLOAT_EQ(volume(3)->value(), c.deck3After) << "reset " << c.reset;
    }

    // The right switch does not move an assignment that follows the left one.
    rig.setDeckSwitch(Left, 0);
    // Set after the switch is back at deck 1, so a change seen below can only come from the right
    // switch.
    volume(1)->setValue(0.8f, 0, 0);
    input->setResetOnDeckSwitch(true);
    rig.setDeckSwitch(Right, 3);
    EXPECT_FLOAT_EQ(volume(1)->value(), 0.8f);
    EXPECT_FLOAT_EQ(volume(4)->value(), 0.5f);
}

// Asked with false, getTranslator() gives the deck selected now; asked with true, it gives the one
// handed out for the press. Without that, deck 1 would keep playing when the switch moves while
// the button is held.
TEST_F(InputAssignments, AReleaseAfterASwitchReachesThePressedDeck)
{
    input->setDestinationPath(kPlay.arg(1));
    input->setAutoDeckSwitch(Left);
    rig.setDeckSwitch(Left, 0);

    input->getTranslator(false)->setValue(1.0f, 1, 0); // press on deck 1
    rig.setDeckSwitch(Left, 2);
    input->getTranslator(true)->setValue(0.0f, 1, 0); // release
    EXPECT_FALSE(playing(1));
    EXPECT_FALSE(playing(3));

    input->getTranslator(false)->setValue(1.0f, 1, 0); // the next press goes to deck 3
    EXPECT_TRUE(playing(3));
    EXPECT_FALSE(playing(1));
}

// The property at a path can be replaced by one of another kind. The assignment must then use the
// new translator and its range, not keep the old one.
TEST_F(InputAssignments, DestinationsWhoseKindChangesAreFollowed)
{
    input->setDestinationPath(kVolume.arg(1));
    // The fader runs from -12 to 12, which is a span of 24. The two-state that replaces it runs
    // from 0 to 1.
    EXPECT_FLOAT_EQ(input->destinationSpan(), 24.0f);
    EXPECT_FLOAT_EQ(input->destinationMinimum(), -12.0f);

    rig.makeTwoState(kVolume.arg(1));
    EXPECT_EQ(input->getTranslator(false), volume(1));
    EXPECT_FLOAT_EQ(input->destinationSpan(), 1.0f);
    EXPECT_FLOAT_EQ(input->destinationMinimum(), 0.0f);

    // A deck sibling too, and a release aimed at the translator it replaced.
    input->setAutoDeckSwitch(Left);
    rig.setDeckSwitch(Left, 2);
    // The result is not needed, but the call makes the fader of deck 3 the target of the next
    // release, just before it is replaced.
    input->getTranslator(false);
    rig.makeList(kVolume.arg(3), 1);
    ASSERT_NE(volume(3), nullptr);
    EXPECT_EQ(input->getTranslator(true), volume(3));
    input->getTranslator(true)->setValue(1.0f, 1, 0);
    EXPECT_EQ(rig.translator<StringListTranslator>(kVolume.arg(3))->currentIdx(), 4);
    EXPECT_EQ(input->getTranslator(false), volume(3));

    // A destination that no controller can drive leaves nothing to act on.
    rig.property(kVolume.arg(3))->replace(State(), true);
    EXPECT_EQ(input->getTranslator(false), volume(1)) << "falls back to the destination";
}

// Shift is switched on while Alt goes off, which shows that the fine steps depend on Alt alone.
TEST_F(InputAssignments, AltSelectsFineSteps)
{
    EXPECT_FALSE(input->altActive());
    rig.setControlState("Alt", 1);
    EXPECT_TRUE(input->altActive());
    rig.setControlState("Shift", 1);
    rig.setControlState("Alt", 0);
    EXPECT_FALSE(input->altActive());
}

// The list leaves the range at 0 to 1. The fader widens it to its own limits, -12 to 12.
TEST_F(InputAssignments, FullRangeOnlyForContinuousDestinations)
{
    input->setDestinationPath("/Engine/Master/Mode");
    input->setMinMaxRangeToFull();
    EXPECT_FLOAT_EQ(input->getRangeMin(), 0.0f);
    EXPECT_FLOAT_EQ(input->getRangeMax(), 1.0f);

    input->setDestinationPath(kVolume.arg(2));
    input->setMinMaxRangeToFull();
    EXPECT_FLOAT_EQ(input->getRangeMax(), 12.0f);
    EXPECT_FLOAT_EQ(input->getRangeMin(), -12.0f);
}

// After the assignment is destroyed, the switch, the Alt state and its former destination still
// change. None of this may reach the deleted object, and its record must remain in the tree.
TEST_F(InputAssignments, GoneAssignmentsHearNothingAndLeaveTheirRecord)
{
    input->setDestinationPath(kVolume.arg(1));
    input->setAutoDeckSwitch(Left);
    input.reset();
    rig.setDeckSwitch(Left, 3);
    rig.setControlState("Alt", 1);
    volume(1)->setValue(0.1f, 0, 0);
    EXPECT_EQ(rig.property("/Engine/Device1/Assignment42")->state().type(), 18) << "the key record stays";
}

// With a null map there is no record to write to, so the setters have no effect: the maximum still
// reads 1.0 after 0.5 was set, and the paths stay empty.
TEST(InputAssignmentWithoutMap, DoesNothing)
{
    TestControllerDevice device(nullptr);
    ProbeInputAssignment input(nullptr, &device);
    input.setDestinationPath("/Engine/Deck1/Deck/Play");
    input.setRangeMax(0.5f);
    input.setAutoDeckSwitch(Left);
    EXPECT_EQ(input.getPathToProperty(), "");
    EXPECT_EQ(input.getDestinationPath(), "");
    EXPECT_EQ(input.getTranslator(false), nullptr);
    EXPECT_EQ(input.getConnectedProperty(), nullptr);
    EXPECT_FLOAT_EQ(input.getRangeMax(), 1.0f);
}

} // namespace InputAssignmentTest_cpp

// The base every controller shares: deck-neutral paths, the hand-over of a
// changed assignment path to the mapping editor, and the services it keeps alive.
#include "controllers/devices/AssignmentLearner.h"
#include "controllers/devices/AssignmentOperator.h"
#include "controllers/devices/ControllerDevice.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "tests/controllers/support/AssignmentRig.h"

#include <gtest/gtest.h>

#include <memory>

namespace ControllerDeviceTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::TestControllerDevice;

/** An operator that counts what it hears. */
class CountingOperator : public AssignmentOperator
{
public:
    CountingOperator(zem::Node* parent, StateMap* map)
        : AssignmentOperator(parent, map)
    {
    }
    // Only counts and does not call the base version, so the tests can compare exact numbers of
    // calls.
    void assignmentsChanged() override { ++changes; }
    int changes = 0;
};

/** The base with nothing overridden but what it leaves open. */
class BareDevice : public ControllerDevice
{
public:
    using ControllerDevice::ControllerDevice;
    bool deleteAssignment(QString) override { return false; }
    void deleteAllAssignments(bool) override {}
};

TEST(ControllerDeviceDeckUnspecific, EveryDeckNumberGoesCaseSensitively)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };
    // The digits 1 to 4 are dropped after every "Deck", not just the first and not only before a
    // slash: "/Engine/Deck4Deck4" loses both and becomes "/Engine/DeckDeck". Lower-case "deck1",
    // the number 5, a path with no deck and an empty path come back unchanged.
    const Case cases[] = {
        {"/Engine/Deck2/Deck/Play", "/Engine/Deck/Deck/Play"},
        {"/Engine/Deck3/Loop/Deck1", "/Engine/Deck/Loop/Deck"},
        {"/Engine/Deck4Deck4", "/Engine/DeckDeck"},
        {"/Engine/deck1/Play", "/Engine/deck1/Play"},
        {"/Engine/Deck5/Play", "/Engine/Deck5/Play"},
        {"/Engine/Master/Volume", "/Engine/Master/Volume"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControllerDevice::deckUnspecific(c.path), QString(c.expected)) << c.path;
}

class ControllerDeviceBase : public ::testing::Test
{
protected:
    ControllerDeviceBase()
        : engine(new PellorNode(nullptr, "Engine", rig.map(), nullptr))
    {
    }

    // Must stay declared before engine: members are built in this order, and the constructor
    // already calls rig.map() to make the node. Destruction runs in reverse, so engine lets go of
    // its node while the rig still exists.
    AssignmentRig rig;
    zem::refptr<PellorNode> engine;
};

TEST_F(ControllerDeviceBase, PlaceholderNodesSitBelowTheirParent)
{
    zem::refptr<AssignmentLearner> learner(new AssignmentLearner(engine.get(), rig.map()));
    zem::refptr<AssignmentOperator> op(new AssignmentOperator(engine.get(), rig.map()));
    EXPECT_EQ(learner->path(), "/Engine/AssignmentLearner");
    EXPECT_EQ(op->path(), "/Engine/AssignmentOperator");
}

TEST_F(ControllerDeviceBase, ChangedAssignmentPathReachesTheOperatorOnly)
{
    zem::refptr<CountingOperator> op(new CountingOperator(engine.get(), rig.map()));
    TestControllerDevice withOperator(rig.map(), 3, "Pads", nullptr, op.get());
    TestControllerDevice withoutOperator(rig.map(), 4, "Keys");

    withOperator.assignmentPathChanged();
    withoutOperator.assignmentPathChanged();
    // Two devices were told of a change but only one was given the operator, so the count is 1 and
    // not 2.
    EXPECT_EQ(op->changes, 1);

    // None of the operations the kinds fill in tells the operator anything.
    BareDevice bare(5, "Bare", rig.map(), nullptr, op.get());
    bare.synchronize(true);
    bare.inputAssignmentInputChanged();
    bare.learn("/Engine/Deck1/Deck/Play", "", "", 100000, 0, 0);
    bare.forget("/Engine/Deck1/Deck/Play", "", "");
    bare.learnDedicatedAssignment(nullptr, 0);
    bare.learnSnapShot("", 0);
    bare.propertyDeleted("/Engine/Deck1/Deck/Play");
    bare.stopLearning();
    EXPECT_EQ(op->changes, 1);
    // The same device now does reach the operator, which shows that the unchanged count above came
    // from the calls themselves and not from a missing connection.
    bare.assignmentPathChanged();
    EXPECT_EQ(op->changes, 2);
}

TEST_F(ControllerDeviceBase, KeepsItsServicesAliveUntilItGoes)
{
    // Weak pointers watch the services without keeping them alive, so they can show when the last
    // owner lets go.
    zem::weakptr<AssignmentLearner> learner;
    zem::weakptr<AssignmentOperator> op;
    auto device = std::make_unique<BareDevice>(9, "Mixer One", rig.map(), nullptr, nullptr);
    {
        zem::refptr<AssignmentLearner> madeLearner(new AssignmentLearner(engine.get(), rig.map()));
        zem::refptr<AssignmentOperator> madeOperator(new AssignmentOperator(engine.get(), rig.map()));
        learner = madeLearner.get();
        op = madeOperator.get();
        // The strong pointers of this block end at its closing brace, leaving the device to keep
        // both services alive. The new device is built before the assignment destroys the first
        // one, which held no services.
        device = std::make_unique<BareDevice>(9, "Mixer One", rig.map(), madeLearner.get(), madeOperator.get());
    }
    // Stops the test here on null, since the comparisons below would also pass if both sides were
    // null.
    ASSERT_NE(learner.get(), nullptr);
    ASSERT_NE(op.get(), nullptr);
    EXPECT_EQ(device->assignmentLearner(), learner.get());
    EXPECT_EQ(device->assignmentOperator(), op.get());
    EXPECT_EQ(device->stateMap(), rig.map());
    EXPECT_EQ(device->deviceIndex(), 9);
    EXPECT_EQ(device->name(), "Mixer One");

    // The engine outlives this call, so the services can only vanish here if their parent node
    // holds no strong reference to them.
    device.reset();
    EXPECT_EQ(learner.get(), nullptr);
    EXPECT_EQ(op.get(), nullptr);
}

} // namespace ControllerDeviceTest_cpp

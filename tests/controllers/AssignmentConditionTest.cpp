// An assignment's conditions: built from the record's four slots against the
// control states the handler makes, evaluated with and without the or flag,
// rebuilt only when a condition text changes, and resynchronising the
// assignment when a control state moves.
#include "controllers/assignments/Assignment.h"
#include "controllers/assignments/AssignmentCondition.h"
#include "controllers/assignments/AssignmentTranslator.h"
#include "tests/controllers/support/AssignmentRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace AssignmentConditionTest_cpp {

using controllerstest::AssignmentRig;

/** An assignment of the bare common block (type 15), as the kinds bind theirs. */
class CommonAssignment : public Assignment
{
public:
    // The defaults give device 1 and index 5, so the record lies at "/Engine/Device1/Assignment5".
    // Two assignments on one map need different indices, or they would share that property.
    explicit CommonAssignment(StateMap* map, int assignmentIndex = 5)
        : Assignment(1, assignmentIndex, "Test Controller", map, nullptr)
    {
        // There is no settings property when the map is null, hence the test here and in the
        // destructor. The record is installed before the observer is added, so this registration
        // does not report the installation itself.
        if (Property* settings = settingsProperty()) {
            settings->replace(AssignmentTranslator::createInitialState(0), true);
            settings->addObserver(this);
        }
    }
    ~CommonAssignment() override
    {
        // Takes back the constructor's registration. The property belongs to the rig's map and can
        // outlive the assignment, and it must not go on calling a destroyed observer.
        if (Property* settings = settingsProperty())
            settings->removeObserver(this);
    }

    // Counts instead of acting, which lets a test tell how many conditions reported a change.
    void synchronizeState() override { ++synchronizations; }
    AssignmentTranslator* record() const { return assignmentTranslator(); }

    std::vector<AssignmentCondition*> conditions()
    {
        // Copies the pointers, not the conditions. After a rebuild an earlier copy is good for
        // comparing addresses only and must not be followed.
        return std::vector<AssignmentCondition*>(getConditionList()->begin(), getConditionList()->end());
    }
    QStringList names()
    {
        QStringList out;
        for (const AssignmentCondition* c : *getConditionList())
            out << c->getName();
        return out;
    }

    int synchronizations = 0;
};

class AssignmentConditions : public ::testing::Test
{
protected:
    // The control states have to exist before an assignment binds a condition to them, because a
    // name is looked up at binding time.
    void SetUp() override { rig.registerControlStates(); }

    // As a fixture member the rig outlives the assignments made inside a test body, so their
    // destructors still find the property they observe.
    AssignmentRig rig;
};

TEST_F(AssignmentConditions, FreshAssignmentPassesUnlessOrIsSet)
{
    CommonAssignment a(rig.map());
    EXPECT_EQ(a.getPathToProperty(), "/Engine/Device1/Assignment5");
    EXPECT_TRUE(a.getConditionList()->empty());
    EXPECT_TRUE(a._checkConditions());

    // With no conditions, "all hold" is true and "at least one holds" is false, so the flag alone
    // turns the result round.
    a.setOrCondition(true);
    EXPECT_TRUE(a.getOrCondition());
    EXPECT_FALSE(a._checkConditions());

    // The value -7 can be told from a real index. A call with either pointer null writes nothing
    // at all, not even through the other pointer; only the call with both fills them in.
    int device = -7;
    int assignment = -7;
    a.getTranslatorIndex(&device, nullptr);
    a.getTranslatorIndex(nullptr, &assignment);
    EXPECT_EQ(device, -7);
    EXPECT_EQ(assignment, -7);
    a.getTranslatorIndex(&device, &assignment);
    EXPECT_EQ(device, 1);
    EXPECT_EQ(assignment, 5);
}

TEST_F(AssignmentConditions, WithoutMapNothingIsBound)
{
    CommonAssignment a(nullptr);
    EXPECT_EQ(a.getPathToProperty(), "");
    // Without a record to write to, each setter is dropped and each getter answers its neutral
    // value: an empty list, false, 0.
    a.addCondition("Shift");
    a.setOrCondition(true);
    a.setAutoDeckSwitch(1);
    EXPECT_TRUE(a.getConditionList()->empty());
    EXPECT_FALSE(a.getOrCondition());
    EXPECT_EQ(a.getAutoDeckSwitch(), 0);
    EXPECT_TRUE(a._checkConditions());
}

TEST_F(AssignmentConditions, ShiftAndAltPassTogetherOrEitherWithTheOrFlag)
{
    CommonAssignment a(rig.map());
    a.addCondition("Shift");
    // The state is set by condition name, so the name has to be added first. Shift lands in slot 1
    // and Alt in slot 2, as the record's fields show below.
    a.setConditionState("Shift", "Pressed");
    a.addCondition("Alt");
    a.setConditionState("Alt", "Pressed");
    ASSERT_EQ(a.names(), (QStringList {"Shift", "Alt"}));
    EXPECT_EQ(a.record()->condName1(), "Shift");
    EXPECT_EQ(a.record()->condState2(), "Pressed");
    EXPECT_EQ(a.getConditionState("Alt"), "Pressed");
    EXPECT_EQ(a.getConditionState("Control"), "");

    struct Case
    {
        int shift;
        int alt;
        bool orFlag;
        bool passes;
    };
    // The first four rows need both keys, the last four need one. Shift 1 with Alt 0 fails without
    // the flag and passes with it; 0 and 0 fails either way.
    const Case cases[] = {
        {0, 0, false, false}, {1, 0, false, false}, {0, 1, false, false}, {1, 1, false, true},
        {0, 0, true, false},  {1, 0, true, true},   {0, 1, true, true},   {1, 1, true, true},
    };
    for (const Case& c : cases) {
        a.setOrCondition(c.orFlag);
        rig.setControlState("Shift", c.shift);
        rig.setControlState("Alt", c.alt);
        EXPECT_EQ(a._checkConditions(), c.passes) << "shift " << c.shift << " alt " << c.alt << " or " << c.orFlag;
    }
}

TEST_F(AssignmentConditions, UnresolvableConditionsAlwaysHold)
{
    CommonAssignment a(rig.map());
    a.addCondition("Shift");
    a.setConditionState("Shift", "Held"); // not an entry of "Released,Pressed"
    a.addCondition("NoSuchState");
    a.setConditionState("NoSuchState", "Pressed");
    ASSERT_EQ(a.conditions().size(), 2u);
    // A state text that is not in the control state's list gets index -1, and the condition then
    // holds whatever value Shift takes.
    EXPECT_EQ(a.conditions()[0]->validStateIndex(), -1);
    for (int shift : {0, 1}) {
        rig.setControlState("Shift", shift);
        EXPECT_TRUE(a.conditions()[0]->isTrue());
        EXPECT_TRUE(a.conditions()[1]->isTrue());
        EXPECT_TRUE(a._checkConditions());
    }

    // A state made after the binding is seen only once a text is set again.
    rig.property("/Engine/ControlStates/NoSuchState")
        ->replace(StringListTranslator::createInitialState(0, 0, std::string("Released,Pressed")), true);
    EXPECT_TRUE(a.conditions()[1]->isTrue());
    // Setting "Pressed" again would change no text and bind nothing, so the state goes to
    // "Released" and back. The second change binds to the new property, which stands at index 0,
    // "Released", and the condition is now false.
    a.setConditionState("NoSuchState", "Released");
    a.setConditionState("NoSuchState", "Pressed");
    EXPECT_FALSE(a.conditions()[1]->isTrue());
}

TEST_F(AssignmentConditions, FlagsKeepTheConditionsAndTextsReplaceThem)
{
    CommonAssignment a(rig.map());
    a.addCondition("Shift");
    a.setConditionState("Shift", "Pressed");
    a.addCondition("Alt");
    a.setConditionState("Alt", "Pressed");
    // Kept to compare addresses: equal pointers afterwards mean that the same condition objects
    // are still in the list.
    const std::vector<AssignmentCondition*> before = a.conditions();
    // Adding the conditions has already synchronised the assignment, so the count starts again
    // from zero here.
    a.synchronizations = 0;

    a.setOrCondition(true);
    a.setAutoDeckSwitch(2);
    a.setTellExpression(true);
    a.setControlStateListIndex(1);
    EXPECT_EQ(a.conditions(), before);
    EXPECT_EQ(a.synchronizations, 0) << "no condition was bound again";
    EXPECT_TRUE(a.getOrCondition());
    EXPECT_EQ(a.getAutoDeckSwitch(), 2);
    EXPECT_TRUE(a.tellExpression());
    EXPECT_TRUE(a.isSnapshotAssignment());

    // Each new condition binds its control state, which resynchronises once.
    a.setConditionState("Alt", "Released");
    // One changed text rebuilds the whole list: Shift and Alt are both bound again, which makes
    // two calls. The next change adds two more and gives 4.
    EXPECT_EQ(a.synchronizations, 2);
    EXPECT_EQ(a.names(), (QStringList {"Shift", "Alt"}));
    EXPECT_EQ(a.getConditionState("Alt"), "Released");
    a.record()->setCondName1("Control");
    EXPECT_EQ(a.synchronizations, 4);
    EXPECT_EQ(a.names(), (QStringList {"Control", "Alt"}));
    // Only the name in slot 1 was replaced. The state text "Pressed" stayed in the slot and now
    // belongs to Control.
    EXPECT_EQ(a.getConditionState("Control"), "Pressed");
}

TEST_F(AssignmentConditions, AFifthOrARepeatedConditionIsRefused)
{
    CommonAssignment a(rig.map());
    for (const char* name : {"Shift", "Alt", "Alt", "Control", "CapsLock", "GlobalQuickCueMode"})
        a.addCondition(name);
    // The second "Alt" is refused as a repeat and uses no slot, so "CapsLock" still gets the
    // fourth one and "GlobalQuickCueMode" finds none left.
    EXPECT_EQ(a.names(), (QStringList {"Shift", "Alt", "Control", "CapsLock"}));
    EXPECT_EQ(a.record()->condName4(), "CapsLock");

    // An empty slot is skipped; a state set by name lands in the condition's list position.
    CommonAssignment gap(rig.map(), 6);
    // Writing slot 2 directly leaves slot 1 empty, which addCondition would not do. The list
    // closes the gap and holds one entry.
    gap.record()->setCondName2("Alt");
    ASSERT_EQ(gap.names(), QStringList {"Alt"});
    // Slot 1 is free, yet the name is refused: the check for repeats comes before the search for
    // room.
    gap.addCondition("Alt");
    EXPECT_EQ(gap.names(), QStringList {"Alt"});
}

TEST_F(AssignmentConditions, ControlStateChangesResynchroniseOncePerCondition)
{
    CommonAssignment a(rig.map());
    // The names go in through the record because addCondition refuses a repeated name.
    a.record()->setCondName1("Shift");
    a.record()->setCondName2("Shift");
    a.record()->setCondName3("Alt");
    ASSERT_EQ(a.names(), (QStringList {"Shift", "Shift", "Alt"}));
    a.synchronizations = 0;

    rig.setControlState("Shift", 1);
    // Both Shift conditions watch the same control state and each reports the move, so one change
    // gives two calls. Control has no condition here and adds none.
    EXPECT_EQ(a.synchronizations, 2);
    rig.setControlState("Control", 1);
    EXPECT_EQ(a.synchronizations, 2);
    rig.setControlState("Alt", 1);
    EXPECT_EQ(a.synchronizations, 3);
}

TEST_F(AssignmentConditions, ComparingAndFindingConditions)
{
    CommonAssignment empty(rig.map(), 1);
    CommonAssignment shift(rig.map(), 2);
    shift.addCondition("Shift");
    shift.setConditionState("Shift", "Pressed");
    CommonAssignment both(rig.map(), 3);
    both.addCondition("Alt");
    both.setConditionState("Alt", "Pressed");
    both.addCondition("Shift");
    both.setConditionState("Shift", "Pressed");
    CommonAssignment released(rig.map(), 4);
    released.addCondition("Shift");
    released.setConditionState("Shift", "Released");

    // The comparison asks whether each condition of the first list occurs in the second with the
    // same state. An empty first list therefore matches any second one.
    EXPECT_TRUE(Assignment::compareConditionList(empty.getConditionList(), both.getConditionList()));
    EXPECT_TRUE(Assignment::compareConditionList(empty.getConditionList(), empty.getConditionList()));
    EXPECT_FALSE(Assignment::compareConditionList(shift.getConditionList(), empty.getConditionList()));
    // Position does not matter: Shift is the only entry of one list and the second entry of the
    // other. Swapped round, Alt has no partner and the result is false.
    EXPECT_TRUE(Assignment::compareConditionList(shift.getConditionList(), both.getConditionList()));
    EXPECT_FALSE(Assignment::compareConditionList(both.getConditionList(), shift.getConditionList()));
    EXPECT_FALSE(Assignment::compareConditionList(shift.getConditionList(), released.getConditionList()));

    EXPECT_TRUE(both.hasCondition("Shift", "Pressed"));
    EXPECT_FALSE(both.hasCondition("Shift", "Released"));
    EXPECT_FALSE(empty.hasCondition("Shift", "Pressed"));
}

TEST_F(AssignmentConditions, LearnedShiftConditionCanBeTakenAway)
{
    CommonAssignment a(rig.map());
    a.addCondition("Shift");
    a.setConditionState("Shift", "Pressed");
    // Shift stands at "Released" while the condition wants "Pressed", so the check fails until the
    // condition is taken away.
    rig.setControlState("Shift", 0);
    EXPECT_FALSE(a._checkConditions());

    a.deleteShiftCondition();
    EXPECT_EQ(a.record()->condName1(), "");
    EXPECT_TRUE(a.getConditionList()->empty());
    EXPECT_TRUE(a._checkConditions());

    CommonAssignment alt(rig.map(), 6);
    alt.addCondition("Alt");
    // With no Shift condition present the call leaves the other conditions alone.
    alt.deleteShiftCondition();
    EXPECT_EQ(alt.names(), QStringList {"Alt"});
}

} // namespace AssignmentConditionTest_cpp

// Snapshot units, modules, module groups and the apply stacks: how a stored float reaches
// each kind of property, what applying and releasing push and pop, and what a release gives
// back (the snapshot beneath, or the values captured when the first snapshot was stacked
// onto the initial state).
#include "controls/base/ControlStates.h"
#include "controls/snapshots/Snapshot.h"
#include "controls/snapshots/SnapshotConstants.h"
#include "controls/snapshots/SnapshotModule.h"
#include "controls/snapshots/SnapshotModuleStacks.h"
#include "foundation/base/FatalError.h"
#include "foundation/translators/PayloadFields.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/SnapshotHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace SnapshotModuleTest_cpp {

using namespace controlstest;
using controls::kModuleActive;
using controls::kModuleOff;
using controls::kModuleOver;
using controls::kModuleReleased;

// ---------------------------------------------------------------------------------------
// Units

enum class UnitKind
{
    Knob,
    Switch,
    List,
    // This kind reaches the property through the general controller interface instead of the
    // translator's own class, so it can serve a property of another kind, here a list.
    Controller
};

struct UnitCase
{
    const char* what;
    UnitKind kind;
    State initial;
    // This is the raw stored float. It may lie outside 0 to 1 or be no number at all, as a damaged
    // or foreign file could hold.
    float applied;
    float expectedValue; ///< what value() reads afterwards
    int expectedIndex;   ///< for lists: the index selected; -1 otherwise
};

// The unit is allocated with new and belongs to the caller, which puts it in a unique_ptr. It has
// no parent module, so the tests using it exercise the unit alone.
Snapshot::Module::IModuleUnit* makeUnit(UnitKind kind, Property* property)
{
    switch (kind) {
    case UnitKind::Knob: return new Snapshot::Module::ModuleUnit<NormalizedFloatTranslator>(nullptr, property);
    case UnitKind::Switch: return new Snapshot::Module::ModuleUnit<TwoStateTranslator>(nullptr, property);
    case UnitKind::List: return new Snapshot::Module::ModuleUnit<StringListTranslator>(nullptr, property);
    case UnitKind::Controller: return new Snapshot::Module::ModuleUnit<ExternalControllerTranslator>(nullptr, property);
    }
    // The switch covers every enumerator, so this is reached only with a value outside the
    // enumeration. It gives the function a result on that path too.
    return nullptr;
}

State effectList()
{
    std::string entries;
    // The list state takes its entries as one string separated by commas, so a comma goes before
    // each name but the first.
    for (size_t e = 0; e < controls::kEffectNames.size(); ++e)
        entries += (e > 0 ? "," : "") + std::string(controls::kEffectNames[e]);
    return StringListTranslator::createInitialState(0, 0, entries);
}

TEST(SnapshotUnit, AStoredFloatReachesEachKindOfPropertyWithChangeTypeFour)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The knob runs from -12 to 12 with a step of 0.01. The applied 0.60002 must land on 0.6; left
    // unsnapped it would be far outside the tolerance of EXPECT_FLOAT_EQ.
    const State key = NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -12.0f, 12.0f, 0.01f, "%.2f",
                                                                    NormalizedFloatTranslator::Linear, 0);
    const State styles = StringListTranslator::createInitialState(0, 0, "Standard,Filter,Duck,Cut,Morph");
    // A list takes the float times its last index, rounded. With 14 effects, 0.230769 times 13 is
    // 3.0 and 0.2 times 13 is 2.6, so both select index 3, which reads back as 3/13. The five
    // styles turn 0.5 into 0.5 times 4, index 2. With one entry the last index is 0, so 0.9 still
    // gives 0, and reading back must not divide by zero.
    const std::vector<UnitCase> cases = {
        {"knob within range", UnitKind::Knob, snapshotTestKnob(0.5f), 0.25f, 0.25f, -1},
        {"knob above range is clamped", UnitKind::Knob, snapshotTestKnob(0.5f), 1.3f, 1.0f, -1},
        {"knob below range is clamped", UnitKind::Knob, snapshotTestKnob(0.5f), -0.2f, 0.0f, -1},
        {"knob snaps to its step", UnitKind::Knob, key, 0.60002f, 0.6f, -1},
        {"knob given NaN reads 0", UnitKind::Knob, snapshotTestKnob(0.5f), nan, 0.0f, -1},
        {"switch given 0.5 is on", UnitKind::Switch, snapshotTestSwitch(false), 0.5f, 1.0f, -1},
        {"switch given 0 is off", UnitKind::Switch, snapshotTestSwitch(true), 0.0f, 0.0f, -1},
        {"switch given infinity is off", UnitKind::Switch, snapshotTestSwitch(true), inf, 0.0f, -1},
        {"effect list 0.230769 is Flanger", UnitKind::List, effectList(), 0.230769f, 3.0f / 13.0f, 3},
        {"effect list rounds to the nearest entry", UnitKind::List, effectList(), 0.2f, 3.0f / 13.0f, 3},
        {"effect list above 1 takes the last entry", UnitKind::List, effectList(), 2.0f, 1.0f, 13},
        {"effect list below 0 takes the first entry", UnitKind::List, effectList(), -1.0f, 0.0f, 0},
        {"one-entry list stays at 0", UnitKind::List, StringListTranslator::createInitialState(0, 0, "Only"), 0.9f,
         0.0f, 0},
        {"style list through the controller face", UnitKind::Controller, styles, 0.5f, 0.5f, 2},
    };
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    for (size_t c = 0; c < cases.size(); ++c) {
        const UnitCase& test = cases[c];
        SCOPED_TRACE(test.what);
        // A path of its own for each case keeps the initial state and the last change type of one
        // case out of the next.
        const std::string path = "/Units/U" + std::to_string(c);
        Property* property = map->registerProperty(path, test.initial, true).get();
        std::unique_ptr<Snapshot::Module::IModuleUnit> unit(makeUnit(test.kind, property));
        unit->setValue(test.applied);
        EXPECT_FLOAT_EQ(unit->value(), test.expectedValue);
        // The translators of all kinds tested here also offer the controller interface, so the
        // change type can be read in one way. A null result would show a property kind without it.
        auto* controller = dynamic_cast<ExternalControllerTranslator*>(property->translator());
        EXPECT_EQ(controller->lastChangeType(), controls::kSnapshotChangeType);
        // For knobs and switches the index is -1 and the check is skipped, because their
        // translator is no list and the cast would give null.
        if (test.expectedIndex >= 0) {
            EXPECT_EQ(dynamic_cast<StringListTranslator*>(property->translator())->currentIdx(), test.expectedIndex);
        }
        EXPECT_EQ(unit->path(), path);
    }
}

TEST(SnapshotUnit, SavedAndLastAppliedValuesAreKeptApartFromTheProperty)
{
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    Property* property = map->registerProperty("/Units/Knob", snapshotTestKnob(0.4f), true).get();
    Snapshot::Module::ModuleUnit<NormalizedFloatTranslator> unit(nullptr, property);
    // Both remembered values start at 0 and not at the knob's 0.4: creating a unit reads nothing
    // from the property.
    EXPECT_FLOAT_EQ(unit.savedValue(), 0.0f);
    EXPECT_FLOAT_EQ(unit.lastAppliedValue(), 0.0f);
    unit.saveValue();
    EXPECT_FLOAT_EQ(unit.savedValue(), 0.4f);
    unit.setSavedValue(0.7f);
    EXPECT_FLOAT_EQ(unit.savedValue(), 0.7f);
    EXPECT_FLOAT_EQ(unit.value(), 0.4f) << "keeping a value writes nothing";
    // The value lies above the range on purpose. The property clamps it to 1.0 while the unit
    // remembers 1.5, so the two can be told apart.
    unit.setValue(1.5f);
    EXPECT_FLOAT_EQ(unit.lastAppliedValue(), 1.5f) << "the value given, not the clamped one";
    EXPECT_FLOAT_EQ(unit.value(), 1.0f);
}

TEST(SnapshotUnit, APropertyWithoutValueOrOfAnotherKindReadsZeroAndTakesNothing)
{
    zem::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    // getProperty hands out a property even where nothing was registered. It has no translator
    // yet, and the unit must neither read through the null pointer nor create a value by writing.
    Property* unset = map->getProperty("/Units/Unset");
    Snapshot::Module::ModuleUnit<NormalizedFloatTranslator> onUnset(nullptr, unset);
    EXPECT_FLOAT_EQ(onUnset.value(), 0.0f);
    onUnset.setValue(0.5f);
    EXPECT_EQ(unset->translator(), nullptr);

    // The switch starts on, so both halves tell something: reading it as a float knob gives 0
    // although its state is on, and the 0 written below would turn it off if it got through.
    Property* toggle = map->registerProperty("/Units/Toggle", snapshotTestSwitch(true), true).get();
    Snapshot::Module::ModuleUnit<NormalizedFloatTranslator> wrongKind(nullptr, toggle);
    EXPECT_FLOAT_EQ(wrongKind.value(), 0.0f);
    wrongKind.setValue(0.0f);
    EXPECT_TRUE(dynamic_cast<TwoStateTranslator*>(toggle->translator())->state());
}

// ---------------------------------------------------------------------------------------
// Modules

TEST(SnapshotModuleValues, AddingAUnitStoresItsLiveValueAndEnableAppliesTheSourcesValues)
{
    SnapshotMapRig r;
    StateMap* map = r.map.get();
    Snapshot::ModuleGroup group(r.map->getProperty("/Units/Status"), r.map->getProperty("/Units/Enable"));
    // Constructing a module with a group also enters it there, which is why both appear in
    // group.modules() below without being added. The modules are declared after the group and the
    // rig, so they are destroyed before either.
    Snapshot::Module deck1(r.rig->control.get(), &group, controls::kEqKnobsModule, 0);
    Snapshot::Module deck3(r.rig->control.get(), &group, controls::kEqKnobsModule, 2);
    // The live values are set before the units are added, because adding is the moment a unit's
    // value is copied into the module.
    setValueAt(map, controls::mixerPropertyPath(0, "EqHigh"), 0.1f);
    setValueAt(map, controls::mixerPropertyPath(2, "EqHigh"), 0.8f);
    deck1.addUnit(new Snapshot::Module::ModuleUnit<NormalizedFloatTranslator>(
        &deck1, map->getProperty(controls::mixerPropertyPath(0, "EqHigh").c_str())));
    deck3.addUnit(new Snapshot::Module::ModuleUnit<NormalizedFloatTranslator>(
        &deck3, map->getProperty(controls::mixerPropertyPath(2, "EqHigh").c_str())));
    ASSERT_EQ(deck1.storedValues(), std::vector<float>({0.1f}));
    EXPECT_EQ(group.modules(), std::vector<Snapshot::Module*>({&deck1, &deck3}));
    EXPECT_EQ(deck1.valueSource(), &deck1);

    // Deck 1 takes deck 3's values; without notification no stack is touched.
    deck1.setValueSource(&deck3);
    // The values are matched by position and not by path: deck 3's first stored value, 0.8, goes
    // to deck 1's first unit and so to deck 1's own knob.
    deck1.enable(false);
    EXPECT_FLOAT_EQ(valueAt(map, controls::mixerPropertyPath(0, "EqHigh")), 0.8f);
    // The one entry is the module of the initial state, which the rig has already applied.
    EXPECT_EQ(r.rig->control->stack(controls::kEqKnobsModule, 0).size(), 1u);

    // No source: nothing applied, nothing stacked, and a release finds nothing.
    setValueAt(map, controls::mixerPropertyPath(0, "EqHigh"), 0.3f);
    deck1.setValueSource(nullptr);
    deck1.enable(true);
    EXPECT_FLOAT_EQ(valueAt(map, controls::mixerPropertyPath(0, "EqHigh")), 0.3f);
    EXPECT_EQ(r.rig->control->stack(controls::kEqKnobsModule, 0).size(), 1u);
    // The module was not stacked, so the release must leave the initial state's module in place
    // and must not write its captured value over the 0.3.
    deck1.disable(true);
    EXPECT_EQ(r.rig->control->stack(controls::kEqKnobsModule, 0).size(), 1u);
    EXPECT_FLOAT_EQ(valueAt(map, controls::mixerPropertyPath(0, "EqHigh")), 0.3f);
}

TEST(SnapshotModuleValues, ASourceWithFewerValuesThanUnitsIsAFatalError)
{
    SnapshotMapRig r;
    StateMap* map = r.map.get();
    // Aborting is turned off so that the fatal error is logged and control returns to the test.
    // The earlier setting is kept and put back before the checks, and no ASSERT stands in between
    // that could leave early and skip that.
    const bool aborting = Pellor::setFatalErrorsAbort(false);
    LogCapture log;
    Snapshot::Module wide(r.rig->control.get(), nullptr, controls::kEqKnobsModule, 0);
    Snapshot::Module narrow(r.rig->control.get(), nullptr, controls::kEqKnobsModule, 1);
    for (const char* name : {"EqHigh", "EqMid"})
        wide.addUnit(new Snapshot::Module::ModuleUnit<NormalizedFloatTranslator>(
            &wide, map->getProperty(controls::mixerPropertyPath(0, name).c_str())));
    narrow.addUnit(new Snapshot::Module::ModuleUnit<NormalizedFloatTranslator>(
        &narrow, map->getProperty(controls::mixerPropertyPath(1, "EqHigh").c_str())));
    // storedValues gives access to the module's own values, so this changes the source. 0.9
    // differs from the 0.5 that both knobs start with, which makes the write to EqHigh visible.
    narrow.storedValues()[0] = 0.9f;
    wide.setValueSource(&narrow);
    wide.enable(false);
    Pellor::setFatalErrorsAbort(aborting);
    EXPECT_EQ(log.count("Somethings wrong with the Snapshot module"), 1);
    EXPECT_FLOAT_EQ(valueAt(map, controls::mixerPropertyPath(0, "EqHigh")), 0.9f) << "the units before the gap";
    // The source has one value for two units. The first unit has already been written when the gap
    // is found, and the second keeps its old value: a failed apply is not undone.
    EXPECT_FLOAT_EQ(valueAt(map, controls::mixerPropertyPath(0, "EqMid")), 0.5f);
}

// ---------------------------------------------------------------------------------------
// Stacks, through snapshots

/** Deck 1's high EQ knob, which every stacking case below moves. */
const std::string kHigh = controls::mixerPropertyPath(0, "EqHigh");

/** A snapshot on deck 1's EQ knobs storing high for the high band. */
Snapshot* eqSnapshot(SnapshotRig& rig, const std::string& name, float high)
{
    Snapshot* snapshot = rig.addSnapshot(name);
    // Both are needed: the group switch says which controls take part and the deck switch on which
    // deck. With either off nothing would be stacked for this knob.
    SnapshotRig::enable(snapshot, {"EqKnobs", "DeckA"});
    // Adding the snapshot stored the live value of the knob, so the wanted one is written over it
    // here, without moving the knob.
    SnapshotRig::setStored(snapshot, kHigh, high);
    return snapshot;
}

// This writes the Active switch directly instead of pressing or clicking, so a test can also write
// the same state twice in a row.
void apply(Snapshot* snapshot, bool on)
{
    SnapshotRig::setSwitch(snapshot, controls::kSnapshotActiveState, on);
}

/** One step of a stacking case and what follows it. */
struct StackStep
{
    const char* action; ///< "+A" applies A, "-A" releases A, "user" moves the knob to 0.3
    float high;         ///< the knob afterwards
    int statusA;        ///< A's "EqKnobsState" afterwards
    int statusB;        ///< B's
};

struct StackCase
{
    const char* what;
    // When false, the first snapshot applied becomes the bottom of deck 1's stack, and no module
    // there has captured the user's value.
    bool initialCoversDeck1; ///< false: the initial state leaves deck 1 out, its stack starts empty
    std::vector<StackStep> steps;
};

TEST(SnapshotModuleStack, AReleaseGivesBackTheSnapshotBeneathOrTheValuesCapturedOnTheInitialState)
{
    // A stores 0.9 and B 0.1; the knob starts at 0.5 and the user may move it to 0.3.
    const int off = kModuleReleased;
    // The module of the initial state captures the live values when a snapshot lands on it alone.
    // In the third case it takes 0.3 at +A. Releasing the covered A just removes it from the
    // middle, and -B then finds the initial state beneath and writes 0.3. In the last case A is
    // the bottom and captures nothing, so -B brings back A's stored 0.9 and not the user's 0.3.
    const std::vector<StackCase> cases = {
        {"A alone comes back to what the user had set",
         true,
         {{"user", 0.3f, off, off}, {"+A", 0.9f, kModuleActive, off}, {"-A", 0.3f, off, off}}},
        {"B over A gives back A, then A gives back the captured values",
         true,
         {{"user", 0.3f, off, off},
          {"+A", 0.9f, kModuleActive, off},
          {"+B", 0.1f, kModuleOver, kModuleActive},
          {"-B", 0.9f, kModuleActive, off},
          {"-A", 0.3f, off, off}}},
        {"releasing the covered A changes nothing; B then gives back the captured values",
         true,
         {{"user", 0.3f, off, off},
          {"+A", 0.9f, kModuleActive, off},
          {"+B", 0.1f, kModuleOver, kModuleActive},
          {"-A", 0.1f, off, kModuleActive},
          {"-B", 0.3f, off, off}}},
        {"the initial state captures afresh whenever a snapshot lands on it alone",
         true,
         {{"+A", 0.9f, kModuleActive, off},
          {"-A", 0.5f, off, off},
          {"user", 0.3f, off, off},
          {"+B", 0.1f, off, kModuleActive},
          {"-B", 0.3f, off, off}}},
        {"with an empty stack nothing comes back", false, {{"+A", 0.9f, kModuleActive, off}, {"-A", 0.9f, off, off}}},
        {"a snapshot alone at the bottom keeps its stored values under another",
         false,
         {{"+A", 0.9f, kModuleActive, off},
          {"user", 0.3f, kModuleActive, off},
          {"+B", 0.1f, kModuleOver, kModuleActive},
          {"-B", 0.9f, kModuleActive, off},
          {"-A", 0.9f, off, off}}},
    };
    for (const StackCase& test : cases) {
        SCOPED_TRACE(test.what);
        // The callback changes the initial state before it is applied. Later would have no effect
        // here, because its modules would already be on the stacks.
        SnapshotMapRig r(5, [&](Snapshot* initial) {
            if (!test.initialCoversDeck1)
                SnapshotRig::setSwitch(initial, "DeckA", false);
        });
        Snapshot* a = eqSnapshot(*r.rig, "A", 0.9f);
        Snapshot* b = eqSnapshot(*r.rig, "B", 0.1f);
        for (const StackStep& step : test.steps) {
            SCOPED_TRACE(step.action);
            const std::string action = step.action;
            if (action == "user")
                setValueAt(r.map.get(), kHigh, 0.3f);
            else
                apply(action[1] == 'A' ? a : b, action[0] == '+');
            EXPECT_FLOAT_EQ(valueAt(r.map.get(), kHigh), step.high);
            // The statuses of both snapshots are read after every step, since applying or
            // releasing one also changes the other: +B turns A from active to covered.
            EXPECT_EQ(SnapshotRig::status(a, "EqKnobsState"), step.statusA);
            EXPECT_EQ(SnapshotRig::status(b, "EqKnobsState"), step.statusB);
        }
        EXPECT_FLOAT_EQ(SnapshotRig::stored(a, kHigh), 0.9f) << "a snapshot's own values are never overwritten";
        EXPECT_FLOAT_EQ(SnapshotRig::stored(b, kHigh), 0.1f);
    }
}

TEST(SnapshotModuleStack, TheInitialStateFormsTheBottomOfEveryStackItApplies)
{
    // Volume is left out of the initial state, so its four stacks must start empty while the other
    // kinds are filled.
    SnapshotMapRig r(5, [](Snapshot* initial) { SnapshotRig::setSwitch(initial, "Volume", false); });
    const SnapshotModuleStacks& stacks = *r.rig->control;
    for (int kind = 0; kind < controls::kSnapshotModuleKinds; ++kind)
        for (int d = 0; d < controls::kSnapshotDecks; ++d) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " deck " << d);
            // There is one crossfader for all decks, and its module sits in the stack of deck 0,
            // so the other three crossfader stacks stay empty.
            const bool expected = kind != controls::kVolumeModule && (kind != controls::kCrossfaderModule || d == 0);
            ASSERT_EQ(stacks.stack(kind, d).size(), expected ? 1u : 0u);
            if (expected) {
                EXPECT_TRUE(stacks.stack(kind, d).front()->capturesLiveValues());
            }
        }
    // A kind or deck outside the range gives an empty stack instead of an access past the array.
    // Decks run from 0 to 3, so 4 is the first one outside.
    EXPECT_TRUE(stacks.stack(-1, 0).empty());
    EXPECT_TRUE(stacks.stack(0, 4).empty());
}

TEST(SnapshotModuleStack, AGroupAppliedTwiceIsStackedOnceAndOneReleaseTakesItOff)
{
    SnapshotMapRig r;
    Snapshot* a = eqSnapshot(*r.rig, "A", 0.9f);
    Snapshot::ModuleGroup* knobs = a->groupOfKind(controls::kEqKnobsModule);
    // This is a reference to the live stack and not a copy, so its size follows every change made
    // below.
    const SnapshotModuleStacks::Stack& stack = r.rig->control->stack(controls::kEqKnobsModule, 0);
    // The group is activated directly and not through its snapshot, so a filter on repeats in the
    // snapshot could not hide a second push.
    knobs->activate();
    knobs->activate();
    // The two entries are the initial state's module and A's. A second push would make it three,
    // and one release would then leave A behind.
    EXPECT_EQ(stack.size(), 2u);
    knobs->deactivate();
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_FLOAT_EQ(valueAt(r.map.get(), kHigh), 0.5f);

    // "On" written twice, as a controller repeating its message does, then deleted: no
    // stack keeps a module of it.
    Snapshot* b = eqSnapshot(*r.rig, "B", 0.1f);
    apply(b, true);
    apply(b, true);
    EXPECT_EQ(stack.size(), 2u);
    // Deleting has to release the snapshot as well. One release must be enough although it was
    // switched on twice.
    r.rig->deleteSnapshot(b);
    for (int kind = 0; kind < controls::kSnapshotModuleKinds; ++kind)
        for (int d = 0; d < controls::kSnapshotDecks; ++d)
            for (Snapshot::Module* module : r.rig->control->stack(kind, d))
                EXPECT_TRUE(module->capturesLiveValues()) << "only the initial state's modules remain";
    EXPECT_FLOAT_EQ(valueAt(r.map.get(), kHigh), 0.5f);
}

TEST(SnapshotModuleStack, ADestroyedModuleLeavesItsStacksWithoutGivingAnythingBack)
{
    SnapshotMapRig r;
    Snapshot* a = eqSnapshot(*r.rig, "A", 0.9f);
    apply(a, true);
    // This reference keeps the snapshot alive while the rig's container is cleared. It is then
    // destroyed by the assignment of nullptr, when the rig no longer lists it.
    zem::refptr<Snapshot> keep(a);
    r.rig->snapshots.clear();
    keep = nullptr;
    EXPECT_EQ(r.rig->control->stack(controls::kEqKnobsModule, 0).size(), 1u);
    // The destroyed module leaves its stack but writes nothing, so the knob stays at A's 0.9. A
    // regular release would have brought back 0.5.
    EXPECT_FLOAT_EQ(valueAt(r.map.get(), kHigh), 0.9f);
}

// ---------------------------------------------------------------------------------------
// Groups

TEST(SnapshotModuleGroup, TheStatusFollowsTheEnableButtonAndTheStacking)
{
    SnapshotMapRig r;
    Snapshot* a = r.rig->addSnapshot("A");
    // The deck is on but the EqKnobs group is not, so the status is off and not merely released.
    SnapshotRig::enable(a, {"DeckA"});
    EXPECT_EQ(SnapshotRig::status(a, "EqKnobsState"), kModuleOff);
    SnapshotRig::setSwitch(a, "EqKnobs", true);
    EXPECT_EQ(SnapshotRig::status(a, "EqKnobsState"), kModuleReleased);

    apply(a, true);
    EXPECT_EQ(SnapshotRig::status(a, "EqKnobsState"), kModuleActive);
    // Switched off while applied: "Off" shows, nothing is released.
    SnapshotRig::setSwitch(a, "EqKnobs", false);
    EXPECT_EQ(SnapshotRig::status(a, "EqKnobsState"), kModuleOff);
    // The module of A is still stacked above the initial state's. Were it dropped here without a
    // release, the values beneath would not come back.
    EXPECT_EQ(r.rig->control->stack(controls::kEqKnobsModule, 0).size(), 2u);
    // The release goes by what is stacked and not by the enable switch, so the group leaves its
    // stack although it is switched off. It then shows released and not off.
    apply(a, false);
    EXPECT_EQ(SnapshotRig::status(a, "EqKnobsState"), kModuleReleased);
    EXPECT_EQ(r.rig->control->stack(controls::kEqKnobsModule, 0).size(), 1u);

    // A group that is off takes no part and shows nothing while another one is applied.
    apply(a, true);
    // EqKnobs is still switched off, so the second apply passes it by and its status stays as the
    // last release left it. Gain was not enabled at any time and keeps showing off.
    EXPECT_EQ(SnapshotRig::status(a, "EqKnobsState"), kModuleReleased);
    EXPECT_EQ(SnapshotRig::status(a, "GainState"), kModuleOff);
    EXPECT_EQ(r.rig->control->stack(controls::kGainModule, 0).size(), 1u);
}

TEST(SnapshotModuleGroup, AnEditableFlagSwitchedOnTheEnableButtonLeavesTheStatus)
{
    SnapshotMapRig r;
    Snapshot* a = eqSnapshot(*r.rig, "A", 0.9f);
    apply(a, true);
    ASSERT_EQ(SnapshotRig::status(a, "EqKnobsState"), kModuleActive);
    // Observers of the switch are told about flag changes too. If the group took this for the
    // switch being turned on, it would set the status to released, as the enable does in the test
    // above, although the module is still applied.
    SnapshotRig::switchOf(a, "EqKnobs")->setEditable(false);
    EXPECT_EQ(SnapshotRig::status(a, "EqKnobsState"), kModuleActive);
    SnapshotRig::switchOf(a, "EqKnobs")->setEditable(true);
    EXPECT_EQ(SnapshotRig::status(a, "EqKnobsState"), kModuleActive);
}

/** Records, for each effect-slot write, whether the racks' block switch was on. */
class BlockWatcher : public Property::Observer
{
public:
    BlockWatcher(StateMap* map, int numFx)
        : m_block(map->getProperty(controls::kBlockEffectUpdatesPath))
    {
        // One observer watches the block switch and the Mix of every slot, so switching and
        // writing are seen in the order in which they happen.
        m_block->addObserver(this);
        for (int d = 0; d < 4; ++d)
            for (int s = 0; s < numFx; ++s)
                map->getProperty(controls::fxSlotPropertyPath(d, s, "Mix").c_str())->addObserver(this);
        // Registering may already report the present values, so the records are emptied once all
        // observers are in place.
        switches.clear();
        writesWhileBlocked = writesWhileOpen = 0;
    }

    void stateChanged(Property* property) override
    {
        // The switch is read at the moment of each notification, which tells whether the racks
        // were held while that very write was made.
        const bool blocked = controls::isOn(m_block);
        if (property == m_block.get())
            switches.push_back(blocked);
        else
            ++(blocked ? writesWhileBlocked : writesWhileOpen);
    }

    std::vector<bool> switches;
    int writesWhileBlocked = 0;
    int writesWhileOpen = 0;

private:
    zem::refptr<Property> m_block;
};

TEST(SnapshotModuleGroup, TheEffectGroupWritesItsValuesWhileTheRacksHoldTheirUpdates)
{
    // With three slots per deck the numbers of writes below stay small. The watcher must be given
    // the same number to cover all slots.
    SnapshotMapRig r(3);
    Snapshot* a = r.rig->addSnapshot("A");
    // EqKnobs is on beside the effects so that the snapshot has another group to apply. Decks B
    // and D are indices 1 and 3, the ones given values below.
    SnapshotRig::enable(a, {"FX", "EqKnobs", "DeckB", "DeckD"});
    for (int s = 0; s < 3; ++s) {
        SnapshotRig::setStored(a, controls::fxSlotPropertyPath(1, s, "Mix"), 0.7f);
        SnapshotRig::setStored(a, controls::fxSlotPropertyPath(3, s, "Mix"), 0.7f);
    }
    BlockWatcher watcher(r.map.get(), 3);
    apply(a, true);
    // A single on and off for both decks shows that the block spans the whole effect group. A
    // block for each deck would record the pair twice.
    EXPECT_EQ(watcher.switches, std::vector<bool>({true, false}));
    // Three Mix values on two decks make six writes. Only Mix is watched, so the other parameters
    // of a slot do not count.
    EXPECT_EQ(watcher.writesWhileBlocked, 6);
    EXPECT_EQ(watcher.writesWhileOpen, 0);
    apply(a, false);
    // The records run on from the apply, so the first pair belongs to it and the second to the
    // release.
    EXPECT_EQ(watcher.switches, std::vector<bool>({true, false, true, false}));
    EXPECT_EQ(watcher.writesWhileBlocked, 12) << "the values beneath come back under the block as well";
    EXPECT_EQ(watcher.writesWhileOpen, 0);
}

} // namespace SnapshotModuleTest_cpp

// The snapshot node: its properties and how the saved engine state reaches them, the
// modules and units it binds, applying and releasing by its button (latched or held), the
// decks it reaches (by deck buttons or, swapping, by deck sources), learning its button, a
// missing file, the quit mark, and presses that arrive on another thread.
#include "controls/snapshots/Snapshot.h"
#include "controls/snapshots/SnapshotConstants.h"
#include "controls/snapshots/SnapshotModule.h"
#include "controls/snapshots/SnapshotModuleStacks.h"
#include "foundation/base/FatalError.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/SnapshotHarness.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <thread>
#include <vector>

namespace SnapshotTest_cpp {

using namespace controlstest;

// ---------------------------------------------------------------------------------------
// Properties

enum class Kind
{
    // The kind decides which translator class the property must have and how its value is
    // compared. Hold is also a two-state translator, so the test tells it from Switch by a second
    // cast.
    Switch,
    Hold,
    List,
    Text
};

// One expected property. The rows stand in the order in which the snapshot lists its children,
// since the listed names are compared with the children property as an ordered list.
struct PropertyCase
{
    // Null for the four deck sources, whose names caseName() builds from their position in the
    // table.
    const char* name;
    Kind kind;
    QStringList labels; ///< off and on texts, or the list's entries
    int initial;        ///< a switch's state or a list's index; -1: the initial-state flag
    const char* text;   ///< a text's initial value; null: the node name
    // Whether the name appears in the node's children property. Together with forced it decides
    // about saved values: one already in the map survives only if the property is listed and not
    // forced.
    bool listed;
    // A forced property starts at its initial value even when the map already holds another one,
    // so a saved state cannot bring back, say, a pressed button.
    bool forced;
};

// Builds the table for both flavours of snapshot. Rows with an initial value of -1 are the ones
// that differ: on for an initial state, off for a snapshot from a file.
std::vector<PropertyCase> propertyCases()
{
    const QStringList latch = {"Latch Off", "Latch On"};
    const QStringList onOff = {"Off", "On"};
    const QStringList sources = QString(controls::kSnapshotDeckSourceEntries).split(',');
    const QStringList status = QString(controls::kSnapshotStatusEntries).split(',');
    // Swap has to stay at index 0 with the four deck buttons behind it, because caseName() derives
    // the deck source numbers from these positions.
    std::vector<PropertyCase> cases = {{"Swap", Kind::Switch, latch, 0, nullptr, true, false}};
    for (const char* deck : controls::kSnapshotDeckButtons)
        cases.push_back({deck, Kind::Switch, onOff, -1, nullptr, true, false});
    // Each deck starts with itself as its source: entry d for deck d, entry 0 being no deck.
    for (int d = 1; d <= 4; ++d)
        cases.push_back({nullptr, Kind::List, sources, d, nullptr, true, false});
    cases.push_back({"FileName", Kind::Text, {}, 0, nullptr, true, true});
    cases.push_back({"FileMissing", Kind::Switch, {"File Found", "File Missing"}, 0, nullptr, false, true});
    cases.push_back({"ActiveState", Kind::Switch, onOff, 0, nullptr, false, true});
    cases.push_back({"Name", Kind::Text, {}, 0, "New Snapshot", true, false});
    cases.push_back({"Latch", Kind::Switch, latch, 0, nullptr, true, false});
    cases.push_back({"Active", Kind::Hold, onOff, 0, nullptr, true, true});
    cases.push_back({"Learn", Kind::Switch, {"Idle", "Learn"}, 0, nullptr, true, true});
    for (const char* group : {"Key", "FX", "EqKills", "EqKnobs", "Crossfader", "Volume", "Gain"})
        cases.push_back({group, Kind::Switch, latch, -1, nullptr, true, false});
    // The status lists are neither listed nor kept: they report what the modules are doing now, so
    // a saved value would be stale.
    for (const char* group :
         {"KeyState", "FXState", "EqKillsState", "EqKnobsState", "CrossfaderState", "VolumeState", "GainState"})
        cases.push_back({group, Kind::List, status, 0, nullptr, false, true});
    return cases;
}

// Named rows give their own name. For the unnamed ones, swap at 0 and the buttons at 1 to 4 put
// the sources at 5 to 8, so index 5 becomes number 1 and index 8 number 4.
std::string caseName(const PropertyCase& test, size_t index)
{
    if (test.name != nullptr)
        return test.name;
    // The deck sources follow the swap switch and the four deck buttons.
    return controls::kSnapshotDeckSourceStem + std::to_string(index - 4);
}

/** A value of the case's type that differs from its initial one, as a saved state holds it. */
State otherValue(const PropertyCase& test, bool initialState)
{
    // The initial-state flag stands in for -1, the same reading the test uses when it works out
    // the expected value.
    const bool on = test.initial == -1 ? initialState : test.initial != 0;
    switch (test.kind) {
    case Kind::Switch: return TwoStateTranslator::createInitialState(!on, !on, "x", "y");
    case Kind::Hold: return ActionHoldTranslator::createInitialState(true, true, "x", "y");
    // Picks entry 2 unless that is the initial one, then entry 3. Deck source 2 is thus saved as 3
    // and deck source 1 as 2, so a kept value cannot be mistaken for the initial one.
    case Kind::List: return StringListTranslator::createInitialState(test.initial == 2 ? 3 : 2, 0, test.labels);
    case Kind::Text: return StringTranslator::createInitialState("Restored", false);
    }
    // Reached only by a value outside the enum, as each kind returns above.
    return State();
}

TEST(SnapshotNode, PropertiesStartAsRegisteredAndOnlyListedUnforcedOnesKeepAValueFoundInTheMap)
{
    for (bool initialState : {false, true}) {
        SCOPED_TRACE(initialState ? "initial state" : "file snapshot");
        SnapshotMapRig r;
        // The rig already has an initial state at InitialState, so this one goes by another name
        // to start from its own registered values.
        const std::string node = initialState ? "/Engine/Snapshots/Other" : "/Engine/Snapshots/List/snap3";
        const std::vector<PropertyCase> cases = propertyCases();
        // The saved values must be in the map before the snapshot is constructed, as its
        // constructor is what finds them and keeps or overrides them.
        for (size_t c = 0; c < cases.size(); ++c)
            r.map->registerProperty(node + "/" + caseName(cases[c], c), otherValue(cases[c], initialState), true);
        // Constructed directly, without init(): the properties come from the constructor alone,
        // while binding the modules is a later step.
        zem::refptr<Snapshot> snapshot(new Snapshot(
            r.timer.get(),
            initialState ? static_cast<zem::Node*>(r.rig->control.get()) : static_cast<zem::Node*>(r.rig->list.get()),
            initialState ? "Other" : "snap3", r.map.get(), initialState, r.rig->control.get()));
        // If the path differed, the values registered above would belong to other properties and
        // the checks below would say nothing about keeping them.
        ASSERT_EQ(snapshot->path(), node);
        QStringList listed;
        for (size_t c = 0; c < cases.size(); ++c) {
            const PropertyCase& test = cases[c];
            const std::string name = caseName(test, c);
            SCOPED_TRACE(name);
            if (test.listed)
                listed << QString::fromStdString(name);
            Translator* translator = SnapshotRig::property(snapshot.get(), name)->translator();
            const bool keeps = test.listed && !test.forced;
            const bool on = test.initial == -1 ? initialState : test.initial != 0;
            switch (test.kind) {
            case Kind::Switch:
            case Kind::Hold: {
                auto* button = dynamic_cast<TwoStateTranslator*>(translator);
                ASSERT_NE(button, nullptr);
                // Checks both directions: a hold property needs the hold class, and a plain switch
                // must not have it.
                EXPECT_EQ(test.kind == Kind::Hold, dynamic_cast<ActionHoldTranslator*>(translator) != nullptr);
                EXPECT_EQ(button->state(), keeps ? !on : on);
                // A kept state brings along the texts it was saved with, here x and y, so the
                // registered labels can be expected only where the value was overridden.
                if (!keeps) {
                    EXPECT_EQ(button->getQStringList(), test.labels);
                }
                break;
            }
            case Kind::List: {
                auto* list = dynamic_cast<StringListTranslator*>(translator);
                ASSERT_NE(list, nullptr);
                // Checked in both cases, unlike a switch's texts, because otherValue() saves lists
                // with the same entries.
                EXPECT_EQ(list->getQStringList(), test.labels);
                EXPECT_EQ(list->currentIdx(), keeps ? (test.initial == 2 ? 3 : 2) : test.initial);
                break;
            }
            case Kind::Text: {
                auto* text = dynamic_cast<StringTranslator*>(translator);
                ASSERT_NE(text, nullptr);
                const QString initial =
                    test.text != nullptr ? QString(test.text) : QString::fromStdString(snapshot->id());
                EXPECT_EQ(text->string(), keeps ? QString("Restored") : initial);
                break;
            }
            }
        }
        auto* children =
            dynamic_cast<ChildListTranslator*>(r.map->getProperty((node + "/children").c_str())->translator());
        ASSERT_NE(children, nullptr);
        // Compares order as well as content, so a property moved in the constructor has to move in
        // propertyCases() too.
        EXPECT_EQ(children->children(), listed);
    }
}

TEST(SnapshotNode, EverySnapshotJoinsItsControlsChildNodesAndLeavesThemWhenDestroyed)
{
    SnapshotMapRig r;
    Snapshot* listed = r.rig->addSnapshot("snap7");
    EXPECT_TRUE(r.rig->initial->belongsToControl());
    EXPECT_TRUE(listed->belongsToControl());
    // The same object hangs under two parents, the control and the list, while its path runs
    // through the list. The casts give both sides the same pointer type.
    EXPECT_EQ(r.rig->control->firstChildNode("snap7"), static_cast<zem::INode*>(listed));
    EXPECT_EQ(r.rig->list->firstChildNode("snap7"), static_cast<zem::INode*>(listed));
    EXPECT_EQ(listed->path(), "/Engine/Snapshots/List/snap7");
    EXPECT_EQ(r.rig->initial->path(), "/Engine/Snapshots/InitialState");
    // Emptying the rig's container is enough to remove the snapshot from both parents, so no
    // separate call to detach it is needed.
    r.rig->snapshots.clear();
    EXPECT_EQ(r.rig->control->firstChildNode("snap7"), nullptr);
    EXPECT_EQ(r.rig->list->firstChildNode("snap7"), nullptr);
}

// ---------------------------------------------------------------------------------------
// Modules and units

TEST(SnapshotNode, InitBindsTwentyFiveModulesInFileOrderWithSixUnitsPerEffectSlot)
{
    struct Case
    {
        // The effect slot count comes from the NumFX constant; without the constant, four slots
        // are used.
        int numFx; ///< -1: no constant
        const char* text;
        int slotCount;
        // Each slot adds 6 units on each of 4 decks, 24 in all, to 43 that do not depend on slots:
        // 43 + 5 * 24 = 163, 43 + 4 * 24 = 139, and 43 alone with no slots.
        int units;
    };
    const std::vector<Case> cases = {
        {5, nullptr, 5, 163}, {-1, nullptr, 4, 139}, {0, nullptr, 0, 43}, {5, "40", 4, 139}, {5, "-1", 4, 139},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.units);
        SnapshotMapRig r(test.numFx);
        // The text has to change before the snapshot is added, because the slot count is read
        // while it binds its modules.
        if (test.text != nullptr)
            dynamic_cast<StringTranslator*>(r.map->getProperty("/Constants/NumFX")->translator())->setString(test.text);
        LogCapture log;
        Snapshot* snapshot = r.rig->addSnapshot("S");
        // An unusable text such as 40 or -1 is logged once and replaced by four slots. A missing
        // constant falls back to the same number without a message.
        EXPECT_EQ(log.count("NumFX"), test.text != nullptr ? 1 : 0);
        // Six kinds for each of four decks, plus the crossfader module that belongs to no deck.
        ASSERT_EQ(snapshot->modules().size(), 25u);
        EXPECT_EQ(snapshot->unitCount(), test.units);
        std::vector<std::string> paths;
        for (size_t m = 0; m < snapshot->modules().size(); ++m) {
            const Snapshot::Module& module = *snapshot->modules()[m];
            // Modules run deck by deck with the six kinds inside: module 13 is kind 1 of deck
            // index 2. Index 24, the last, is the crossfader, which reports deck 0.
            const int kind = m < 24 ? int(m % 6) : controls::kCrossfaderModule;
            const int deck = m < 24 ? int(m / 6) : 0;
            EXPECT_EQ(module.kind(), kind);
            EXPECT_EQ(module.deck(), deck);
            EXPECT_EQ(module.group(), snapshot->groupOfKind(kind));
            EXPECT_EQ(module.storedValues().size(), module.units().size());
            for (const auto& unit : module.units())
                paths.push_back(unit->path());
        }
        // The flattened order of all units must match the file order, which a sum of unit counts
        // alone would not show.
        EXPECT_EQ(paths, snapshotUnitPaths(test.slotCount));
        ASSERT_EQ(snapshot->groups().size(), 7u);
        for (size_t g = 0; g < 7; ++g) {
            // A group gathers one kind over the four decks. The crossfader group has a single
            // module and comes last here, although its switch is fifth among the group properties.
            EXPECT_EQ(snapshot->groups()[g]->modules().size(), g == 6 ? 1u : 4u);
            EXPECT_EQ(snapshot->groups()[g]->enableProperty()->path(),
                      snapshot->path() + "/" + controls::kSnapshotGroups[g].enable);
        }
    }
}

TEST(SnapshotNode, InitStoresTheLiveValuesAndTakeSnapShotStoresThemAgain)
{
    SnapshotMapRig r;
    StateMap* map = r.map.get();
    setValueAt(map, controls::mixerPropertyPath(2, "Volume"), 0.25f);
    // The fifth slot of the last deck, so the end of the effect range is covered as well as a
    // mixer value.
    setValueAt(map, controls::fxSlotPropertyPath(3, 4, "Effect"), 11.0f / 13.0f);
    Snapshot* snapshot = r.rig->addSnapshot("S");
    EXPECT_FLOAT_EQ(SnapshotRig::stored(snapshot, controls::mixerPropertyPath(2, "Volume")), 0.25f);
    EXPECT_FLOAT_EQ(SnapshotRig::stored(snapshot, controls::fxSlotPropertyPath(3, 4, "Effect")), 11.0f / 13.0f);
    setValueAt(map, controls::mixerPropertyPath(2, "Volume"), 0.75f);
    // Stored values are copies: moving the control afterwards leaves them alone until
    // takeSnapShot() reads the live values again.
    EXPECT_FLOAT_EQ(SnapshotRig::stored(snapshot, controls::mixerPropertyPath(2, "Volume")), 0.25f);
    snapshot->takeSnapShot();
    EXPECT_FLOAT_EQ(SnapshotRig::stored(snapshot, controls::mixerPropertyPath(2, "Volume")), 0.75f);
}

TEST(SnapshotNode, InitWithoutAControlIsAFatalError)
{
    SnapshotMapRig r;
    // A fatal error would otherwise end the test process. The former setting is kept and put back
    // right after init(), so that other tests run with it.
    const bool aborting = Pellor::setFatalErrorsAbort(false);
    LogCapture log;
    zem::refptr<Snapshot> orphan(new Snapshot(r.timer.get(), r.rig->list.get(), "Orphan", r.map.get(), false, nullptr));
    orphan->init();
    Pellor::setFatalErrorsAbort(aborting);
    EXPECT_EQ(log.count("Snapshot::idle(): No SnapshotControl, no cookies"), 1);
    // Binding stops at the missing control, so the snapshot is left without modules but can still
    // be used, as the press below shows.
    EXPECT_TRUE(orphan->modules().empty());
    // Without a control the button still switches the apply state, which applies nothing.
    SnapshotRig::press(orphan.get(), true);
    EXPECT_TRUE(orphan->isApplied());
}

// ---------------------------------------------------------------------------------------
// The apply button

const std::string kDeck1High = controls::mixerPropertyPath(0, "EqHigh");

/** A snapshot storing 0.9 for deck 1's high band. */
Snapshot* deck1Snapshot(SnapshotRig& rig)
{
    Snapshot* snapshot = rig.addSnapshot("S");
    // Both switches are needed: the deck button chooses the deck and the group chooses which of
    // its modules are applied. With one of them missing, a press would change nothing.
    SnapshotRig::enable(snapshot, {"EqKnobs", "DeckA"});
    SnapshotRig::setStored(snapshot, kDeck1High, 0.9f);
    return snapshot;
}

TEST(SnapshotButton, HeldItAppliesWhilePressedLatchedEachPressToggles)
{
    struct Case
    {
        bool latch;
        std::vector<bool> presses;
        // Expected apply state after each press or release, index for index with presses.
        std::vector<bool> applied;
    };
    // Latched, only a press counts: press, release, press, release gives on, on, off, off. In the
    // last row no release comes between, and each press still toggles.
    const std::vector<Case> cases = {
        {false, {true, false, true, false}, {true, false, true, false}},
        {true, {true, false, true, false}, {true, true, false, false}},
        {true, {true, true, true}, {true, false, true}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.latch ? "latched" : "held");
        SnapshotMapRig r;
        Snapshot* snapshot = deck1Snapshot(*r.rig);
        SnapshotRig::setSwitch(snapshot, "Latch", test.latch);
        for (size_t p = 0; p < test.presses.size(); ++p) {
            SCOPED_TRACE(p);
            SnapshotRig::press(snapshot, test.presses[p]);
            EXPECT_EQ(snapshot->isApplied(), test.applied[p]);
            // 0.5 is the live value the band had before, so release has to restore it and not
            // merely clear the apply state.
            EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), test.applied[p] ? 0.9f : 0.5f);
        }
    }
}

TEST(SnapshotButton, SwitchingLatchReleasesAnAppliedSnapshot)
{
    // Both directions are tried. A snapshot held down is released on becoming latched, and a
    // latched one on becoming held.
    for (bool latch : {false, true}) {
        SnapshotMapRig r;
        Snapshot* snapshot = deck1Snapshot(*r.rig);
        SnapshotRig::setSwitch(snapshot, "Latch", latch);
        SnapshotRig::press(snapshot, true);
        ASSERT_TRUE(snapshot->isApplied());
        SnapshotRig::setSwitch(snapshot, "Latch", !latch);
        EXPECT_FALSE(snapshot->isApplied());
        // The button falls along with the apply state, so that it does not still look pressed
        // after the change of mode.
        EXPECT_FALSE(SnapshotRig::isOn(snapshot, "Active"));
        EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.5f);
    }
}

TEST(SnapshotButton, FlagChangesOfItsSwitchesAreNotPresses)
{
    using Flag = void (*)(TwoStateTranslator*);
    // These calls change a flag of the translator and not its state, yet they can notify its
    // observers too, so the snapshot has to tell the two apart.
    const std::vector<std::pair<const char*, Flag>> flags = {
        {"editable (5)", [](TwoStateTranslator* t) { t->setEditable(false); }},
        {"soft display (6)", [](TwoStateTranslator* t) { t->setShowSoft(true); }},
    };
    for (const auto& flag : flags) {
        SCOPED_TRACE(flag.first);
        SnapshotMapRig r;
        Snapshot* snapshot = deck1Snapshot(*r.rig);
        // Latched and applied is the telling state: a notification mistaken for a press would
        // toggle the snapshot off, and one mistaken for a change of Latch would release it.
        SnapshotRig::setSwitch(snapshot, "Latch", true);
        SnapshotRig::press(snapshot, true);
        for (const char* name : {"Latch", "ActiveState", "Active"})
            flag.second(SnapshotRig::switchOf(snapshot, name));
        EXPECT_TRUE(snapshot->isApplied());
        EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.9f);
    }
}

TEST(SnapshotButton, TheInitialStateIgnoresItsApplyState)
{
    SnapshotMapRig r;
    Snapshot* initial = r.rig->initial.get();
    setValueAt(r.map.get(), kDeck1High, 0.3f);
    // Starts and ends with on, so that both a first and a repeated attempt to apply are seen to do
    // nothing.
    for (bool on : {true, false, true}) {
        SnapshotRig::setSwitch(initial, controls::kSnapshotActiveState, on);
        EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.3f);
        // The stack keeps its single entry: switching the apply state neither pushes the initial
        // state's module again nor removes it.
        EXPECT_EQ(r.rig->control->stack(controls::kEqKnobsModule, 0).size(), 1u);
    }
}

TEST(SnapshotButton, AMissingFileMakesTheButtonNotEditable)
{
    SnapshotMapRig r;
    Snapshot* snapshot = r.rig->addSnapshot("S");
    auto* active = SnapshotRig::switchOf(snapshot, "Active");
    EXPECT_TRUE(active->editable());
    SnapshotRig::setSwitch(snapshot, "FileMissing", true);
    // The button follows the flag both ways, so a file that turns up again makes the snapshot
    // usable without creating it anew.
    EXPECT_FALSE(active->editable());
    SnapshotRig::setSwitch(snapshot, "FileMissing", false);
    EXPECT_TRUE(active->editable());
}

// ---------------------------------------------------------------------------------------
// Decks and groups

/** Live values 0.95 everywhere a case looks; deck d stores 0.1 + 0.2 d for its high band
    and 0.15 + 0.2 d for slot 1's mix, the master module 0.2 for the crossfader. */
const float kLive = 0.95f;
// Gives 0.1, 0.3, 0.5 and 0.7 for the four decks. With the mixes 0.15 to 0.75 all eight differ
// from each other and from kLive, so a wrong source shows in the value.
float storedHigh(int d)
{
    return 0.1f + 0.2f * float(d);
}
float storedMix(int d)
{
    return 0.15f + 0.2f * float(d);
}

// One setting of the switches and the result expected on each deck. Expected decks are zero-based
// with -1 for none, while source entries count from 1 with 0 for none.
struct WiringCase
{
    const char* what;
    bool swap;
    std::vector<std::string> switchedOn; ///< deck buttons and groups
    std::vector<int> sources;            ///< deck-source entries of decks 1 to 4 (used when swapping)
    std::vector<int> highFrom;           ///< per deck: whose high band it receives, -1 none
    std::vector<int> mixFrom;            ///< per deck: whose slot 1 mix it receives, -1 none
    bool crossfader;
};

std::vector<WiringCase> wiringCases()
{
    // When swapping, an enabled group receives each source entry minus one: sources 3, 0, 3, 4
    // become decks 2, -1, 2, 3. Without swapping, a deck whose button is on receives its own
    // values and the sources are not used.
    return {
        {"deck 2's effects only", false, {"DeckB", "FX"}, {1, 2, 3, 4}, {-1, -1, -1, -1}, {-1, 1, -1, -1}, false},
        {"no deck, the crossfader", false, {"Crossfader"}, {1, 2, 3, 4}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, true},
        {"decks 1 and 3, EQ knobs",
         false,
         {"DeckA", "DeckC", "EqKnobs"},
         {1, 2, 3, 4},
         {0, -1, 2, -1},
         {-1, -1, -1, -1},
         false},
        {"swapping: deck 1 takes deck 3, deck 2 none whatever its button",
         true,
         {"DeckB", "EqKnobs", "FX"},
         {3, 0, 3, 4},
         {2, -1, 2, 3},
         {2, -1, 2, 3},
         false},
        {"swapping ignores the deck buttons",
         true,
         {"DeckA", "DeckB", "DeckC", "DeckD", "EqKnobs"},
         {0, 0, 0, 1},
         {-1, -1, -1, 0},
         {-1, -1, -1, -1},
         false},
    };
}

// Sets up a case without applying it. The order matters: adding the snapshot stores the live
// values, then the distinct stored values replace them, and the live values move to kLive last.
Snapshot* wiredSnapshot(SnapshotMapRig& r, const WiringCase& test)
{
    StateMap* map = r.map.get();
    for (int d = 0; d < 4; ++d) {
        setValueAt(map, controls::mixerPropertyPath(d, "EqHigh"), 0.5f);
        setValueAt(map, controls::fxSlotPropertyPath(d, 0, "Mix"), 0.5f);
    }
    // At this point the snapshot takes 0.5 for the bands and mixes set above; the loop below then
    // gives each deck its own recognisable value.
    Snapshot* snapshot = r.rig->addSnapshot("S");
    for (int d = 0; d < 4; ++d) {
        SnapshotRig::setStored(snapshot, controls::mixerPropertyPath(d, "EqHigh"), storedHigh(d));
        SnapshotRig::setStored(snapshot, controls::fxSlotPropertyPath(d, 0, "Mix"), storedMix(d));
        SnapshotRig::selectSource(snapshot, d, test.sources[size_t(d)]);
    }
    SnapshotRig::setStored(snapshot, "/Engine/Master/Crossfader", 0.2f);
    SnapshotRig::setSwitch(snapshot, "Swap", test.swap);
    SnapshotRig::enable(snapshot, test.switchedOn);
    // The live values the snapshot may overwrite, set after it stored its own.
    for (int d = 0; d < 4; ++d) {
        // Had kLive been set before the snapshot was added, it would have been stored too, and a
        // value missing from the setup would look like one that was not applied.
        setValueAt(map, controls::mixerPropertyPath(d, "EqHigh"), kLive);
        setValueAt(map, controls::fxSlotPropertyPath(d, 0, "Mix"), kLive);
    }
    setValueAt(map, "/Engine/Master/Crossfader", kLive);
    return snapshot;
}

// Checks all four decks, also those that should be left alone, so a value that lands on the wrong
// deck fails the case too.
void expectWiring(StateMap* map, const WiringCase& test)
{
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(testing::Message() << "deck " << d + 1);
        const int high = test.highFrom[size_t(d)];
        const int mix = test.mixFrom[size_t(d)];
        EXPECT_FLOAT_EQ(valueAt(map, controls::mixerPropertyPath(d, "EqHigh")), high < 0 ? kLive : storedHigh(high));
        EXPECT_FLOAT_EQ(valueAt(map, controls::fxSlotPropertyPath(d, 0, "Mix")), mix < 0 ? kLive : storedMix(mix));
    }
    EXPECT_FLOAT_EQ(valueAt(map, "/Engine/Master/Crossfader"), test.crossfader ? 0.2f : kLive);
}

TEST(SnapshotDecks, DeckButtonsOrDeckSourcesDecideWhoseStoredValuesADeckReceives)
{
    for (const WiringCase& test : wiringCases()) {
        SCOPED_TRACE(test.what);
        SnapshotMapRig r;
        Snapshot* snapshot = wiredSnapshot(r, test);
        SnapshotRig::press(snapshot, true);
        expectWiring(r.map.get(), test);
        SnapshotRig::press(snapshot, false);
        // Nothing received anywhere means kLive everywhere, which is the state after release. Its
        // switches and sources can stay empty because expectWiring() does not read them.
        const WiringCase untouched = {"", false, {}, {}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, false};
        expectWiring(r.map.get(), untouched);
    }
}

TEST(SnapshotDecks, ARestoredSwapTakesEffectWithTheStartUpNotifications)
{
    SnapshotMapRig r;
    // As the saved engine state leaves them: swapping, deck 1 from deck 3.
    const std::string node = "/Engine/Snapshots/List/S/";
    // Registered before the snapshot exists, so that its constructor finds and keeps them. Setting
    // the switches afterwards would send ordinary changes and miss the start-up path.
    r.map->registerProperty(node + "Swap", TwoStateTranslator::createInitialState(true, true, "a", "b"), true);
    r.map->registerProperty(node + "DeckSource1",
                            StringListTranslator::createInitialState(3, 3, controls::kSnapshotDeckSourceEntries), true);
    r.map->registerProperty(node + "EqKnobs", TwoStateTranslator::createInitialState(true, true, "a", "b"), true);
    Snapshot* snapshot = r.rig->addSnapshot("S");
    // Deck index 2 is source entry 3. No deck button is switched on, so 0.7 can reach deck 1 only
    // if the restored swap is in force.
    SnapshotRig::setStored(snapshot, controls::mixerPropertyPath(2, "EqHigh"), 0.7f);
    // The restored values were there before the snapshot and do not change later, so this round of
    // notifications is what tells it about them.
    r.map->updateObservers();
    SnapshotRig::press(snapshot, true);
    EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.7f);
}

TEST(SnapshotDecks, ChangingDecksSourcesOrGroupsWhileAppliedWaitsForTheNextApply)
{
    SnapshotMapRig r;
    StateMap* map = r.map.get();
    const std::string deck2High = controls::mixerPropertyPath(1, "EqHigh");
    const std::string deck1Volume = controls::mixerPropertyPath(0, "Volume");
    Snapshot* snapshot = r.rig->addSnapshot("S");
    SnapshotRig::setStored(snapshot, kDeck1High, 0.9f);
    SnapshotRig::setStored(snapshot, deck2High, 0.8f);
    SnapshotRig::setStored(snapshot, deck1Volume, 0.3f);
    SnapshotRig::setStored(snapshot, controls::mixerPropertyPath(1, "Volume"), 0.2f);
    // Only deck 1 and the EQ knobs take part in the first apply; the other stored values wait for
    // the switches changed below.
    SnapshotRig::enable(snapshot, {"DeckA", "EqKnobs"});
    SnapshotRig::setSwitch(snapshot, "Latch", true);
    SnapshotRig::press(snapshot, true);
    ASSERT_FLOAT_EQ(valueAt(map, kDeck1High), 0.9f);

    SnapshotRig::enable(snapshot, {"DeckB", "Volume"});
    SnapshotRig::setSwitch(snapshot, "Swap", true);
    SnapshotRig::selectSource(snapshot, 0, 2);
    // Three changes that would matter on applying, a deck with a group, the swap and a source,
    // leave the live values as they were.
    EXPECT_FLOAT_EQ(valueAt(map, kDeck1High), 0.9f);
    EXPECT_FLOAT_EQ(valueAt(map, deck2High), 0.5f);
    // Still the volume the deck had from the start: its group was switched on too late for the
    // present apply.
    EXPECT_FLOAT_EQ(valueAt(map, deck1Volume), 1.0f);

    // Released: what deck 1 had before comes back. Applied again: deck 1 takes deck 2's
    // values (its volume too, now that the volume group joins), deck 2 its own.
    SnapshotRig::press(snapshot, true);
    EXPECT_FLOAT_EQ(valueAt(map, kDeck1High), 0.5f);
    SnapshotRig::press(snapshot, true);
    EXPECT_FLOAT_EQ(valueAt(map, kDeck1High), 0.8f);
    // Deck 2 was given no source and keeps its initial one, itself, so the swap leaves it with its
    // own 0.8.
    EXPECT_FLOAT_EQ(valueAt(map, deck2High), 0.8f);
    // 0.2 is deck 2's stored volume. Deck 1's own 0.3 would mean that the source was ignored for
    // the volume group.
    EXPECT_FLOAT_EQ(valueAt(map, deck1Volume), 0.2f);
}

// ---------------------------------------------------------------------------------------
// Learning, quitting

StringTranslator* learnTarget(StateMap* map)
{
    // One property shared by all snapshots: it holds the path of the button to be learned, and an
    // empty text means that nothing is being learned.
    return dynamic_cast<StringTranslator*>(map->getProperty(controls::kSnapshotLearnTargetPath)->translator());
}

TEST(SnapshotLearn, LearnPublishesTheButtonAndEndsWhenTheTargetIsEmptied)
{
    SnapshotMapRig r;
    Snapshot* a = r.rig->addSnapshot("A");
    Snapshot* b = r.rig->addSnapshot("B");
    SnapshotRig::setSwitch(a, "Learn", true);
    EXPECT_EQ(learnTarget(r.map.get())->string(), QString("/Engine/Snapshots/List/A/Active"));
    // The learner has assigned a control.
    learnTarget(r.map.get())->setString(QString());
    // Emptying the target is the only signal that learning is over, so the snapshot must watch it
    // to switch its own Learn off.
    EXPECT_FALSE(SnapshotRig::isOn(a, "Learn"));

    // B learns while A's request stands; A stopping empties B's request as well.
    SnapshotRig::setSwitch(a, "Learn", true);
    SnapshotRig::setSwitch(b, "Learn", true);
    EXPECT_EQ(learnTarget(r.map.get())->string(), QString("/Engine/Snapshots/List/B/Active"));
    // B overwrites the target without emptying it, so A is not told to stop and both switches are
    // on together.
    EXPECT_TRUE(SnapshotRig::isOn(a, "Learn"));
    SnapshotRig::setSwitch(a, "Learn", false);
    // A empties the shared target without regard to whose path it holds, and the empty target then
    // ends B's learning as well.
    EXPECT_TRUE(learnTarget(r.map.get())->string().isEmpty());
    EXPECT_FALSE(SnapshotRig::isOn(b, "Learn"));
}

TEST(SnapshotLearn, QuittingMarksALearnedButtonOnce)
{
    struct Case
    {
        QString learned;
        QString afterQuit;
    };
    // A learned button gets the mark in front, an unassigned one stays as it is, and one that
    // already has the mark does not get a second.
    const std::vector<Case> cases = {
        {"Note C3 on 1", "!! Note C3 on 1"},
        {"Unassigned", "Unassigned"},
        {"!! Note C3 on 1", "!! Note C3 on 1"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.learned.toStdString());
        SnapshotMapRig r;
        Snapshot* snapshot = r.rig->addSnapshot("S");
        TwoStateTranslator* active = SnapshotRig::switchOf(snapshot, "Active");
        active->setLearnedExpression(test.learned);
        auto* quit = dynamic_cast<TwoStateTranslator*>(r.map->getProperty(controls::kSnapshotQuitPath)->translator());
        quit->toggle(true);
        EXPECT_EQ(active->learnedExpression(), test.afterQuit);
        // Taking the quit switch back neither removes the mark nor adds another.
        quit->toggle(false);
        EXPECT_EQ(active->learnedExpression(), test.afterQuit);
        // Changing the learned expression touches the apply button's translator, which must not
        // count as a press.
        EXPECT_FALSE(snapshot->isApplied());
    }
}

// ---------------------------------------------------------------------------------------
// Threads

TEST(SnapshotThreads, PressesFromAnotherThreadActAtTheNextIdleTickEachWithItsOwnState)
{
    struct Case
    {
        bool latch;
        // The calls are press, release, press. Held, the last press leaves it applied; latched,
        // two presses cancel out. Acting once on the final state would leave the latched snapshot
        // applied, so each call must carry its own state.
        bool applied; ///< after press, release, press
    };
    for (const Case& test : {Case {false, true}, Case {true, false}}) {
        SCOPED_TRACE(test.latch ? "latched" : "held");
        SnapshotMapRig r;
        Snapshot* snapshot = deck1Snapshot(*r.rig);
        SnapshotRig::setSwitch(snapshot, "Latch", test.latch);
        std::thread controller([&] {
            SnapshotRig::click(snapshot);
            SnapshotRig::press(snapshot, true);
        });
        // The thread is finished before anything is checked, so the calls are known to be posted
        // and the test reads the snapshot from one thread only.
        controller.join();
        // Nothing may happen yet: the presses wait for the idle tick, which runs on this thread.
        EXPECT_FALSE(snapshot->isApplied());
        EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.5f);
        r.idle();
        EXPECT_EQ(snapshot->isApplied(), test.applied);
        EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), test.applied ? 0.9f : 0.5f);
    }
}

TEST(SnapshotThreads, APressPostedForADeletedSnapshotDoesNothing)
{
    SnapshotMapRig r;
    // A weak pointer, so the test does not keep the snapshot alive itself and can see when the
    // last reference goes.
    zem::weakptr<Snapshot> watched(deck1Snapshot(*r.rig));
    std::thread controller([&] { SnapshotRig::press(watched.get(), true); });
    controller.join();
    // Deleted between the posting and the idle tick, the gap in which a posted press could reach a
    // snapshot that the rig no longer has.
    r.rig->deleteSnapshot(watched.get());
    ASSERT_NE(watched.get(), nullptr) << "the posted call keeps it";
    // The tick runs the posted call and then lets go of its reference, after which the snapshot is
    // destroyed.
    r.idle();
    EXPECT_EQ(watched.get(), nullptr);
    EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.5f);
    // One entry means that the late press pushed no module, so no stack refers to the snapshot
    // that is gone.
    EXPECT_EQ(r.rig->control->stack(controls::kEqKnobsModule, 0).size(), 1u);
}

} // namespace SnapshotTest_cpp

#pragma once
// One mixer snapshot: stored key, mixer, effect and crossfader values of all decks, applied
// to chosen decks and released again.
#include "controls/base/PellorNode.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"

#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

class PellorTimer;
class SnapshotModuleStacks;

/**
    A snapshot node: "/Engine/Snapshots/InitialState" or "/Engine/Snapshots/List/<file>".

    It stores one value per bound property in 25 modules (six per deck: key, EQ kills, EQ
    knobs, gain, volume, effect slots; one master module: crossfader position, curve and
    style), gathered in seven groups that its enable buttons switch. Applying it ("Active",
    latched or while held) writes the stored values of the enabled groups into the bound
    properties with change type 4, and the controls owning those properties turn them into
    engine commands; it never talks to the engine itself. Releasing it gives back what lies
    beneath in the apply stacks of its control (SnapshotModuleStacks): the snapshot applied
    before, or the values found when the first snapshot was stacked onto the initial state.

    With "Swap" off the decks whose buttons ("DeckA" to "DeckD") are on receive their own
    stored values; with "Swap" on deck N receives the values stored for the deck its
    "DeckSource<N>" list names (entry 0: none). The crossfader module always applies while
    its group is enabled.

    The initial-state snapshot (initialState true) has every deck and group switched on;
    the list control applies it once while it is being built, so that its modules form the
    bottom of every stack, and its "ActiveState" changes are ignored afterwards.

    Threads: a change of "Active" off the main thread is moved to the idle (main) thread
    through the engine clock's idle queue, with the button's state of that moment and a
    counted reference to the snapshot; a press that arrives after the snapshot left its
    control does nothing. Every other change is handled on the thread that made it; the
    stacks are not guarded, so applying and releasing come from one thread at a time.
*/
class Snapshot : public PellorNode
{
public:
    class Module;
    class ModuleGroup;
    /** The factory of the List's child list (the snapshot list control's). */
    class SnapShotFactory;

    /** A snapshot named name under parent (not added to it), registering its properties
        in map; control (kept weakly) holds the apply stacks, and the snapshot adds itself
        to its child nodes. Modules exist only after init(). */
    Snapshot(PellorTimer* timer, zem::Node* parent, std::string name, StateMap* map, bool initialState,
             SnapshotModuleStacks* control);
    /** Leaves the control's child nodes and deletes the groups and modules. It does not
        release an applied snapshot: release it first (its modules are then taken out of
        the stacks; a module still stacked is dropped from them without giving anything
        back). */
    ~Snapshot() override;

    /** Builds the groups, the modules and their units on the bound properties (each unit's
        live value becomes its first stored value) and wires the value sources. Once,
        after construction; a fatal error without a living control. */
    void init();
    /** Appends a module to the module order (the order of the file's "snap" elements). */
    void addModule(Module* module);
    /** Stores the live value of every unit. */
    void takeSnapShot();
    /** Activates every group in group order (what "ActiveState" on does). */
    void enableSnapshot();
    /** Deactivates every group in group order (what "ActiveState" off does). */
    void disableSnapshot();

    void stateChanged(Property* property) override;

    // ----- Files (SnapshotFile.cpp)

    /** Writes the stored values as a snapshot file with the given version, whole or not
        at all (the old file stays on failure). False, with one line logged, when the
        file could not be written. */
    bool saveToFile(const QString& fileName, const QString& version);
    /** Reads a snapshot file's values into the stored values and lets its "enable"
        elements switch on group enables and deck buttons (nothing else). A damaged file is
        refused whole: false, one line logged, nothing changed; a well-formed file with
        another root element also flags "FileMissing". */
    bool readFromFile(const QString& fileName, const QString& version);
    /** Whether fileName is a snapshot file (undamaged, root "Snapshot") whose "rev" is
        exactly version; logs nothing. */
    static bool validateFile(const QString& fileName, const QString& version);

    // ----- What the list control, the file code and tests read

    /** The modules in module order: per deck key, EQ kills, EQ knobs, gain, volume,
        effects; then the master module. Empty before init(). */
    const std::vector<std::unique_ptr<Module>>& modules() const { return m_modules; }
    /** The groups in group order: Key, EqKills, EqKnobs, FX, Gain, Volume, Crossfader. */
    const std::vector<std::unique_ptr<ModuleGroup>>& groups() const { return m_groups; }
    /** The group of a module kind (SnapshotModuleKind), or null before init(). */
    ModuleGroup* groupOfKind(int kind) const;
    /** The number of units over all modules. */
    int unitCount() const;
    bool isInitialState() const { return m_initialState; }
    /** True while "ActiveState" is on. */
    bool isApplied() const;
    /** The control while it lives, else null. */
    SnapshotModuleStacks* control() const { return m_control.get(); }
    /** True while the control lives and lists this snapshot among its child nodes: a
        snapshot its control deleted has left them. */
    bool belongsToControl() const;

private:
    void _registerProperties();
    void _createModules(int numFx);
    /** Points the modules of deck index deck at the stored values they apply, by the
        deck's source list when swapping, else by its button. */
    void _wireDeck(int deck);
    void _wireAllDecks();
    /** The press logic of "Active" with the button's state pressed (main thread). */
    void _activeChanged(bool pressed);
    void _activeStateChanged();
    void _learnChanged();
    void _learnTargetChanged();
    void _latchChanged();
    void _fileMissingChanged();
    void _swapChanged();
    void _quitChanged();
    /** Rewires a deck whose button or source changed; false when property is neither. */
    bool _deckSettingChanged(Property* property);

    zem::refptr<PellorTimer> m_timer;
    zem::weakptr<SnapshotModuleStacks> m_control;
    const bool m_initialState;
    bool m_constructing = true;
    bool m_swapMode = false;

    zem::refptr<Property> m_swap;
    std::array<zem::refptr<Property>, 4> m_deckButtons;
    std::array<zem::refptr<Property>, 4> m_deckSources;
    zem::refptr<Property> m_fileName;
    zem::refptr<Property> m_fileMissing;
    zem::refptr<Property> m_activeState;
    zem::refptr<Property> m_name;
    zem::refptr<Property> m_latch;
    zem::refptr<Property> m_active;
    zem::refptr<Property> m_learn;
    /** Enable buttons and status lists in group order (SnapshotConstants' kSnapshotGroups). */
    std::array<zem::refptr<Property>, 7> m_groupEnables;
    std::array<zem::refptr<Property>, 7> m_groupStatus;

    zem::refptr<Property> m_learnTarget;
    zem::refptr<Property> m_quit;

    std::vector<std::unique_ptr<Module>> m_modules;
    std::vector<std::unique_ptr<ModuleGroup>> m_groups;
};

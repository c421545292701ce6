#pragma once
// The stacks of applied snapshot modules, which decide what releasing a snapshot gives back.
#include "controls/base/PellorNode.h"
#include "controls/snapshots/Snapshot.h"
#include "controls/snapshots/SnapshotConstants.h"

#include <array>
#include <string>
#include <vector>

/**
    The node that owns the apply stacks of the snapshots: the base of the snapshot list
    control, and what a snapshot calls its control.

    There is one stack per module kind (SnapshotModuleKind, the row) and deck index (the
    column; the master module uses column 0), bottom first, holding plain pointers to the
    applied modules. The initial-state snapshot is applied while the control is still
    being built (isConstructing()): its modules are only pushed and form the bottoms.

    - moduleEnabled(): a module joins the top. When it is pushed onto an initial-state
      module that lies alone in its stack, that module first captures the live values, so
      that the release of the last snapshot gives back what the user had set meanwhile.
      Any other module keeps its stored values. The module on top before it turns "Over".
    - moduleDisabled(): a module leaves its stack. When it was on top, the module beneath
      turns "Active" and is applied again (without touching the stacks); releasing a
      covered module gives nothing back.
    - forgetModule(): a destroyed module's entries are dropped, giving nothing back.

    Not guarded: applying and releasing come from one thread at a time (the main thread,
    where the snapshots move their apply buttons' changes).

    A derived control calls finishConstruction() as its constructor's last step. A test
    may use this class alone as the control of its snapshots.
*/
class SnapshotModuleStacks : public PellorNode
{
public:
    using Stack = std::vector<Snapshot::Module*>;

    /** A node id under parent (not added to it), without engine listener; constructing. */
    SnapshotModuleStacks(zem::Node* parent, std::string id, StateMap* map);
    /** Frees the stacks; their modules belong to the snapshots. */
    ~SnapshotModuleStacks() override;

    /** A module was applied with notification: push it (see the class comment). */
    void moduleEnabled(Snapshot::Module* module, int kind, int deck);
    /** A module was released with notification: take its first entry off its stack and,
        when it was on top, apply the module beneath again. */
    void moduleDisabled(Snapshot::Module* module, int kind, int deck);
    /** Drops every entry of module from every stack, applying nothing. */
    void forgetModule(Snapshot::Module* module);

    /** The stack of a kind and deck index; an empty stack for indexes out of range. */
    const Stack& stack(int kind, int deck) const;
    /** True until finishConstruction(). */
    bool isConstructing() const { return m_constructing; }
    /** Ends the start-up phase: from now on pushed modules capture, mark and cover. */
    void finishConstruction() { m_constructing = false; }

private:
    Stack* _stack(int kind, int deck);

    std::array<std::array<Stack, controls::kSnapshotDecks>, controls::kSnapshotModuleKinds> m_moduleStacks;
    bool m_constructing = true;
};

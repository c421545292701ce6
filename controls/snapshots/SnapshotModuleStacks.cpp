/*
 * Decides which module's values apply for each kind and deck, with the last entry of a vector as
 * the top. Modules call in from enable(), disable() and their destructor, and the stacks answer
 * with setState(), captureLiveValues() and enable(false). A pushed module writes its own values
 * only after moduleEnabled() has returned, which is why the live values can still be captured
 * there.
 */
#include "controls/snapshots/SnapshotModuleStacks.h"

#include "controls/snapshots/SnapshotModule.h"

#include <algorithm>
#include <utility>

SnapshotModuleStacks::SnapshotModuleStacks(zem::Node* parent, std::string id, StateMap* map)
    : PellorNode(parent, std::move(id), map, nullptr)
{
}

SnapshotModuleStacks::~SnapshotModuleStacks() = default;

SnapshotModuleStacks::Stack* SnapshotModuleStacks::_stack(int kind, int deck)
{
    if (kind < 0 || kind >= controls::kSnapshotModuleKinds || deck < 0 || deck >= controls::kSnapshotDecks)
        return nullptr;
    return &m_moduleStacks[size_t(kind)][size_t(deck)];
}

const SnapshotModuleStacks::Stack& SnapshotModuleStacks::stack(int kind, int deck) const
{
    // Static, so the reference returned for a bad index stays valid after the call.
    static const Stack none;
    if (kind < 0 || kind >= controls::kSnapshotModuleKinds || deck < 0 || deck >= controls::kSnapshotDecks)
        return none;
    return m_moduleStacks[size_t(kind)][size_t(deck)];
}

void SnapshotModuleStacks::moduleEnabled(Snapshot::Module* module, int kind, int deck)
{
    Stack* stack = _stack(kind, deck);
    if (stack == nullptr || module == nullptr)
        return;
    if (m_constructing) {
        stack->push_back(module);
        return;
    }
    // Only the initial state stands for "what the user set": a snapshot that happens to
    // lie alone at the bottom keeps the values it stores.
    if (stack->size() == 1 && stack->front()->capturesLiveValues())
        stack->front()->captureLiveValues();
    if (!stack->empty())
        stack->back()->setState(controls::kModuleOver);
    stack->push_back(module);
}

void SnapshotModuleStacks::moduleDisabled(Snapshot::Module* module, int kind, int deck)
{
    Stack* stack = _stack(kind, deck);
    if (stack == nullptr || module == nullptr)
        return;
    const auto last = std::find(stack->rbegin(), stack->rend(), module);
    if (last == stack->rend())
        return;
    // Turns the reverse iterator into an index. In [A, B, C], releasing C gives 3 - 1 = 2, the
    // top, so B is applied again; releasing B gives 1, and nothing is written.
    const size_t position = size_t(stack->rend() - last) - 1;
    if (position + 1 == stack->size() && position > 0) {
        Snapshot::Module* beneath = (*stack)[position - 1];
        beneath->setState(controls::kModuleActive);
        // Without notify, the module does not push itself a second time.
        beneath->enable(false);
    }
    module->setState(controls::kModuleReleased);
    // Re-applying the module beneath writes properties only; the stack is unchanged, so
    // the first entry is still there.
    const auto first = std::find(stack->begin(), stack->end(), module);
    if (first != stack->end())
        stack->erase(first);
}

void SnapshotModuleStacks::forgetModule(Snapshot::Module* module)
{
    // Runs from the module's destructor, so the pointer is only compared and never followed.
    for (auto& row : m_moduleStacks)
        for (Stack& stack : row)
            stack.erase(std::remove(stack.begin(), stack.end(), module), stack.end());
}

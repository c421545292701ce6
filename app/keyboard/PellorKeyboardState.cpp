/*
 * Passes raise and reset from shared handles to the script root by state id. The handles count
 * references on one record, whose destructor gives the state back to the root.
 */
#include "app/keyboard/PellorKeyboardState.h"

#include "app/script/PellorScriptRoot.h"

PellorKeyboardStateData::PellorKeyboardStateData(PellorScriptRoot* scriptRoot, int stateId)
    : root(scriptRoot)
    , id(stateId)
{
}

PellorKeyboardStateData::~PellorKeyboardStateData()
{
    // The QPointer reads null once the root is destroyed, and the state is then left alone.
    if (PellorScriptRoot* scriptRoot = root.data())
        scriptRoot->destroyKeyboardState(id);
}

PellorKeyboardState PellorKeyboardState::create(const QString& name, PellorScriptRoot* root)
{
    // Checked in debug builds only; the next line dereferences root in any build.
    Q_ASSERT(root != nullptr);
    return PellorKeyboardState(new PellorKeyboardStateData(root, root->createKeyboardState(name)));
}

PellorKeyboardState::PellorKeyboardState() = default;

PellorKeyboardState::PellorKeyboardState(PellorKeyboardStateData* data)
    : d(data)
{
}

PellorKeyboardState::PellorKeyboardState(const PellorKeyboardState& other) = default;

PellorKeyboardState& PellorKeyboardState::operator=(const PellorKeyboardState& other) = default;

PellorKeyboardState::~PellorKeyboardState() = default;

void PellorKeyboardState::raise() const
{
    if (d && d->root)
        d->root->raiseKeyboardState(d->id);
}

void PellorKeyboardState::reset() const
{
    if (d && d->root)
        d->root->resetKeyboardState(d->id);
}

void PellorKeyboardState::toggle(bool on) const
{
    if (on)
        raise();
    else
        reset();
}

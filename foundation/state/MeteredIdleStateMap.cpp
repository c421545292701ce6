/*
 * Counts messages sent on the owner thread in a meter before passing them to StateMap. Calls from
 * other threads are parked by fill() uncounted, so these methods touch the meter on the owner
 * thread only.
 */
#include "foundation/state/MeteredIdleStateMap.h"

#include "foundation/state/PropertyPipeMeter.h"

bool meterStateMap()
{
    return false;
}

MeteredIdleStateMap::MeteredIdleStateMap(TranslatorFactory* factory, PipeWriterInterface* writer)
    : IdleStateMap(factory, writer)
    , m_meter(new PropertyPipeMeter(nullptr))
{
}

MeteredIdleStateMap::~MeteredIdleStateMap()
{
    delete m_meter;
}

void MeteredIdleStateMap::sendStateInfo(Property* property, const State& state)
{
    if (!isOwnerThread()) {
        fill(InfoKind, property, state);
        return;
    }
    // The path needs a property; a null one goes uncounted but is still passed on.
    if (property != nullptr)
        m_meter->stateInfo(property->path().c_str(), state);
    // The thread was checked above, so this goes straight to StateMap, past the override in
    // IdleStateMap.
    StateMap::sendStateInfo(property, state);
}

void MeteredIdleStateMap::sendStateReplace(Property* property, const State& state)
{
    if (!isOwnerThread()) {
        fill(ReplaceKind, property, state);
        return;
    }
    if (property != nullptr)
        m_meter->stateReplace(property->path().c_str(), state);
    StateMap::sendStateReplace(property, state);
}

void MeteredIdleStateMap::sendStateModify(Property* property, const State& change)
{
    if (!isOwnerThread()) {
        fill(ModifyKind, property, change);
        return;
    }
    if (property != nullptr)
        m_meter->stateModify(property->path().c_str(), change);
    StateMap::sendStateModify(property, change);
}

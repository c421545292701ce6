#pragma once

// The controller layer's control states as the controls read them: string lists under
// "/Engine/ControlStates" whose current entry a controller or the keyboard moves (a
// modifier key is "Released" or "Pressed"). The controller device handler makes them at
// start-up through registerControlState(); a control fetches one by path, before or after
// that, and asks controlStateHeld().

#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"

#include <string>

namespace controls {

/** The node of the control states. */
constexpr const char* kControlStatesNode = "/Engine/ControlStates";
/** The Control modifier: pressed, a quick-cue jump pauses a playing deck. */
constexpr const char* kControlModifier = "Control";
/** The entries of a modifier state, released first. */
constexpr const char* kModifierEntries = "Released,Pressed";

/** The path of the control state name. */
inline std::string controlStatePath(const char* name)
{
    return std::string(kControlStatesNode) + "/" + name;
}

/** Whether the control state is held: its current entry is not the first. False while
    the state does not exist yet (no list), so a modifier reads as released then. */
inline bool controlStateHeld(Property* state)
{
    auto* list = state != nullptr ? dynamic_cast<StringListTranslator*>(state->translator()) : nullptr;
    return list != nullptr && list->currentIdx() != 0;
}

inline bool controlStateHeld(const zem::refptr<Property>& state)
{
    return controlStateHeld(state.get());
}

/**
    Makes the control state name with entries (joined by commas) as its owner does: on its
    first entry at every start, whatever was there, with the observers told. Listing it
    under the node's children is the owner's part.
*/
inline zem::refptr<Property> registerControlState(StateMap* map, const char* name, const char* entries)
{
    if (map == nullptr)
        return nullptr;
    zem::refptr<Property> state(map->getProperty(controlStatePath(name).c_str()));
    state->replace(StringListTranslator::createInitialState(0, 0, std::string(entries)), true);
    return state;
}

} // namespace controls

#pragma once
// The base of every control object.
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"
#include "foundation/state/RefcountedStateNode.h"

#include <string>

class EngineListener;
class EngineWrapper;

namespace zem {
class Node;
}

/**
    A node of the property tree that is also a control object: it owns the properties
    under its path, hears their changes in stateChanged() and reaches the engine through
    the listener it is given and the command facade that listener carries.

    Both links are weak: the engine root owns the listener and the facade, and a control
    may outlive them at shutdown. The facade is looked up once, at construction, which is
    why the engine root hands the listener its facade before it creates any control. The
    facade gets its render device only after the controls exist, so every change that
    reaches a control while the engine is being built is dropped by acceptsChange().

    A node with an empty id has its parent's path: several controls may share one path
    and its one children list. A node does not join its parent's child list by itself;
    its owner adds it where it must be listed. No locks are taken here: the weak links
    read their life signs' atomic flags.
*/
class PellorNode : public RefcountedStateNode
{
public:
    /** A node below parent (not added to it) whose links come from listener. */
    PellorNode(zem::Node* parent, std::string id, StateMap* map, EngineListener* listener);
    /** Drops both links and turns weak pointers to the node null before the node's
        properties leave the map. */
    ~PellorNode() override;

    /** Replaces the listener; the command facade stays the one found at construction. */
    void setEngineListener(EngineListener* listener);
    /** The listener while it lives, else null. */
    EngineListener* engineListener() const;

protected:
    /** The command facade while it lives, else null; take a counted reference to keep it
        across a call that may outlive the engine root. */
    EngineWrapper* engineWrapper() const;
    /** True once the command facade lives and its render device exists. */
    bool enginePresent() const;
    /** True when a change of property is a control's business: the engine is present and
        the change is a value change, not one of the presentation flags (editable, soft
        take-over display, learned expression, flashing) that controllers switch. */
    bool acceptsChange(Property* property) const;

    /** The property's translator as a T, or null when the property is null (not yet
        registered) or holds no State of T's type. Borrowed for the current call. */
    template <typename T>
    static T* translatorOf(const zem::refptr<Property>& property)
    {
        return property ? dynamic_cast<T*>(property->translator()) : nullptr;
    }

private:
    zem::weakptr<EngineListener> m_listener;
    zem::weakptr<EngineWrapper> m_wrapper;
};

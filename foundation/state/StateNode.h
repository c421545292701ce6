#pragma once
#include "foundation/base/Node.h"
#include "foundation/state/Property.h"
#include "foundation/base/refptr.h"

#include <QString>

#include <string>
#include <vector>

class ChildListTranslator;
class StateMap;

/**
    A node of the named tree that owns a group of properties under its own
    path. It registers them in the StateMap, observes those it wants to react
    to, and keeps at its path + "/children" the child list naming its listed
    properties and child nodes, which the state files walk to save and
    restore it.
*/
class StateNode : public zem::Node, public Property::Observer
{
public:
    /** Progress callback of saving and restoring, passed on to the state files. */
    class ProgressHandler
    {
    public:
        virtual ~ProgressHandler() = default;
        /** One step of the work, with a text naming it. */
        virtual void progress(float step, const QString& text) = 0;

        float done = 0.0f;
        float total = 0.0f;
    };

    /** Creates the node with its id; with addToParent the parent lists it (and
        sees the id already set). With a map, the node's child list is made. */
    StateNode(zem::INode* parent, const std::string& id, StateMap* map, bool addToParent);
    /** Leaves the parent, takes the node's properties and child list out of the
        map and stops observing. */
    ~StateNode() override;

    /** The slash path of the node, from the ids of its ancestors; computed on
        every call. */
    std::string path();
    /** Holds map and makes the node's child list in it. */
    void setStateMap(StateMap* map);
    /** The map the node registers in, or null. */
    StateMap* stateMap() const { return m_map.get(); }
    /** True while restoreFromState() runs. */
    bool isRestoring() const { return m_restoring; }

    /**
        Registers the property path() + "/" + name (the node's own path for an
        empty name). A property that is not listed as child always takes
        initial; a listed one keeps a restored or existing value of the same
        type unless forced. Null without a map.
    */
    zem::refptr<Property> registerProperty(const std::string& name, const State& initial, bool observe, bool force,
                                           bool listAsChild);
    /** The same, with flags: bit 0 observe, bit 1 force, bit 2 list as child. */
    zem::refptr<Property> registerProperty(const std::string& name, const State& initial, int flags);
    /** Drops the node's hold on a property and its child-list entries; the map
        keeps the property. */
    void removeProperty(std::string name);
    /** Announces every registered property's state again: through the property
        (all observers and its translator) or to this node only. */
    void forceStateChanged(bool throughProperty);

    /** Lists child with the type "Node". */
    void addChildNode(zem::INode* child) override;
    /** Takes child out of the child list and the children. */
    bool removeChildNode(zem::INode* child) override;
    using zem::Node::removeChildNode;

    /** Restores this node (and with recursive, its children) from the attached
        state reader; false without one. */
    virtual bool restoreFromState(bool recursive, ProgressHandler* handler);
    /** Lists child with the type "Node"; quiet non-zero logs nothing on a taken id. */
    virtual void addChildNode(zem::INode* child, int quiet);
    /** Lists child with the given type text, unless a child of its id exists
        (then a warning is logged unless quiet is non-zero). */
    virtual void addChildNode(zem::INode* child, std::string type, int quiet);
    /** Takes child out of the child list and the children; true when it was
        a child. */
    virtual bool removeChild(zem::Node* child);
    /** Asks the attached state reader to restore the property at the full path. */
    virtual bool restorePropertyState(const QString& path);
    /** Resets every child node; derived nodes reset their own values first. */
    virtual void resetNode();

protected:
    /** The translator of the node's child list, or null. */
    ChildListTranslator* childList() const;

private:
    zem::refptr<StateMap> m_map;
    zem::refptr<Property> m_childrenProperty;
    bool m_restoring = false;
    std::vector<zem::refptr<Property>> m_properties;
};

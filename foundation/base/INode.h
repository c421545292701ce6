#pragma once
#include "foundation/base/IObject.h"

#include <list>
#include <string>

namespace zem {

/** A named value that a node could carry; no node of the system stores one. */
struct Attribute
{
    std::string name;
    std::string value;
};

/**
    Interface of a node in the named tree that every state, control and engine
    node hangs in. The tree does not own its nodes: removing a child or
    destroying a parent never deletes a node.
*/
class INode : public IObject
{
public:
    ~INode() override = default;

    /** The parent, or null for a root. */
    virtual INode* parentNode() = 0;
    /** Replaces the parent pointer without touching any children list. */
    virtual void setParentNode(INode* parent) = 0;

    /** The node's id (a copy). */
    virtual std::string id() = 0;
    /** Replaces the node's id. */
    virtual void setId(std::string id) = 0;

    /** Appends a child to the children list. */
    virtual void addChildNode(INode* child) = 0;
    /** Unlinks the first entry equal to child; false when it was not listed. */
    virtual bool removeChildNode(INode* child) = 0;
    /** Unlinks the first child with that id; false when there was none. */
    virtual bool removeChildNode(std::string id) = 0;
    /** True when a child with that id exists (with an empty id: when any child exists). */
    virtual bool hasChildNode(std::string id) = 0;
    /** The first child with that id, or null. */
    virtual INode* firstChildNode(std::string id) = 0;
    /** Every child with that id in insertion order; every child for an empty id. */
    virtual std::list<INode*> childNodes(std::string id) = 0;

    /** The node's attributes; always empty in this system. */
    virtual std::list<Attribute*> attributes() = 0;
    /** The attribute of that name, or null. */
    virtual Attribute* attribute(std::string name) = 0;
    /** True when the node carries an attribute of that name. */
    virtual bool hasAttribute(std::string name) = 0;

    /** Collects children by id into out: replaces out for an empty id, appends to it otherwise. */
    virtual void getChildNodes(std::list<INode*>& out, std::string id) = 0;
    /** Unlinks every child through removeChildNode(INode*); always true. */
    virtual bool removeAllChildNodes() = 0;
};

} // namespace zem

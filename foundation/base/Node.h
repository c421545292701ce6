#pragma once
#include "foundation/base/INode.h"

#include <list>
#include <string>

namespace zem {

/** Predicate that holds for a node whose id equals the given one (exact bytes). */
class idMatches
{
public:
    explicit idMatches(std::string id)
        : m_id(std::move(id))
    {
    }
    bool operator()(INode* node) const { return node != nullptr && node->id() == m_id; }

private:
    std::string m_id;
};

/**
    The general tree node: an id, a non-owning parent and an ordered,
    non-owning list of children. Lookups by id scan the children in insertion
    order; ids compare as exact byte strings.
*/
class Node : public INode
{
public:
    /** Creates a node with an empty id. When parent is given and addToParent is
        true, the parent's addChildNode(this) runs first; the parent pointer is
        stored in every case. */
    Node(INode* parent, bool addToParent);
    /** Leaves the parent's list and orphans every child; deletes nothing. */
    ~Node() override;

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    INode* parentNode() override;
    void setParentNode(INode* parent) override;
    std::string id() override;
    void setId(std::string id) override;
    void addChildNode(INode* child) override;
    bool removeChildNode(INode* child) override;
    bool removeChildNode(std::string id) override;
    bool hasChildNode(std::string id) override;
    INode* firstChildNode(std::string id) override;
    std::list<INode*> childNodes(std::string id) override;
    std::list<Attribute*> attributes() override;
    Attribute* attribute(std::string name) override;
    bool hasAttribute(std::string name) override;
    void getChildNodes(std::list<INode*>& out, std::string id) override;
    bool removeAllChildNodes() override;

    /** Returns name followed by index + 1 in decimal (unsigned 32-bit, so the
        largest index wraps to 0): ("FX", 0) gives "FX1". */
    static std::string numeratedNodeName(std::string name, unsigned int index);

private:
    std::list<INode*> m_children;
    INode* m_parent = nullptr;
    std::string m_id;
};

} // namespace zem

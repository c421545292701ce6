/*
 * Keeps a tree whose links have two halves: addChildNode() only lists the child and
 * setParentNode() only sets its pointer, so a caller linking by hand needs both. Removal undoes
 * both halves. The id lookups go through the virtual getChildNodes(), while removal by id scans
 * the list itself.
 */
#include "foundation/base/Node.h"

#include <algorithm>

namespace zem {

Node::Node(INode* parent, bool addToParent)
{
    // The parent's addChildNode() sees this node with an empty id, a null parent and no derived
    // part yet.
    if (parent != nullptr && addToParent)
        parent->addChildNode(this);
    m_parent = parent;
}

Node::~Node()
{
    if (m_parent != nullptr) {
        // The parent's override runs, so a derived parent also updates its own lists.
        m_parent->removeChildNode(static_cast<INode*>(this));
        // A parent that never listed this node returns false without clearing the pointer.
        m_parent = nullptr;
    }
    // Qualified: the derived part is already gone here.
    Node::removeAllChildNodes();
}

INode* Node::parentNode()
{
    return m_parent;
}

void Node::setParentNode(INode* parent)
{
    m_parent = parent;
}

std::string Node::id()
{
    return m_id;
}

void Node::setId(std::string id)
{
    m_id = std::move(id);
}

void Node::addChildNode(INode* child)
{
    m_children.push_back(child);
}

bool Node::removeChildNode(INode* child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return false;
    // Unlink before the callback so an override cannot invalidate the iterator.
    m_children.erase(it);
    if (child != nullptr)
        child->setParentNode(nullptr);
    return true;
}

bool Node::removeChildNode(std::string id)
{
    // Here an empty id matches only a child whose own id is empty, unlike in getChildNodes(). Null
    // entries never match, so child is not null below.
    auto it = std::find_if(m_children.begin(), m_children.end(), idMatches(id));
    if (it == m_children.end())
        return false;
    INode* child = *it;
    m_children.erase(it);
    child->setParentNode(nullptr);
    return true;
}

bool Node::hasChildNode(std::string id)
{
    std::list<INode*> found;
    getChildNodes(found, id);
    return !found.empty();
}

INode* Node::firstChildNode(std::string id)
{
    // An empty id collects every child, so the result is then the first child whatever its id.
    std::list<INode*> found;
    getChildNodes(found, id);
    return found.empty() ? nullptr : found.front();
}

std::list<INode*> Node::childNodes(std::string id)
{
    std::list<INode*> found;
    getChildNodes(found, id);
    return found;
}

std::list<Attribute*> Node::attributes()
{
    return {};
}

Attribute* Node::attribute(std::string)
{
    return nullptr;
}

bool Node::hasAttribute(std::string)
{
    return false;
}

void Node::getChildNodes(std::list<INode*>& out, std::string id)
{
    if (id.empty()) {
        out = m_children;
        return;
    }
    const idMatches matches(id);
    for (INode* child : m_children)
        if (matches(child))
            out.push_back(child);
}

bool Node::removeAllChildNodes()
{
    // Each removal erases from m_children, so the loop walks a copy.
    std::list<INode*> snapshot;
    getChildNodes(snapshot, std::string());
    for (INode* child : snapshot)
        removeChildNode(child);
    return true;
}

std::string Node::numeratedNodeName(std::string name, unsigned int index)
{
    const unsigned int number = index + 1u;
    return name + std::to_string(number);
}

} // namespace zem

/*
 * Keeps a tree node, its properties in a StateMap and the stored list of its children in step. The
 * constructor sets the id, joins the parent and then binds the map, because property paths are
 * built from the ids along the ancestors. Registering a property puts it in the map and, on
 * request, in the child list; adding or removing a child node updates the tree and that list
 * together. Paths are rebuilt on every call, so removing a property by name finds it only while
 * the ids and ancestors are unchanged.
 */
#include "foundation/state/StateNode.h"

#include "foundation/translators/ChildListTranslator.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <algorithm>

namespace {

// Recurses up to the root and joins the ids on the way back. A node with an empty id adds no
// segment: an unnamed root holding "a", which holds "b", gives "/a/b" for the last.
std::string pathOf(zem::INode* node)
{
    if (node == nullptr)
        return std::string();
    const std::string parentPath = pathOf(node->parentNode());
    const std::string id = node->id();
    return id.empty() ? parentPath : parentPath + "/" + id;
}

} // namespace

StateNode::StateNode(zem::INode* parent, const std::string& id, StateMap* map, bool addToParent)
    : zem::Node(parent, false)
{
    setId(id);
    // Joined only now, so the parent lists the child under its id.
    if (parent != nullptr && addToParent)
        parent->addChildNode(this);
    // Comes after the id is set, since the child list's path is built from it.
    setStateMap(map);
}

StateNode::~StateNode()
{
    if (zem::INode* parent = parentNode()) {
        parent->removeChildNode(static_cast<zem::INode*>(this));
        setParentNode(nullptr);
    }
    if (m_map) {
        // The paths come from the properties, because path() has lost its ancestors once the
        // parent is cleared above.
        for (const zem::refptr<Property>& property : m_properties)
            m_map->removeProperty(property->path());
        if (m_childrenProperty)
            m_map->removeProperty(m_childrenProperty->path());
    }
    m_childrenProperty.reset();
    m_properties.clear();
    m_map.reset();
}

std::string StateNode::path()
{
    return pathOf(this);
}

void StateNode::setStateMap(StateMap* map)
{
    m_map = map;
    if (!m_map) {
        m_childrenProperty.reset();
        return;
    }
    const std::string childrenPath = path() + "/children";
    m_childrenProperty = m_map->getProperty(childrenPath.c_str());
    // A property that already has a translator keeps its list, so entries already in the map
    // survive.
    if (m_childrenProperty->translator() == nullptr)
        m_childrenProperty->replace(ChildListTranslator::createInitialState(), true);
}

ChildListTranslator* StateNode::childList() const
{
    // Null without a map, and also when the property holds another kind of translator; callers
    // check for both at once.
    return m_childrenProperty ? dynamic_cast<ChildListTranslator*>(m_childrenProperty->translator()) : nullptr;
}

zem::refptr<Property> StateNode::registerProperty(const std::string& name, const State& initial, bool observe,
                                                  bool force, bool listAsChild)
{
    const std::string fullPath = name.empty() ? path() : path() + "/" + name;
    if (!m_map)
        return zem::refptr<Property>();

    // An unlisted property is not saved, so it always starts from its initial value.
    zem::refptr<Property> property = m_map->registerProperty(fullPath, initial, force || !listAsChild);
    m_properties.push_back(property);
    if (observe)
        property->addObserver(this);
    if (listAsChild) {
        ChildListTranslator* list = childList();
        // The list may already name the property, for instance after a restore. Properties are
        // listed with a null type, child nodes with a type text.
        if (list != nullptr && !list->hasChild(name.c_str()))
            list->addChild(name.c_str(), nullptr);
    }
    return property;
}

zem::refptr<Property> StateNode::registerProperty(const std::string& name, const State& initial, int flags)
{
    // For example 5 (binary 101) observes and lists the property but does not force its initial
    // value.
    return registerProperty(name, initial, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0);
}

void StateNode::removeProperty(std::string name)
{
    const std::string fullPath = path() + "/" + name;
    auto it = std::find_if(m_properties.begin(), m_properties.end(),
                           [&fullPath](const zem::refptr<Property>& property) { return property->path() == fullPath; });
    if (it != m_properties.end())
        m_properties.erase(it);
    // Runs even when no held property matched, so a leftover list entry goes too.
    if (ChildListTranslator* list = childList())
        list->removeChild(name.c_str());
}

void StateNode::forceStateChanged(bool throughProperty)
{
    // A copy: an observer may register or remove properties while it hears of them.
    const std::vector<zem::refptr<Property>> properties = m_properties;
    for (const zem::refptr<Property>& property : properties) {
        if (throughProperty)
            property->notifyStateChange();
        else
            stateChanged(property.get());
    }
}

// Like the overload with quiet, it ends in the three-argument version, so overriding that one
// covers all three.
void StateNode::addChildNode(zem::INode* child)
{
    addChildNode(child, std::string("Node"), 0);
}

bool StateNode::removeChildNode(zem::INode* child)
{
    if (child == nullptr)
        return false;
    if (ChildListTranslator* list = childList())
        list->removeChild(child->id().c_str());
    return zem::Node::removeChildNode(child);
}

bool StateNode::restoreFromState(bool recursive, ProgressHandler* handler)
{
    StateDeSerializer* reader = m_map ? m_map->stateDeSerializer() : nullptr;
    if (reader == nullptr)
        return false;
    // Keeps the reader alive should the map let go of it during the restore.
    const zem::refptr<StateDeSerializer> hold(reader);
    m_restoring = true;
    const bool result = reader->restoreNode(this, recursive, handler);
    m_restoring = false;
    return result;
}

void StateNode::addChildNode(zem::INode* child, int quiet)
{
    addChildNode(child, std::string("Node"), quiet);
}

void StateNode::addChildNode(zem::INode* child, std::string type, int quiet)
{
    if (child == nullptr)
        return;
    const std::string childId = child->id();
    // Ids are unique among the children; a taken id leaves both the tree and the list as they
    // were.
    if (hasChildNode(childId)) {
        if (quiet == 0)
            qCWarning(lcFoundation) << "virtual void StateNode::addChildNode(zem::INode *, std::string, int)"
                                    << "Node" << QString::fromStdString(childId) << "already is a Child of "
                                    << QString::fromStdString(id());
        return;
    }
    zem::Node::addChildNode(child);
    ChildListTranslator* list = childList();
    // An entry that is already listed keeps its type; the new type text is not written over it.
    if (list != nullptr && !list->hasChild(childId.c_str()))
        list->addChild(childId.c_str(), type.c_str());
}

bool StateNode::removeChild(zem::Node* child)
{
    // The qualified call runs this class's version even when a derived class overrides
    // removeChildNode().
    return StateNode::removeChildNode(static_cast<zem::INode*>(child));
}

bool StateNode::restorePropertyState(const QString& path)
{
    if (!m_map)
        return false;
    return m_map->parsePropertyState(path.toUtf8().toStdString());
}

void StateNode::resetNode()
{
    for (zem::INode* child : childNodes(std::string())) {
        // Children that are not StateNodes are skipped, and the recursion does not go below them.
        if (auto* node = dynamic_cast<StateNode*>(child))
            node->resetNode();
    }
}

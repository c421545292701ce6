/*
 * Builds a state node that does not join its parent, and clears its life sign before the base
 * classes are destroyed.
 */
#include "foundation/state/RefcountedStateNode.h"

RefcountedStateNode::RefcountedStateNode(zem::INode* parent, const std::string& id, StateMap* map)
    : StateNode(parent, id, map, false)
{
}

RefcountedStateNode::~RefcountedStateNode()
{
    zem::LifeSign* sign = lifeSign();
    sign->alive.store(0, std::memory_order_release);
    sign->object.store(nullptr, std::memory_order_release);
}

#pragma once
#include "foundation/state/StateNode.h"
#include "foundation/base/refcounted.h"

/**
    A StateNode with a reference count, the base of the application's nodes.
    A counted node never joins its parent by itself: its creator adds it where
    it is wanted.
*/
class RefcountedStateNode : public StateNode, public zem::refcounted
{
public:
    /** A StateNode that does not add itself to parent. */
    RefcountedStateNode(zem::INode* parent, const std::string& id, StateMap* map);
    /** Turns weak pointers to the node null before the node comes apart. */
    ~RefcountedStateNode() override;
};

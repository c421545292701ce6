#pragma once
#include "controls/base/PellorNode.h"

/**
    The node "AssignmentOperator" below its parent, the mapping editor's back
    end. For now it only stands where the devices keep their counted reference
    to it and hears that the assignments changed; the editor comes later.
*/
class AssignmentOperator : public PellorNode
{
public:
    /** The node below parent, with no engine listener. */
    AssignmentOperator(zem::Node* parent, StateMap* map);
    ~AssignmentOperator() override;

    /** The assignments of a device changed; the editor's lists are to be rebuilt.
        Virtual so that the devices' calls can be heard before the editor exists. */
    virtual void assignmentsChanged();
};

#pragma once
#include "controls/base/PellorNode.h"

/**
    The node "AssignmentLearner" below its parent, through which the GUI asks
    the controller devices to learn a control. For now it only stands where
    the devices keep their counted reference to it; learning comes later.
*/
class AssignmentLearner : public PellorNode
{
public:
    /** The node below parent, with no engine listener. */
    AssignmentLearner(zem::Node* parent, StateMap* map);
    ~AssignmentLearner() override;
};

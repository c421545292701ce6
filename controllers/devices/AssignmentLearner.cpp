#include "controllers/devices/AssignmentLearner.h"

#include "foundation/base/Node.h"

AssignmentLearner::AssignmentLearner(zem::Node* parent, StateMap* map)
    : PellorNode(parent, "AssignmentLearner", map, nullptr)
{
}

AssignmentLearner::~AssignmentLearner() = default;

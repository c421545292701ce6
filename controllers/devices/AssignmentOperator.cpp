#include "controllers/devices/AssignmentOperator.h"

#include "foundation/base/Node.h"

AssignmentOperator::AssignmentOperator(zem::Node* parent, StateMap* map)
    : PellorNode(parent, "AssignmentOperator", map, nullptr)
{
}

AssignmentOperator::~AssignmentOperator() = default;

void AssignmentOperator::assignmentsChanged() {}

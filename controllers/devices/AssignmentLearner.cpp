#include "controllers/devices/AssignmentLearner.h"

#include "controllers/devices/AssignmentOperator.h"
#include "foundation/base/Node.h"

AssignmentLearner::AssignmentLearner(zem::Node* parent, StateMap* map)
    : PellorNode(parent, "AssignmentLearner", map, nullptr)
{
}

AssignmentLearner::~AssignmentLearner() = default;

void AssignmentLearner::setAssignmentOperator(AssignmentOperator* assignmentOperator)
{
    m_operator = assignmentOperator;
}

void AssignmentLearner::stopLearning() {}

void AssignmentLearner::propertyDeleted(QString) {}

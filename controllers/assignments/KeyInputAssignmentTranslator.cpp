#include "controllers/assignments/KeyInputAssignmentTranslator.h"

KeyInputAssignmentTranslator::KeyInputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, RecordSize)
{
}

KeyInputAssignmentTranslator::~KeyInputAssignmentTranslator() = default;

const char* KeyInputAssignmentTranslator::layoutProblem(const State& state)
{
    return recordLayoutProblem(state, RecordSize);
}

#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"

MIDIOutputAssignmentTranslator::MIDIOutputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, RecordSize)
{
}

MIDIOutputAssignmentTranslator::~MIDIOutputAssignmentTranslator() = default;

const char* MIDIOutputAssignmentTranslator::layoutProblem(const State& state)
{
    return recordLayoutProblem(state, RecordSize);
}

State MIDIOutputAssignmentTranslator::modifyState(State current, const State& change)
{
    // Without this a new path would turn the record into a bare type-15 block.
    return modifyKindState(current, change, TypeCode);
}

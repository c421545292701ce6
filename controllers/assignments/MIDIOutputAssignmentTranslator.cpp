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

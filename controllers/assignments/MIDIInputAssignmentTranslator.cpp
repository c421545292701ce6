#include "controllers/assignments/MIDIInputAssignmentTranslator.h"

MIDIInputAssignmentTranslator::MIDIInputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, RecordSize)
{
}

MIDIInputAssignmentTranslator::~MIDIInputAssignmentTranslator() = default;

const char* MIDIInputAssignmentTranslator::layoutProblem(const State& state)
{
    return recordLayoutProblem(state, RecordSize);
}

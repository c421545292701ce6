#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"

namespace {
// Size of the record that precedes the common block.
constexpr int kRecordSize = 36;
}

MIDIOutputAssignmentTranslator::MIDIOutputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, kRecordSize)
{
}

MIDIOutputAssignmentTranslator::~MIDIOutputAssignmentTranslator() = default;

#include "controllers/assignments/MIDIInputAssignmentTranslator.h"

namespace {
// Size of the record that precedes the common block.
constexpr int kRecordSize = 80;
}

MIDIInputAssignmentTranslator::MIDIInputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, kRecordSize)
{
}

MIDIInputAssignmentTranslator::~MIDIInputAssignmentTranslator() = default;

#include "controllers/assignments/KeyInputAssignmentTranslator.h"

namespace {
// Size of the record that precedes the common block.
constexpr int kRecordSize = 40;
}

KeyInputAssignmentTranslator::KeyInputAssignmentTranslator(Property* property)
    : AssignmentTranslator(property, kRecordSize)
{
}

KeyInputAssignmentTranslator::~KeyInputAssignmentTranslator() = default;

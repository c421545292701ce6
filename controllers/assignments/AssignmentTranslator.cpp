#include "controllers/assignments/AssignmentTranslator.h"

AssignmentTranslator::AssignmentTranslator(Property* property, int recordSize)
    : Translator(property)
    , m_recordSize(recordSize)
{
}

AssignmentTranslator::~AssignmentTranslator() = default;

#include "controllers/assignments/AssignmentInfoTranslator.h"

AssignmentInfoTranslator::AssignmentInfoTranslator(Property* property)
    : Translator(property)
{
}

AssignmentInfoTranslator::~AssignmentInfoTranslator() = default;

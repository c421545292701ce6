#include "controllers/assignments/AssignmentTranslator.h"

#include "foundation/translators/PayloadFields.h"

AssignmentTranslator::AssignmentTranslator(Property* property, int recordSize)
    : Translator(property)
    , m_recordSize(recordSize)
{
}

AssignmentTranslator::~AssignmentTranslator() = default;

const char* AssignmentTranslator::layoutProblem(const State& state)
{
    return recordLayoutProblem(state, 0);
}

const char* AssignmentTranslator::recordLayoutProblem(const State& state, int recordSize)
{
    if (const char* problem = PayloadFields::sizeProblem(state, recordSize + CommonBlockSize + 1))
        return problem;
    return state.data()[state.size() - 1] == 0 ? nullptr : "target path without its NUL";
}

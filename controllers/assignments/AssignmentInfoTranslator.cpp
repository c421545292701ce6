#include "controllers/assignments/AssignmentInfoTranslator.h"

#include "foundation/translators/PayloadFields.h"

#include <cstdint>

AssignmentInfoTranslator::AssignmentInfoTranslator(Property* property)
    : Translator(property)
{
}

AssignmentInfoTranslator::~AssignmentInfoTranslator() = default;

const char* AssignmentInfoTranslator::layoutProblem(const State& state)
{
    if (const char* problem = PayloadFields::sizeProblem(state, TextOffset + 1))
        return problem;
    const std::int32_t length = PayloadFields::read<std::int32_t>(state, TextLengthOffset);
    if (length < 0 || std::int64_t(length) + TextOffset + 1 > state.size())
        return "text length beyond the payload";
    return nullptr;
}

#pragma once
#include "foundation/translators/Translator.h"

/**
    The translator of an assignment's information record (type code 19).
*/
class AssignmentInfoTranslator : public Translator
{
    Q_OBJECT

public:
    /** Where the record stores the byte length of its text, an int32. */
    static constexpr int TextLengthOffset = 12;
    /** Where the text starts; a NUL follows it. */
    static constexpr int TextOffset = 16;

    /** Binds the translator to property. */
    explicit AssignmentInfoTranslator(Property* property);
    ~AssignmentInfoTranslator() override;

    /** Why state cannot be read as a type-19 value (the fixed fields, then a
        text of the stated length and its NUL), or null when it can. */
    static const char* layoutProblem(const State& state);
};

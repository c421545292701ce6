#pragma once
#include "controllers/assignments/AssignmentTranslator.h"

/**
    The translator of a key input assignment (type code 18): a 40-byte key
    record followed by the common block.
*/
class KeyInputAssignmentTranslator : public AssignmentTranslator
{
    Q_OBJECT

public:
    /** Bytes of the record that precedes the common block. */
    static constexpr int RecordSize = 40;

    /** Binds the translator to property. */
    explicit KeyInputAssignmentTranslator(Property* property);
    ~KeyInputAssignmentTranslator() override;

    /** Why state cannot be read as a type-18 value (the record, the common
        block and the target path), or null when it can. */
    static const char* layoutProblem(const State& state);
};

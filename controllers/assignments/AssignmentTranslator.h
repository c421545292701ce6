#pragma once
#include "foundation/translators/Translator.h"

/**
    The translator of a controller assignment's common block (type code 15)
    and the base of the kind-specific assignment translators, whose record of
    recordSize bytes precedes the common block in the State.
*/
class AssignmentTranslator : public Translator
{
    Q_OBJECT

public:
    /** Fixed bytes of the common block, between the kind's record and the target path. */
    static constexpr int CommonBlockSize = 216;

    /** Binds the translator to property; recordSize is the size of the derived class's record. */
    AssignmentTranslator(Property* property, int recordSize);
    ~AssignmentTranslator() override;

    /** Bytes of the derived class's record before the common block. */
    int recordSize() const { return m_recordSize; }

    /** Why state cannot be read as a type-15 value (a common block without
        record), or null when it can. */
    static const char* layoutProblem(const State& state);
    /** Why state cannot hold a record of recordSize bytes, the common block and
        a target path ended by its NUL, or null when it can. */
    static const char* recordLayoutProblem(const State& state, int recordSize);

private:
    int m_recordSize = 0;
};

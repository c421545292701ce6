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
    /** Binds the translator to property; recordSize is the size of the derived class's record. */
    AssignmentTranslator(Property* property, int recordSize);
    ~AssignmentTranslator() override;

    /** Bytes of the derived class's record before the common block. */
    int recordSize() const { return m_recordSize; }

private:
    int m_recordSize = 0;
};

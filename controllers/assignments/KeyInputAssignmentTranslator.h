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
    /** Binds the translator to property. */
    explicit KeyInputAssignmentTranslator(Property* property);
    ~KeyInputAssignmentTranslator() override;
};

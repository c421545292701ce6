#pragma once
#include "controllers/assignments/AssignmentTranslator.h"

/**
    The translator of a MIDI output assignment (type code 17): a 36-byte MIDI
    output record followed by the common block.
*/
class MIDIOutputAssignmentTranslator : public AssignmentTranslator
{
    Q_OBJECT

public:
    /** Binds the translator to property. */
    explicit MIDIOutputAssignmentTranslator(Property* property);
    ~MIDIOutputAssignmentTranslator() override;
};

#pragma once
#include "controllers/assignments/AssignmentTranslator.h"

/**
    The translator of a MIDI input assignment (type code 16): an 80-byte MIDI
    input record followed by the common block.
*/
class MIDIInputAssignmentTranslator : public AssignmentTranslator
{
    Q_OBJECT

public:
    /** Binds the translator to property. */
    explicit MIDIInputAssignmentTranslator(Property* property);
    ~MIDIInputAssignmentTranslator() override;
};
